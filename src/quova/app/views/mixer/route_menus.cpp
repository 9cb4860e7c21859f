/*
 * Turns cached route labels into small readouts on the mixer's strips and lets a part's readout
 * open a menu. For a part, the route is looked up, reduced to a RouteReadout and drawn; hovering
 * shows a card, and a click toggles a popup with the sound details and the bank section. A return
 * takes a shorter path with the same drawing but a plain hover text and no menu. Choices made in
 * the bank section go into the frame's action.
 */
#include "quova/app/views/mixer/route_menus.h"

#include <algorithm>
#include <optional>

#include "gui/popup.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_menu.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/app/views/instruments/sound_details.h"
#include "quova/app/views/instruments/sound_identity.h"
#include "quova/app/views/menu_rows.h"
#include "quova/ui/menu.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace menu_rows = quova_app_views::menu_rows;
namespace bank_menu = quova_app_views_banks::bank_menu;

constexpr float kPartMenuMinWidth = 230;

// The empty list is static because a reference to it is returned when the context has no catalog.
const std::vector<quova_app_catalog::InstrumentInfo>& catalog_of(const TrackSoundContext& sound) {
    static const std::vector<quova_app_catalog::InstrumentInfo> kNone;
    return sound.catalog ? *sound.catalog : kNone;
}

// Falls back in two steps: the instruments list, then the catalog, then the empty list behind
// catalog_of.
const std::vector<quova_app_catalog::InstrumentInfo>& instruments_of(const TrackSoundContext& sound) {
    return sound.instruments ? *sound.instruments : catalog_of(sound);
}

std::string program_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    // The index is checked before the part is read, so an index past the end gives an empty name,
    // just as a part without a program does.
    if (part < shell.parts.size() && shell.parts[part].program_name) {
        return *shell.parts[part].program_name;
    }
    return {};
}

// The first line of the route's details: what plays the part and on which channel.
std::string route_description(const track_sound_identity::TrackRoute& route) {
    // When there is no line break, find returns npos and substr then keeps the whole text.
    return route.detail.substr(0, route.detail.find('\n'));
}

// The bank menu the screenshot script holds open on this part, when this strip wins the pass's claim.
bank_menu::AutoOpen screenshot_hold(gui::Context& ctx, std::size_t part) {
    const auto shot = menu_rows::screenshot_menu();
    if (shot != menu_rows::MenuShot::MixerBanks && shot != menu_rows::MenuShot::MixerNewBank) {
        return bank_menu::AutoOpen::None;
    }
    // The part is compared first, so strips of other parts stop there and never use up the claim
    // that the right strip needs.
    if (part != quova_app_views_banks::bank_review_scene::menu_part() ||
        !menu_rows::claim(ctx, menu_rows::claim_id(), ctx.frame_nr())) {
        return bank_menu::AutoOpen::None;
    }
    // The first test let just two shots through, so whatever is not MixerBanks here is
    // MixerNewBank.
    return shot == menu_rows::MenuShot::MixerBanks ? bank_menu::AutoOpen::FirstBank : bank_menu::AutoOpen::NewBank;
}

// Fills the popup of a part's readout. The bank model is built anew whenever the contents run, so
// it reflects the shell as it is in that frame. The hold is passed on to the bank section, which
// receives it along with the frame's instrument actions.
void part_menu(gui::Ui& menu, ConsoleFrame& f, std::size_t part,
               const track_sound_identity::TrackSoundIdentity& identity, const track_sound_identity::TrackRoute& route,
               bank_menu::AutoOpen hold) {
    const auto theme = quova_app_support::ui_theme::active();
    menu.set_min_width(kPartMenuMinWidth);
    quova_ui::menu::tighten(menu);
    menu_rows::submenu(menu, i18n::tr("Sound details"), [&](gui::Ui& details) {
        quova_ui::menu::tighten(details);
        track_sound_identity::details_ui(details, track_sound_identity::with_route(identity, route));
    });
    (void)quova_ui::menu::separator(menu, theme);
    // Default preferences for a context that has none; static so that the reference below stays
    // valid.
    static const quova_app_catalog::PluginPreferences kNoPreferences;
    const auto& preferences = f.sound.preferences ? *f.sound.preferences : kNoPreferences;
    const auto model = bank_menu::model(f.shell, part, instruments_of(f.sound), catalog_of(f.sound), preferences);
    bank_menu::banks_section_ui(menu, f.shell, model, catalog_of(f.sound), f.action.instruments, hold);
}

}  // namespace

RouteReadout part_readout(const track_sound_identity::TrackRoute& route,
                          const track_sound_identity::RouteMetrics& metrics) {
    RouteReadout r;
    r.lamp = route.bank_colour.has_value();
    // Without a bank colour the 0 is a mere filler, because the lamp flag above is false.
    r.lamp_colour = route.bank_colour.value_or(0);
    r.captions = route.channel_steps;
    r.caption_widths = metrics.channel_widths;
    // Drawing needs one width per caption. Three captions with two measured widths get 0 for the
    // third, and surplus widths are cut off.
    r.caption_widths.resize(r.captions.size(), 0);
    r.alternative = route.score_channel_badge;
    r.alternative_width = route.score_channel_badge ? metrics.badge_width_small : 0;
    r.bank = route.bank_number;
    // Either problem marks the readout faulty, but only a clash also dims it below; a failed
    // validation leaves the lamp bright.
    r.faulty = route.channel_clash || route.validation_failed;
    r.halo = route.advanced;
    // A clash silences the bank part: its lamp goes dim.
    r.dim = route.channel_clash;
    return r;
}

// A return's readout has a lit lamp and a single caption, the product. Fields not set here keep
// their defaults, so it carries no bank number or fault from this function.
RouteReadout return_readout(const track_sound_identity::ReturnLabels& labels) {
    RouteReadout r;
    r.lamp = true;
    r.lamp_colour = labels.colour;
    r.captions = {labels.product};
    r.caption_widths = {labels.product_width};
    r.halo = labels.advanced;
    return r;
}

// Returns a pointer into the given labels, or null if the rack has no entry. It must not be kept
// beyond a change to that list.
const track_sound_identity::ReturnLabels* rack_return_labels(const track_sound_identity::RouteLabels& labels,
                                                             quova_app_racks::RackId rack) {
    const auto it = std::ranges::find(labels.returns, rack, &track_sound_identity::ReturnLabels::rack_id);
    return it == labels.returns.end() ? nullptr : &*it;
}

// Null means that no label is cached for this id, which return_captions takes as its cue to draw
// the rack's label. Otherwise the pointer refers to a string owned by labels.
const std::string* cached_return_label(const track_sound_identity::ReturnLabels& labels,
                                       quova_app_racks::RackReturnId id) {
    for (const auto& [return_id, label] : labels.returns) {
        if (return_id == id) {
            return &label;
        }
    }
    return nullptr;
}

// Requires f.labels to be set, as it is dereferenced at once. The click area is registered before
// the drawing, because the drawing depends on the hover state.
void part_route_readout(gui::Ui& ui, ConsoleFrame& f, const gui::Rect& r, std::size_t part) {
    auto& ctx = ui.ctx();
    const auto routed = track_sound_identity::route_at(*f.labels, ctx, part, program_of(f.shell, part));
    const track_sound_identity::TrackRoute& route = routed.first;
    const gui::Response response = ui.interact(r, ui.id().with("mixer_route").with(part), gui::Sense::click());
    const RouteReadout readout = part_readout(route, routed.second);
    // The rerouting query needs a bank number, so a part without one counts as not rerouting.
    const bool rerouting = readout.bank && track_sound_identity::bank_rerouting(ctx, *readout.bank);
    draw_route_readout(ui.painter(), r, readout, response.hovered(), rerouting);
    response.widget_info(
        gui::WidgetInfo::labeled(gui::WidgetRole::Button, ui.is_enabled(),
                                 std::string(i18n::tr("Sound details")) + ": " + route_description(route)));
    // Either context may hold the editor. An empty editor_part never equals a part index.
    const bool editor_open = f.sound.editor_part == part || f.freeze.editor_part == part;
    // A lambda, so that the identity is worked out inside the card or the menu and not for each
    // strip in each frame.
    auto identity = [&] {
        return track_sound_identity::for_part(f.shell, part, program_of(f.shell, part), catalog_of(f.sound),
                                              editor_open);
    };
    // Derived from the response and used both for the open test and for the popup itself; with two
    // different ids the card would not notice the menu.
    const gui::Id menu_id = gui::Popup::default_id(response.id);
    if (response.hovered()) {
        response.on_hover_cursor(gui::CursorIcon::PointingHand);
        // The card would cover the menu that the readout opens.
        if (!gui::Popup::is_open(ctx, menu_id)) {
            response.on_hover_ui([&](gui::Ui& tip) { track_sound_identity::route_tooltip_ui(tip, route, identity()); });
        }
    }
    const bank_menu::AutoOpen hold = screenshot_hold(ctx, part);
    gui::Popup popup(menu_id, response, gui::PopupKind::Menu);
    if (hold != bank_menu::AutoOpen::None) {
        // A held menu is forced open in each frame in which the hold applies, with no click.
        // Otherwise a click on the readout toggles it.
        popup.open(true);
    } else {
        popup.toggle_on_click();
    }
    (void)popup.show([&](gui::Ui& menu) { part_menu(menu, f, part, identity(), route, hold); });
}

// Senses hovering alone, so a click here does nothing. The rack and return ids together keep the
// readouts of different strips apart.
void return_route_readout(gui::Ui& ui, const gui::Rect& r, quova_app_racks::RackId rack,
                          quova_app_racks::RackReturnId id, const track_sound_identity::ReturnLabels& labels,
                          const std::string& caption) {
    const gui::Response response =
        ui.interact(r, ui.id().with("rack_return_route").with(rack).with(id), gui::Sense::hover());
    draw_route_readout(ui.painter(), r, return_readout(labels), response.hovered());
    if (response.hovered()) {
        response.on_hover_text(caption + labels.product_suffix);
    }
}

}  // namespace quova_app_views_mixer
