/*
 * Shows a large source as read-only text in a scroll area, laying out only the window of rows the
 * viewport needs. Each frame the entry point takes the cache out of the context's memory, draws
 * with it and puts it back, so the index survives from frame to frame. Until that index is ready a
 * placeholder is drawn and another frame requested. After that the window's rows stand between two
 * blank spaces sized for the rows left out, which keeps scroll positions true to the whole source.
 */
#include <algorithm>

#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "quova/app/source/virtual_xml_cache.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/source_retirement.h"
#include "quova/app/views/source/source_pane.h"
#include "quova/ui/layout_grid.h"

namespace quova_app_views_source {

namespace i18n = quova_app_support::i18n;
namespace rt = quova_app_support::source_retirement;
using quova_app_source::StoredVirtualXmlCache;
using quova_app_source::VirtualXmlCache;
using quova_ui::layout_grid::snapped;

namespace {

// The text stands this far in from both sides of its box.
constexpr float kTextInset = 10;

// Stay leaves the stored flag alone, while Copy also clears it, so a second Command+C needs a new
// Command+A.
enum class CopyAll : std::uint8_t { Disarm, Arm, Copy, Stay };

// Command+A arms, Command+C copies while armed or together with it; a click inside or losing focus disarms.
CopyAll copy_all_step(bool focused, bool pressed_inside, bool select_all, bool copy, bool armed) {
    if (!focused) {
        return CopyAll::Disarm;
    }
    // Tested before the press, so Command+A in the same frame as a click inside still arms.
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

// The view's cache lives in the context's memory between frames; a frame takes it out and puts it back.
gui::Id cache_key() {
    return gui::Id::of("source_xml_virtual_cache");
}

// Never returns null: with no stored entry, or an emptied slot, a new cache starts and its index
// is built again.
std::unique_ptr<VirtualXmlCache> take_cache(gui::Ui& ui) {
    std::unique_ptr<VirtualXmlCache> cache;
    if (auto stored = ui.ctx().data().remove<StoredVirtualXmlCache>(cache_key())) {
        std::lock_guard lock(stored->slot->mutex);
        cache = std::move(stored->slot->cache);
    }
    if (!cache) {
        cache = std::make_unique<VirtualXmlCache>();
    }
    return cache;
}

// Takes ownership, so the caller's pointer is null afterwards. The new slot needs no lock because
// it is filled before it is stored.
void keep_cache(gui::Ui& ui, std::unique_ptr<VirtualXmlCache> cache) {
    StoredVirtualXmlCache fresh;
    fresh.slot->cache = std::move(cache);
    ui.ctx().data().insert_temp(cache_key(), std::move(fresh));
}

/// The window's rows of the text as one job of highlighted runs; a single space when the window holds nothing.
gui::LayoutJob window_job(const VirtualXmlCache& cache, std::string_view text, const quova_app_source::XmlWindow& win,
                          const EditorFrame& frame) {
    gui::LayoutJob job;
    // Each source line must take exactly one row, because the heights and offsets around the
    // window are row counts times the row height.
    job.wrap = gui::TextWrapping::no_wrap();
    const auto text_colour = quova_app_support::theme::color(source_colours().primary_text);
    for (std::uint64_t r = win.first_row; r < win.end_row; ++r) {
        const auto& line = cache.lines.at(r);
        std::string_view part = text.substr(line.start, line.end - line.start);
        // Segment offsets count from the start of the line, not of the text: with line.start at
        // 1000, a segment 4 to 9 covers bytes 1004 to 1008.
        for (const auto& s : line.segments) {
            job.append(part.substr(s.start, s.end - s.start), 0,
                       gui::TextFormat::simple(frame.font, quova_app_support::theme::color(s.colour)));
        }
        // Newlines go between rows only: rows 10 up to 13 give three rows and two newlines, with
        // no empty row at the end.
        if (r + 1 < win.end_row) {
            job.append("\n", 0, gui::TextFormat::simple(frame.font, text_colour));
        }
    }
    if (job.text.empty()) {
        job.append(" ", 0, gui::TextFormat::simple(frame.font, text_colour));
    }
    return job;
}

/// Focus and copying the whole text: a press inside the window's box focuses it, and Command+A then Command+C
/// copies the whole source, which the window shows only a part of.
void copy_all_keys(gui::Ui& vp, gui::Rect box, const std::string& text) {
    gui::Id box_id = vp.id().with("xml_virtual_frame");
    auto& input = vp.input();
    bool pressed_inside = input.any_pressed() && input.hover_pos() && box.contains(*input.hover_pos());
    if (pressed_inside) {
        vp.ctx().memory().request_focus(box_id);
    }
    bool focused = vp.ctx().memory().has_focus(box_id);
    // The focus test comes first so that the keys are consumed only while this box has focus;
    // otherwise they stay in the input for other widgets.
    bool select_all = focused && vp.ctx().input_mut().consume_key(gui::Modifiers::command_only(), gui::Key::A);
    bool copy = focused && vp.ctx().input_mut().consume_key(gui::Modifiers::command_only(), gui::Key::C);
    gui::Id armed_id = box_id.with("copy_all_armed");
    bool armed = vp.ctx().data().get_temp<bool>(armed_id).value_or(false);
    switch (copy_all_step(focused, pressed_inside, select_all, copy, armed)) {
        case CopyAll::Copy:
            vp.ctx().copy_text(text);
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
}

/// The visible window of the source: the room kept for the rows above it, its rows as one selectable label, the
/// room for the rows below, and the copy keys.
void visible_window(gui::Ui& vp, gui::Rect view, VirtualXmlCache& cache, const std::shared_ptr<const std::string>& text,
                    std::uint64_t revision, const EditorFrame& frame) {
    // The heights below are summed by hand, and default spacing between items would push the rows
    // off their computed places.
    vp.spacing_mut().item_spacing.y = 0;
    rt::prestart_source_retirement_service();
    // The index advances only once the permit is granted; a frame that fails either step ends at
    // the placeholder and tries again on the next.
    bool ready = cache.ensure_permit(*text) && cache.advance_index(text, revision);
    if (!ready) {
        vp.ctx().request_repaint_after(kVirtualRetrySeconds);
        vp.set_min_height(frame.editor_height);
        vp.label(i18n::tr("Preparing source view…"));
        return;
    }
    rt::prestart_source_retirement_service();
    auto win = cache.prepare_visible(*text, view.left(), view.top(), view.width(), view.height(), frame.row_height,
                                     frame.char_width, quova_app_support::theme::active_index(), highlight_colours());
    auto n = static_cast<float>(cache.line_starts.size());
    // Sized from the whole source rather than the window, so the scroll range covers every line.
    vp.set_min_size({float(cache.max_line_chars) * frame.char_width + kVirtualContentPadding.x,
                     n * frame.row_height + kVirtualContentPadding.y});
    // With rows 14 high and a window starting at row 100, this is 1402 before snapping.
    vp.add_space(snapped(float(win.first_row) * frame.row_height + kVirtualWindowGap));
    gui::LayoutJob job = window_job(cache, *text, win, frame);
    float rows_height = float(win.end_row - win.first_row) * frame.row_height;
    auto body =
        gui::Frame::none()
            .with_fill(vp.visuals().extreme_bg_color)
            .with_inner_margin(gui::Margin::symmetric(kTextInset, 0))
            .show(vp, [&](gui::Ui& box) {
                box.set_min_size(
                    {std::max(float(cache.max_line_chars) * frame.char_width, box.available_width()), rows_height});
                box.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
                    row.spacing_mut().item_spacing.x = 0;
                    // Stands in for the columns left of the window, so the text keeps its
                    // horizontal place while scrolling sideways.
                    row.add_space(snapped(float(win.first_col) * frame.char_width));
                    row.add(gui::Label(std::move(job)).selectable(true));
                });
            });
    // For 1000 rows of 14 and a window of rows 100 to 140, this is 14000 - 1400 - 560 = 12040.
    // With both gaps the column comes to 14004, the minimum height set above.
    float below = std::max(n * frame.row_height - float(win.first_row) * frame.row_height - rows_height, 0.f);
    vp.add_space(snapped(below + kVirtualWindowGap));
    copy_all_keys(vp, body.response.rect, *text);
}

}  // namespace

gui::Rect virtual_xml_editor(gui::Ui& ui, const std::shared_ptr<const std::string>& text, std::uint64_t revision,
                             const EditorFrame& frame, NativeShellAction& actions) {
    std::unique_ptr<VirtualXmlCache> cache = take_cache(ui);
    auto framed = editor_frame(kEditorMargin.x, kEditorMargin.y).show(ui, [&](gui::Ui& inner) {
        gui::ScrollArea::both()
            .id_salt(gui::Id::of("source_editor").with(true))
            .max_height(frame.editor_height)
            .auto_shrink(false, false)
            .show_viewport(
                inner, [&](gui::Ui& vp, gui::Rect view) { visible_window(vp, view, *cache, text, revision, frame); });
    });
    // Must follow the drawing, whose closures use the cache by reference.
    keep_cache(ui, std::move(cache));
    // Handing over the text gives the read-only menu, which copies the whole source and not just
    // the window's rows.
    text_edit_context_menu(ui, framed.response.interact(gui::Sense::click()), actions.edit_command,
                           std::string_view(*text));
    return framed.response.rect;
}

}  // namespace quova_app_views_source
