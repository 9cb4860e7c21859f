#include <cmath>

#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "quova/app/source/virtual_xml_cache.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/source_retirement.h"
#include "quova/app/views/source/source_pane.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
namespace rt = quova_app_support::source_retirement;
using quova_app_source::StoredVirtualXmlCache;
using quova_app_source::VirtualXmlCache;

namespace {

float snap32(float v) {
    return std::round(v * 32) / 32;
}

enum class CopyAll : std::uint8_t { Disarm, Arm, Copy, Stay };

// Command+A arms, Command+C copies while armed or together with it; a click inside or losing focus disarms.
CopyAll copy_all_step(bool focused, bool pressed_inside, bool select_all, bool copy, bool armed) {
    if (!focused) {
        return CopyAll::Disarm;
    }
    if (select_all) {
        return copy ? CopyAll::Copy : CopyAll::Arm;
    }
    if (pressed_inside) {
        return CopyAll::Disarm;
    }
    if (copy) {
        return armed ? CopyAll::Copy : CopyAll::Disarm;
    }
    return armed ? CopyAll::Stay : CopyAll::Disarm;
}

}  // namespace

void virtual_xml_editor(gui::Ui& ui, const std::shared_ptr<const std::string>& text, std::uint64_t revision,
                        const EditorFrame& frame, NativeShellAction& actions) {
    auto& data = ui.ctx().data();
    const gui::Id key = gui::Id::of("source_xml_virtual_cache");
    std::unique_ptr<VirtualXmlCache> cache;
    if (auto stored = data.remove<StoredVirtualXmlCache>(key)) {
        std::lock_guard lock(stored->slot->mutex);
        cache = std::move(stored->slot->cache);
    }
    if (!cache) {
        cache = std::make_unique<VirtualXmlCache>();
    }
    SourceColours colours = source_colours();
    auto highlight = highlight_colours();
    std::size_t palette = quova_app_support::theme::active_index();

    auto framed = editor_frame(8, 6).show(ui, [&](gui::Ui& inner) {
        gui::ScrollArea::both()
            .id_salt(gui::Id::of("source_editor").with(true))
            .max_height(frame.editor_height)
            .auto_shrink(false, false)
            .show_viewport(inner, [&](gui::Ui& vp, gui::Rect view) {
                vp.spacing_mut().item_spacing.y = 0;
                rt::prestart_source_retirement_service();
                bool ready = cache->ensure_permit(*text) && cache->advance_index(text, revision);
                if (!ready) {
                    vp.ctx().request_repaint_after(0.016);
                    vp.set_min_height(frame.editor_height);
                    vp.label(i18n::tr("Preparing source view…"));
                    return;
                }
                rt::prestart_source_retirement_service();
                auto win = cache->prepare_visible(*text, view.left(), view.top(), view.width(), view.height(),
                                                  frame.row_height, frame.char_width, palette, highlight);
                auto n = static_cast<float>(cache->line_starts.size());
                vp.set_min_size({float(cache->max_line_chars) * frame.char_width + 20, n * frame.row_height + 4});
                vp.add_space(snap32(float(win.first_row) * frame.row_height + 2));
                gui::LayoutJob job;
                job.wrap = gui::TextWrapping::no_wrap();
                auto text_colour = quova_app_support::theme::color(colours.primary_text);
                for (std::uint64_t r = win.first_row; r < win.end_row; ++r) {
                    const auto& line = cache->lines.at(r);
                    std::string_view part = std::string_view(*text).substr(line.start, line.end - line.start);
                    for (const auto& s : line.segments) {
                        job.append(part.substr(s.start, s.end - s.start), 0,
                                   gui::TextFormat::simple(frame.font, quova_app_support::theme::color(s.colour)));
                    }
                    if (r + 1 < win.end_row) {
                        job.append("\n", 0, gui::TextFormat::simple(frame.font, text_colour));
                    }
                }
                if (job.text.empty()) {
                    job.append(" ", 0, gui::TextFormat::simple(frame.font, text_colour));
                }
                float rows_height = float(win.end_row - win.first_row) * frame.row_height;
                auto body = gui::Frame::none()
                                .with_fill(vp.visuals().extreme_bg_color)
                                .with_inner_margin({10, 10, 0, 0})
                                .show(vp, [&](gui::Ui& box) {
                                    box.set_min_size({std::max(float(cache->max_line_chars) * frame.char_width,
                                                               box.available_width()),
                                                      rows_height});
                                    box.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
                                        row.spacing_mut().item_spacing.x = 0;
                                        row.add_space(snap32(float(win.first_col) * frame.char_width));
                                        row.add(gui::Label(std::move(job)).selectable(true));
                                    });
                                });
                float below =
                    std::max(n * frame.row_height - float(win.first_row) * frame.row_height - rows_height, 0.f);
                vp.add_space(snap32(below + 2));

                // Focus and copying the whole text.
                gui::Id box_id = vp.id().with("xml_virtual_frame");
                auto& input = vp.input();
                bool pressed_inside =
                    input.any_pressed() && input.hover_pos() && body.response.rect.contains(*input.hover_pos());
                if (pressed_inside) {
                    vp.ctx().memory().request_focus(box_id);
                }
                bool focused = vp.ctx().memory().has_focus(box_id);
                bool select_all =
                    focused && vp.ctx().input_mut().consume_key(gui::Modifiers::command_only(), gui::Key::A);
                bool copy = focused && vp.ctx().input_mut().consume_key(gui::Modifiers::command_only(), gui::Key::C);
                gui::Id armed_id = box_id.with("copy_all_armed");
                bool armed = vp.ctx().data().get_temp<bool>(armed_id).value_or(false);
                switch (copy_all_step(focused, pressed_inside, select_all, copy, armed)) {
                    case CopyAll::Copy:
                        vp.ctx().copy_text(*text);
                        [[fallthrough]];
                    case CopyAll::Disarm:
                        (void)vp.ctx().data().remove<bool>(armed_id);
                        break;
                    case CopyAll::Arm:
                        vp.ctx().data().insert_temp(armed_id, true);
                        break;
                    case CopyAll::Stay:
                        break;
                }
            });
    });
    StoredVirtualXmlCache fresh;
    fresh.slot->cache = std::move(cache);
    data.insert_temp(key, std::move(fresh));
    text_edit_context_menu(ui, framed.response.interact(gui::Sense::click()), actions.edit_command,
                           std::string_view(*text));
}

}  // namespace quova_app_views_source
