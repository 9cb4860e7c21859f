/*
 * Shows a part's route merged with its sound identity as a tooltip, as a popup with a copy command
 * and as the spoken label of a button. The merged text comes from merged_details in each case, so
 * the three agree. compact_details_button ties them together: it claims the area, announces the
 * label, and attaches the tooltip and the popup. It paints nothing but a focus ring, so the look
 * of the button is left to its caller.
 */
#include "quova/app/views/instruments/sound_details.h"

#include "gui/popup.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/instruments/route_labels.h"
#include "quova/ui/menu.h"

namespace quova_app_views_instruments::track_sound_identity {

namespace {

namespace i18n = quova_app_support::i18n;

constexpr float kMaxWidth = 320;
constexpr float kFocusGrow = 2;
constexpr float kFocusRadius = 2;

/// The route's detail, then the identity's lines after its first.
std::string merged_details(const TrackSoundIdentity& identity, const TrackRoute& route) {
    const auto newline = identity.details.find('\n');
    if (newline == std::string::npos) {
        return route.detail;
    }
    // The rest is taken from the line break on, so none has to be added. Details of
    // "A\nInstrument\nStatus" with a route detail of "B" become "B\nInstrument\nStatus".
    return route.detail + identity.details.substr(newline);
}

}  // namespace

// Pass an identity that has not been merged yet. Only one line is replaced, so a second merge with
// a route detail of several lines would repeat its later lines.
TrackSoundIdentity with_route(const TrackSoundIdentity& identity, const TrackRoute& route) {
    return {identity.chip, identity.status, merged_details(identity, route)};
}

// Shows and copies the details exactly as given; a caller that wants the route in them must apply
// with_route first, as compact_details_button does.
void details_ui(gui::Ui& ui, const TrackSoundIdentity& identity) {
    const auto t = quova_app_support::ui_theme::active();
    ui.set_max_width(kMaxWidth);
    ui.add(gui::Label(identity.details).wrap());
    quova_ui::menu::separator(ui, t);
    if (quova_ui::menu::item(ui, t, i18n::tr_in(i18n::active(), "Copy details")).clicked()) {
        ui.ctx().copy_text(identity.details);
    }
}

// Takes the unmerged identity, unlike details_ui, because it does the merging itself.
void route_tooltip_ui(gui::Ui& ui, const TrackRoute& route, const TrackSoundIdentity& identity) {
    ui.set_max_width(kMaxWidth);
    std::string text = merged_details(identity, route);
    if (route.bank_number && bank_rerouting(ui.ctx(), *route.bank_number)) {
        text = std::string(i18n::tr_in(i18n::active(),
                                       "Re-routing… — the new channels apply as soon as the plug-in's lane is free.")) +
               "\n" + text;
    }
    ui.add(gui::Label(text).wrap());
}

gui::Response compact_details_button(gui::Ui& ui, const gui::Rect& rect, std::uint64_t id_salt,
                                     std::string_view caller_label, const TrackSoundIdentity& identity,
                                     const TrackRoute& route) {
    // The salt tells apart buttons under the same parent, and the popup's id is derived from this
    // one too. Two lanes with an equal salt would share their interaction and popup.
    const gui::Id id = ui.id().with(std::make_tuple(std::string_view("compact_sound_details"), id_salt));
    auto response = ui.interact(rect, id, gui::Sense::click());
    const std::string label = std::string(caller_label) + " · " +
                              std::string(i18n::tr_in(i18n::active(), "Sound details")) + ": " +
                              merged_details(identity, route);
    response.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(), label));
    if (response.has_focus()) {
        // The ring is drawn 2 points outside the button's area, which keeps it clear of what the
        // caller paints inside.
        ui.painter().rect_stroke(rect.expand(kFocusGrow), gui::CornerRadius::same(kFocusRadius),
                                 gui::Stroke{1, quova_app_support::ui_theme::active().accent});
    }
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
    }
    response.on_hover_ui([&](gui::Ui& tip) { route_tooltip_ui(tip, route, identity); });
    const auto details = with_route(identity, route);
    // The button's click opens and closes the popup. A click inside it, such as on "Copy details",
    // does not dismiss it.
    gui::Popup(gui::Popup::default_id(id), response, gui::PopupKind::Menu)
        .toggle_on_click()
        .close_behavior(gui::PopupCloseBehavior::CloseOnClickOutside)
        .show([&](gui::Ui& popup) { details_ui(popup, details); });
    return response;
}

}  // namespace quova_app_views_instruments::track_sound_identity
