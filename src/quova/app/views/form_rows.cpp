/*
 * Lays out the rows of a form: a label with its control, and notes and notices that start in the
 * value column so that they line up under the controls. Notes and notices share value_column for
 * the indent, then wrap their text in a cell of the remaining width. A separate helper remembers
 * for one frame whether a popup was open, so callers at different points of the pass get the same
 * answer.
 */
#include "quova/app/views/form_rows.h"

#include <string>
#include <utility>

#include "gui/widgets.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"

namespace quova_app_views::form_rows {

namespace {

namespace field = quova_ui::widgets::field;
namespace parts = quova_ui::widgets::form_parts;

constexpr float kRowItemSpacing = 12;
constexpr float kLampCell = 16;

using quova_ui::fonts::ui_font;

/// A top-aligned row that starts in the value column and gives the rest of the width to `body`.
void value_column(gui::Ui& ui, const std::function<void(gui::Ui&)>& body) {
    ui.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
        // With no item spacing the text starts exactly at kValueColumn, and the lamp of a notice
        // adds nothing beyond its own cell.
        row.spacing_mut().item_spacing.x = 0;
        row.add_space(kValueColumn);
        body(row);
    });
}

}  // namespace

void form_row(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view label,
              const std::function<void(gui::Ui&)>& contents) {
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = kRowItemSpacing;
        field::field_label(row, t, 0, label, kLabelWidth);
        contents(row);
    });
}

void form_note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    // Returns before any layout, so an empty note leaves no blank row.
    if (text.empty()) {
        return;
    }
    value_column(ui, [&](gui::Ui& row) {
        const float width = row.available_width();
        // The height of zero is a starting value; the cell grows with the wrapped lines.
        row.allocate_ui_with_layout({width, 0}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& cell) {
            cell.set_width(width);
            cell.add(gui::Label(text).wrap().font(ui_font(11)).color(t.text_muted));
        });
    });
}

void notice_row(gui::Ui& ui, const quova_ui::theme::Theme& t, bool warning, std::string_view text) {
    value_column(ui, [&](gui::Ui& row) {
        gui::Rect cell;
        row.allocate_exact_size({kLampCell, kLampCell}, gui::Sense::hover(), &cell);
        // Painting is skipped when scrolled out of sight, but the cell is already allocated, so
        // the layout stays the same.
        if (row.is_rect_visible(cell)) {
            parts::paint_status_lens(row.painter(), t, warning ? parts::LensStatus::Fault : parts::LensStatus::Warn,
                                     cell.left() + 4 + 4, cell.center().y);
        }
        // Taken after the lamp's cell, so the text wraps within what is left of the row.
        const float width = row.available_width();
        row.allocate_ui_with_layout({width, 0}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& body) {
            body.set_width(width);
            body.add(gui::Label(text).wrap().font(ui_font(12)).color(warning ? t.warn : t.accent));
        });
    });
}

gui::Response inline_note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    const auto font = ui_font(11);
    // The room is measured before the label is added, as adding it uses up the width. A text 130
    // wide in 120 of room is cut and gets the full text on hover; an exact fit does not.
    const float room = ui.available_width();
    const bool cut = ui.fonts().layout_no_wrap(std::string(text), font, t.text_muted)->size().x > room;
    gui::Response r = ui.add(gui::Label(text).truncate().font(font).color(t.text_muted));
    if (cut) {
        r.on_hover_text(text);
    }
    return r;
}

// The first call in a frame fixes the answer, so it must come before anything that can close a
// popup.
bool popup_open_at_frame_start(gui::Context& ctx) {
    const gui::Id id = gui::Id::of("popup_open_at_frame_start");
    const std::uint64_t frame = ctx.frame_nr();
    // A value stored in an earlier frame fails the number check and is replaced below. The type
    // read here must match the pair that is inserted.
    if (const auto stored = ctx.data().get_temp<std::pair<std::uint64_t, bool>>(id); stored && stored->first == frame) {
        return stored->second;
    }
    const bool open = ctx.memory().any_popup_open();
    ctx.data().insert_temp(id, std::pair{frame, open});
    return open;
}

}  // namespace quova_app_views::form_rows
