/*
 * Draws the small keys and texts of the Instruments dialog. The key and the caption look up the
 * active theme themselves, while the two label helpers use the one the caller passes.
 */
#include "quova/app/views/instruments/dialog_parts.h"

#include "gui/widgets.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/fonts.h"
#include "quova/ui/widgets/field.h"

namespace quova_app_views_instruments {

namespace {

constexpr float kCaptionGap = 4;
constexpr float kCaptionPoints = 11.5f;

using quova_ui::fonts::ui_font;

}  // namespace

// The key sits in a child scope that carries the disabled state, so what the caller draws next is
// not greyed out. The response leaves the scope through the captured variable, and callers chain
// hover texts and click tests on it.
gui::Response key(gui::Ui& ui, std::string_view text, bool enabled, float min_width) {
    const auto t = quova_app_support::ui_theme::active();
    gui::Response response;
    ui.scope_builder(gui::UiBuilder{}.with_disabled(!enabled), [&](gui::Ui& scoped) {
        response = quova_ui::widgets::field::action_key_ex(scoped, t, text, quova_ui::widgets::field::KeyTone::Plain,
                                                           min_width);
    });
    return response;
}

void caption(gui::Ui& ui, std::string_view text) {
    const auto t = quova_app_support::ui_theme::active();
    ui.add_space(kCaptionGap);
    ui.add(gui::Label(text).font(gui::FontId::proportional(kCaptionPoints)).color(t.text_muted).wrap());
}

void inline_label(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    ui.add(gui::Label(text).font(ui_font(12)).color(t.text));
}

void column_heading(gui::Ui& ui, const quova_ui::theme::Theme& t, std::string_view text) {
    ui.add(gui::Label(text).font(ui_font(11)).color(t.text));
}

}  // namespace quova_app_views_instruments
