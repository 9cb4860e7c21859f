#include "quova/app/views/chat/agent_markdown.h"

#include <algorithm>
#include <bit>

#include "gui/widgets.h"
#include "quova/app/views/chat/markdown_table.h"
#include "quova/app/views/chat/markdown_text.h"

namespace quova_app_views_chat {

namespace {

constexpr float kTableGap = 4;

gui::Id heading_lift_id() {
    return gui::Id::of(std::string_view("vovidar_markdown_heading_lift"));
}

/// How far one empty line moves the cursor: the gap the renderer leaves above a heading.
float measured_lift(gui::Ui& ui) {
    // A child that is never finished, so the parent's cursor does not move for it.
    gui::Ui probe = ui.new_child(gui::UiBuilder()
                                     .with_id_salt(std::string_view("vovidar_markdown_heading_probe"))
                                     .with_max_rect(ui.available_rect_before_wrap())
                                     .with_invisible());
    probe.spacing_mut().item_spacing = {0, 0};
    const float top = probe.cursor().top();
    probe.add(gui::Label("\n"));
    return std::max(0.0f, probe.cursor().top() - top);
}

}  // namespace

std::optional<HeadingLift> heading_lift(gui::Context& ctx) {
    return ctx.data().get_temp<HeadingLift>(heading_lift_id());
}

void set_heading_lift(gui::Context& ctx, HeadingLift lift) {
    ctx.data().insert_temp(heading_lift_id(), lift);
}

void render_first_markdown_block(gui::Ui& ui, std::string_view text) {
    if (!opens_with_heading(text)) {
        ui.scope([&](gui::Ui& inner) { render_agent_markdown(inner, text); });
        return;
    }
    const std::array<std::uint32_t, 3> key = {std::bit_cast<std::uint32_t>(ui.style().font(gui::TextStyle::Body).size),
                                              std::bit_cast<std::uint32_t>(ui.spacing().item_spacing.y),
                                              std::bit_cast<std::uint32_t>(ui.ctx().pixels_per_point())};
    float lift;
    if (const auto cached = heading_lift(ui.ctx()); cached && cached->key == key) {
        lift = cached->lift;
    } else {
        lift = measured_lift(ui);
        set_heading_lift(ui.ctx(), {key, lift});
    }
    const auto available = ui.available_rect_before_wrap();
    const gui::Rect raised{{available.left(), available.top() - lift}, {available.right(), available.bottom() - lift}};
    gui::Ui lifted =
        ui.new_child(gui::UiBuilder().with_id_salt(std::string_view("vovidar_markdown_lifted")).with_max_rect(raised));
    render_agent_markdown(lifted, text);
    // The parent takes only what lies below its own cursor, so the bubble does not grow upwards.
    auto used = lifted.min_rect();
    used.min.y = std::min(used.max.y, used.min.y + lift);
    ui.advance_cursor_after_rect(used);
}

void render_agent_markdown_blocks(gui::Ui& ui, const MarkdownDoc& doc, std::size_t index, const DocBlock& block,
                                  float width, bool streaming) {
    if (const auto* table = std::get_if<MarkdownTable>(&block)) {
        if (index != 0) {
            ui.add_space(kTableGap);
        }
        markdown_table(ui, doc.key, index, *table, streaming, width);
        ui.add_space(kTableGap);
        return;
    }
    // A block after a table may open with a heading too; it starts flush under the table like the first.
    render_first_markdown_block(ui, std::get<std::string>(block));
}

void render_reply_markdown(gui::Ui& ui, std::string_view text, bool streaming) {
    if (text.find('|') == std::string_view::npos) {
        render_first_markdown_block(ui, text);
        return;
    }
    const auto doc = markdown_doc(ui.ctx(), text);
    const float width = ui.available_width();
    for (std::size_t i = 0; i < doc->blocks.size(); ++i) {
        ui.scope_builder(
            gui::UiBuilder().with_id_salt(std::pair{std::string_view("vovidar_markdown_block"), std::uint64_t(i)}),
            [&](gui::Ui& inner) { render_agent_markdown_blocks(inner, *doc, i, doc->blocks[i], width, streaming); });
    }
}

}  // namespace quova_app_views_chat
