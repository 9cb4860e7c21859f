/*
 * Lays out the lines of a settings form: labelled rows, and the notes, links and errors beneath
 * them. row draws the label and lets the caller's function fill the rest of the line. The other
 * three go through under_row, which moves its text up towards whatever was drawn last, so they
 * belong directly after the row they explain.
 */
#include "quova/app/views/settings/vovidar_form.h"

#include <string>

#include "gui/widgets.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_settings::vovidar_form {

namespace {

namespace field = quova_ui::widgets::field;

constexpr float kLabelWidth = 120;
constexpr float kItemGap = 12;
constexpr float kMinRowHeight = 24;
constexpr float kNoteLift = 5;
constexpr float kNoteSize = 11.5F;

using quova_ui::fonts::ui_font;

/// An indented line pulled up under the row above.
void under_row(gui::Ui& ui, float indent, const std::function<void(gui::Ui&)>& body) {
    // Negative space takes back 5 points of the distance to the row above, so the line reads as
    // part of it.
    ui.add_space(-kNoteLift);
    ui.with_layout(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& line) {
        // Without item spacing the text starts exactly at the indent.
        line.spacing_mut().item_spacing.x = 0;
        line.add_space(indent);
        line.vertical([&](gui::Ui& text) {
            // Limits the text to the width left after the indent, so wrapped lines stay within the
            // form.
            text.set_max_width(line.available_width());
            body(text);
        });
    });
}

}  // namespace

void row(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view label,
         const std::function<void(gui::Ui&)>& contents) {
    ui.allocate_ui_with_layout({ui.available_width(), ui.spacing().interact_size.y},
                               gui::Layout::left_to_right(gui::Align::Center), [&](gui::Ui& r) {
                                   // Set before the label is added, so that it also separates the
                                   // label from the contents.
                                   r.spacing_mut().item_spacing.x = kItemGap;
                                   r.set_min_height(kMinRowHeight);
                                   // The fixed width makes the contents of successive rows start
                                   // in one column, whatever the length of their labels.
                                   field::field_label(r, t, 0, label, kLabelWidth);
                                   contents(r);
                               });
}

void note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view caption,
          std::optional<std::string_view> detail, float indent) {
    under_row(ui, indent, [&](gui::Ui& text) {
        auto shown = text.add(gui::Label(caption).wrap().font(ui_font(kNoteSize)).color(t.text_muted));
        if (detail) {
            shown.on_hover_text(*detail);
        }
    });
}

void link_note(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text, std::string_view url) {
    under_row(ui, kNoteIndent, [&](gui::Ui& line) {
        auto link = line.add(gui::Label(text).font(ui_font(kNoteSize)).color(t.accent).sense(gui::Sense::click()));
        // The visible text need not name the target, so hovering shows where a click leads.
        link.on_hover_cursor(gui::CursorIcon::PointingHand).on_hover_text(url);
        if (link.clicked()) {
            line.ctx().open_url(std::string(url));
        }
    });
}

void error_line(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    under_row(ui, kNoteIndent, [&](gui::Ui& line) {
        line.add(gui::Label(text).wrap().font(ui_font(kNoteSize)).color(t.warn)).on_hover_text(text);
    });
}

}  // namespace quova_app_views_settings::vovidar_form
