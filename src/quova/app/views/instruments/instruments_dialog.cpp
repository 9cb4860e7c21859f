/*
 * Draws the Instruments window and its two confirmation modals, once a frame. The shell state is
 * read-only here: clicks end up either in InstrumentsUi, which keeps the selection, the open flag
 * and the rack draft between frames, or in InstrumentRequests, which the caller carries out.
 * instruments_dialog_window passes on a released assignment, shows a pending wiring question,
 * draws the window and finally asks about a rack change. The window body shows the parts view, or
 * the routing panel in its place while a rack draft is under way.
 */
#include "quova/app/views/instruments/instruments_ui.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "faderly/form.h"
#include "gui/modal.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/presets/rack_preset_text.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_submit.h"
#include "quova/app/views/instrument_menu/instrument_menu.h"
#include "quova/app/views/instruments/dialog_parts.h"
#include "quova/app/views/instruments/instrument_mapping.h"
#include "quova/app/views/instruments/rack_confirmation.h"
#include "quova/app/views/instruments/rack_routing_panel.h"
#include "quova/app/views/instruments/wiring_columns.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/rack_ui_text.h"
#include "quova/ui/daw.h"
#include "quova/ui/fonts.h"
#include "quova/ui/layout_grid.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_instruments {

namespace {

namespace i18n = quova_app_support::i18n;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;
using quova_app_catalog::InstrumentInfo;
using quova_app_shell::ShellState;
using Theme = quova_ui::theme::Theme;

// Content width while a rack draft, its confirmation or its apply is under way, 104 points more
// than the parts view gets.
constexpr float kBusyWidth = 744;
constexpr float kIdleWidth = 640;
constexpr float kModalWidth = 430;
constexpr float kKeyWidth = 72;
constexpr float kNameChipWidth = 112;
constexpr float kNameChipHeight = 24;
// The name starts 20 points into the chip, behind the lamp, and 20 + 92 fills the chip's 112
// points.
constexpr float kNameTextWidth = 92;
// The three readouts plus the row gap before each: 70 + 58 + 64 + 3 * 10 = 222. A change to a
// readout width or to kRowGap has to be carried over here, or the rows no longer fit their width.
constexpr float kReadoutsWidth = 222;
constexpr std::array<float, 3> kReadoutWidths{70, 58, 64};
constexpr float kHeadingHeight = 14;
constexpr float kRowGap = 10;
constexpr float kSelectedDiscRadius = 8;
constexpr std::uint8_t kSelectedDiscAlpha = 40;
constexpr float kInstrumentMenuWidth = 340;
constexpr std::uint8_t kBackdropAlpha = 125;
constexpr std::uint32_t kRackScreenshotBusChannels = 2;

/// The colour of each part's lamp, by part index modulo ten.
constexpr std::array<std::uint32_t, 10> kPartColours{0x4da3ff, 0xffb84d, 0xc084fc, 0x34d399, 0xfb7185,
                                                     0x22d3ee, 0xfb923c, 0x818cf8, 0xa3e635, 0xf472b6};

using quova_ui::fonts::ui_font;

float clamped(float value, float lo, float hi) {
    return std::clamp(value, lo, hi);
}

// May be null for a part without a rack; the callers in this dialog test for that before they use
// it.
const racks::InstrumentRack* rack_of(const ShellState& shell, std::size_t part) {
    return quova_app_shell::rack_routing_part(shell, part);
}

/// The rack plays the part in a shared rack or bank rather than as its own instrument.
bool shared_rack(const racks::InstrumentRack* rack) {
    return rack && !quova_app_shell::is_dedicated_rack(*rack);
}

// There are two kinds of nothing here: a null pointer when the list has no entry for the part, and
// a pointer to an empty optional when the entry holds no plug-in. Callers have to treat both as no
// plug-in. The pointer leads into the shell's own list and must not be kept.
const std::optional<racks::PartInstrument>* assigned(const ShellState& shell, std::size_t part) {
    const auto& list = *shell.part_instruments;
    return part < list.size() ? &list[part] : nullptr;
}

std::optional<std::string> program_of(const ShellState& shell, std::size_t part) {
    return part < shell.parts.size() ? shell.parts[part].program_name : std::nullopt;
}

/// The instrument text of a part row.
std::string row_instrument_text(const ShellState& shell, std::size_t part, const std::vector<InstrumentInfo>& catalog) {
    const auto lang = i18n::active();
    const auto state = quova_app_shell::wiring_state(shell);
    std::string text;
    // A label from the rack wins over the part's own assignment. Without one, current_label gets
    // the assigned plug-in, or nothing, along with the score's program name.
    if (auto label = wiring::rack_plugin_label(state, part, catalog)) {
        text = *label;
    } else {
        const auto* plugin = assigned(shell, part);
        text = current_label(lang, plugin ? *plugin : std::nullopt, catalog, program_of(shell, part));
    }
    std::optional<std::string> preset;
    // The preset label is not added to the text directly; it goes into the identity status below,
    // and when that gives nothing the row shows no preset either.
    if (auto recorded = quova_app_shell::part_rack_preset(shell, part)) {
        preset = quova_app_presets::preset_status_label(lang, recorded->preset, recorded->modified);
    }
    if (auto status = wiring::rack_instrument_identity_status_label(
            state, part, preset, quova_app_shell::part_instrument_identity(shell, part))) {
        text += " · " + *status;
    }
    return text;
}

// ---- part rows

void part_label(gui::Ui& ui, InstrumentsUi& state, const Theme& t, std::size_t part, const std::string& name) {
    // Reserves a fixed chip and paints the lamp and the name into it by hand. A click selects the
    // part, which the panels under the list then follow.
    gui::Rect r;
    auto response = ui.allocate_exact_size({kNameChipWidth, kNameChipHeight}, gui::Sense::click(), &r);
    // Read before the click is handled at the end, so the highlight moves to a newly clicked part
    // in the next frame.
    const bool selected = state.selected_part == part;
    const gui::Color colour = gui::Color::hex(kPartColours[part % kPartColours.size()]);
    const gui::Vec2 lamp{r.left() + 10, r.center().y};
    // Painted before the lamp so that it lies behind it as a halo.
    if (selected) {
        ui.painter().circle_filled(lamp, kSelectedDiscRadius,
                                   gui::Color::unmultiplied(colour.r, colour.g, colour.b, kSelectedDiscAlpha));
    }
    parts::paint_color_lamp(ui.painter(), t, colour, lamp.x, lamp.y);
    gui::Color ink = selected ? t.text : t.text_muted;
    if (response.hovered() && !selected) {
        ink = quova_ui::theme::lerp_color(t.text_muted, t.text, 0.5f);
    }
    auto galley = faderly::form::truncated_galley(ui.painter(), name, ui_font(12), ink, kNameTextWidth);
    ui.painter().galley({r.left() + 20, r.center().y - galley->size().y / 2}, galley, ink);
    if (response.clicked()) {
        state.selected_part = part;
    }
}

// Offers General MIDI first and the searchable plug-in menu under it. Both choices select the part
// and go to leave_bank_then first; only when that returns false is the assignment requested
// directly, so a part that sits in a bank does not get a second, competing request.
void instrument_popup(gui::Ui& popup, InstrumentsUi& state, const ShellState& shell, std::size_t part,
                      const InstrumentsFrame& frame, quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    popup.spacing_mut().item_spacing.y = 0;
    const auto* plugin = assigned(shell, part);
    const bool has_plugin = plugin && plugin->has_value();
    auto general = quova_ui::menu::MenuRow(wiring::general_midi_label(lang, program_of(shell, part))).with_theme(t);
    general.check_state = !has_plugin;
    if (general.ui(popup).clicked()) {
        state.selected_part = part;
        if (!quova_app_views_banks::bank_menu::leave_bank_then(shell, frame.catalog, part, std::nullopt, requests)) {
            // The empty optional asks for no plug-in on this part, which is what choosing General
            // MIDI means.
            requests.part_instrument = {part, std::nullopt};
        }
        popup.close_menu();
    }
    const bool in_shared = shared_rack(rack_of(shell, part));
    // A part in a shared rack is shown to the menu as having no instrument of its own. Otherwise
    // the plug-in it plays through the rack could be ticked, and clicking it would only close the
    // menu, so the part could not leave the rack for its own instance of the same plug-in.
    const std::optional<racks::PartInstrument> current =
        has_plugin && !in_shared ? *plugin : std::optional<racks::PartInstrument>();
    const float width = std::min(kInstrumentMenuWidth, popup.available_width());
    // The part index is in the id, so each part's menu keeps its own search text. The inputs only
    // refer to `current`, which has to live until the menu has been drawn.
    const quova_app_views_instrument_menu::InstrumentMenuInputs inputs{
        popup.id().with(std::make_tuple(std::string_view("instrument_search"), part)), frame.enabled, current,
        frame.preferred, width};
    auto picked = quova_app_views_instrument_menu::instrument_menu(popup, inputs);
    if (!picked) {
        return;
    }
    state.selected_part = part;
    if (!quova_app_views_banks::bank_menu::leave_bank_then(shell, frame.catalog, part, picked, requests)) {
        requests.part_instrument = {part, std::move(*picked)};
    }
    popup.close_menu();
}

// Skips all but the last 222 points of the row, then gives each heading the width of the readout
// below it. It uses the same gap and widths as part_row, which is what keeps the headings over
// their columns.
void wiring_header(gui::Ui& ui, const Theme& t) {
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = kRowGap;
        row.add_space(quova_ui::layout_grid::snapped(row.available_width() - kReadoutsWidth));
        constexpr std::array<std::string_view, 3> headings{"Bank", "Ch", "Output"};
        for (std::size_t i = 0; i < headings.size(); ++i) {
            gui::Rect r;
            row.allocate_exact_size({kReadoutWidths[i], kHeadingHeight}, gui::Sense::hover(), &r);
            row.painter().text(r.center(), gui::Align2::CenterCenter, std::string(i18n::tr_in(lang, headings[i])),
                               ui_font(11), t.text_muted);
        }
    });
}

// Draws the name chip, the instrument combo and the three wiring readouts of one part. `part` must
// be a valid index into shell.parts, as the loop in parts_group ensures, and `routes` is the map
// worked out once for all rows.
void part_row(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell, std::size_t part,
              std::span<const quova_app_racks_part_map::PartRoute> routes, const InstrumentsFrame& frame,
              quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.spacing_mut().item_spacing.x = kRowGap;
        part_label(row, state, t, part, shell.parts[part].name);
        const std::string text = row_instrument_text(shell, part, frame.catalog);
        faderly::form::ComboField combo(std::make_tuple(std::string_view("instruments_part_combo"), part), text);
        // The combo takes what the readouts leave: with 500 points left after the chip it gets 500
        // - 222 = 278. The floor of 80 keeps it usable in a narrow row.
        combo.width = std::max(row.available_width() - kReadoutsWidth, 80.0f);
        // The popup is never narrower than the instrument menu: a 278-point field gives max(270,
        // 340) = 340, and a 400-point field gives 392.
        combo.popup_width = std::max(*combo.width - 8, kInstrumentMenuWidth);
        combo.theme = quova_ui::daw::daw_theme(t);
        if (part == 0 && open_picker_for_screenshot()) {
            const gui::Id flag = gui::Id::of("instruments_screenshot_picker_opened");
            // The flag makes this happen once; without it the popup would be opened again in each
            // frame after it was closed.
            if (!row.ctx().data().get_temp<bool>(flag)) {
                row.ctx().data().insert_temp(flag, true);
                row.ctx().memory().open_popup_id(combo.popup_id(row));
            }
        }
        const auto shown =
            combo.show(row, [&](gui::Ui& popup) { instrument_popup(popup, state, shell, part, frame, requests); });
        // The second test covers a popup that opened without a click on the field, as the
        // screenshot switch above does it.
        if (shown.response.clicked() || shown.body_ran) {
            state.selected_part = part;
        }
        const auto columns = wiring_columns(lang, routes, part);
        const auto tips = wiring_columns_tooltip(lang, routes, part);
        std::string tip;
        for (const auto& line : tips) {
            tip += (tip.empty() ? "" : "\n") + line;
        }
        // The index is shared with kReadoutWidths, so wiring_columns must not return more than
        // three texts. A dash stands for no value and is passed to the readout as a flag.
        for (std::size_t i = 0; i < columns.size(); ++i) {
            auto readout = parts::lcd_readout_ex(row, t, columns[i], columns[i] == "—", kReadoutWidths[i]);
            if (!tip.empty()) {
                readout.on_hover_text(tip);
            }
        }
    });
}

// ---- sections of the parts view

void parts_group(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell, const InstrumentsFrame& frame,
                 quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    surfaces::recessed_group(ui, t, i18n::tr_in(lang, "Parts"), [&](gui::Ui& group) {
        if (shell.parts.empty()) {
            caption(group, i18n::tr_in(lang, "No parts in the current score."));
            return;
        }
        // Worked out once for the whole list and not again for each row.
        const auto map = quova_app_shell::project_part_map(shell, frame.catalog);
        wiring_header(group, t);
        // Keeps 400 points of the screen for the rest of the dialog: a height of 600 gives the
        // list 200, 450 gives the floor of 100, and 1000 gives the cap of 300.
        const float height = clamped(group.ctx().screen_rect().height() - 400, 100, 300);
        gui::ScrollArea::vertical()
            .id_salt("instrument_parts_scroll")
            .max_height(height)
            .show(group, [&](gui::Ui& list) {
                list.spacing_mut().item_spacing.y = kRowGap;
                for (std::size_t part = 0; part < shell.parts.size(); ++part) {
                    part_row(list, state, shell, part, map.parts, frame, requests);
                }
            });
    });
}

// Only a failed status has a reason to show; a missing status and the other kinds give nothing,
// and retry_line then draws nothing.
std::optional<std::string> failure_text(const std::optional<racks::PartPlayStatus>& status) {
    if (!status) {
        return std::nullopt;
    }
    if (const auto* failed = std::get_if<racks::play::Failed>(&*status)) {
        return failed->reason;
    }
    return std::nullopt;
}

void retry_line(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell,
                quova_app_shell::InstrumentRequests& requests) {
    const auto failure = failure_text(state.selected_status);
    if (!failure) {
        return;
    }
    const auto t = quova_app_support::ui_theme::active();
    ui.add(gui::Label(*failure).color(t.danger).wrap());
    // The key has to come first in this test: `||` evaluates it before the selection, so it is
    // drawn even when no part is selected. With the operands swapped it would vanish in that case.
    if (!key(ui, i18n::tr_in(i18n::active(), "Retry instrument"), true).clicked() || !state.selected_part) {
        return;
    }
    std::size_t part = *state.selected_part;
    // Members of a shared rack all retry through the rack's first member: with parts 2 and 5 in
    // the rack and part 5 selected, part 2 is requested. A rack without members keeps the selected
    // part, since front() needs at least one.
    if (const auto* rack = rack_of(shell, part); shared_rack(rack) && !rack->members.empty()) {
        part = rack->members.front().part_index;
    }
    requests.retry_part = part;
}

// A rack that has no component counts as VST3, so only a component of another kind disables the
// mapping key.
bool is_vst3_rack(const racks::InstrumentRack& rack) {
    return !rack.component ||
           std::holds_alternative<quova_audio::instrument_component::Vst3Component>(rack.component->variant());
}

// Describes the rack of the selected part: the names its plug-in reports, the labels the user gave
// its members, and the key that leads to the mapping. It draws nothing without a selection or for
// a part without a rack.
void identity_section(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell, const InstrumentsFrame& frame,
                      quova_app_shell::InstrumentRequests& requests) {
    if (!state.selected_part) {
        return;
    }
    const auto* rack = rack_of(shell, *state.selected_part);
    if (!rack) {
        return;
    }
    const auto lang = i18n::active();
    ui.add(gui::Label(i18n::tr_in(lang, "Instruments inside this plug-in")).strong());
    std::vector<std::string> names;
    // Names appear only when there is an identity, its status is Verified and that status has
    // rows. If one of these is missing, `names` stays empty and the text about labelling by hand
    // is shown instead.
    if (const auto* identity = quova_app_shell::part_instrument_identity(shell, *state.selected_part)) {
        if (const auto* verified = std::get_if<racks::identity_status::Verified>(&identity->status);
            verified && verified->rows) {
            names = instrument_mapping::exposed_names(*verified->rows);
        }
    }
    if (!names.empty()) {
        instrument_mapping::identity_panel(ui, names);
        ui.small(i18n::tr_in(lang,
                             "Names are reported by the plug-in. They do not identify MIDI channels; confirm each "
                             "channel in Instrument mapping."));
    } else {
        ui.small(i18n::tr_in(lang,
                             "No verified internal instrument names are exposed. Select the sound in the plug-in "
                             "editor, then label and map parts explicitly."));
    }
    for (const auto& member : rack->members) {
        if (!member.instrument_label) {
            continue;
        }
        // A rack member may refer to a part index beyond the current score; it is then listed
        // under a general word instead of reading past the end of the parts.
        const std::string part = member.part_index < shell.parts.size() ? shell.parts[member.part_index].name
                                                                        : std::string(i18n::tr_in(lang, "Part"));
        // Fixed channels are stored from 0 and shown from 1, so a stored 9 reads as channel 10.
        // Members with another kind of route are described as following the score's channel.
        const auto* fixed = std::get_if<racks::RackMidiRoute::Explicit>(&member.midi.value);
        const std::string channel = fixed ? i18n::tr_fmt_in(lang, "channel {}", {std::to_string(fixed->channel + 1)})
                                          : std::string(i18n::tr_in(lang, "score MIDI channel"));
        ui.small(i18n::tr_fmt_in(lang, "{} → {} · {} (user mapping)", {part, *member.instrument_label, channel}));
    }
    const bool vst3 = is_vst3_rack(*rack);
    auto mapping = key(ui, i18n::tr_in(lang, "Instrument mapping…"), vst3);
    if (!vst3) {
        mapping.on_hover_text_at_pointer(i18n::tr_in(lang,
                                                     "Explicit channel/output mapping currently supports VST3. "
                                                     "Audio Units keep their independent score-channel routing."));
    }
    if (!mapping.clicked()) {
        return;
    }
    // A rack that serves as a part's own instrument, without a bank, is edited in this dialog
    // through a draft. Other racks are shared by several parts or tied to a bank, so the request
    // asks for the banks view with this rack's id.
    if (quova_app_shell::is_dedicated_rack(*rack) && !rack->bank) {
        (void)state.rack_routing.begin_edit(quova_app_shell::rack_document_view(shell), rack->id, frame.catalog);
    } else {
        requests.open_banks = rack->id;
    }
}

// The list comes first because its rows set selected_part: the editor panel, the retry line and
// the identity section below then already follow a click made in this frame.
void parts_view(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell, const InstrumentsFrame& frame,
                quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.spacing_mut().item_spacing.y = 6;
    parts_group(ui, state, shell, frame, requests);
    native_editor_panel(ui, state.selected_part, shell, frame.catalog, requests);
    retry_line(ui, state, shell, requests);
    // Tests the enabled plug-ins and not the catalog, so the hint also appears when instruments
    // are known but none is enabled. During a scan it says that the search is still running.
    if (frame.enabled.empty()) {
        caption(ui, state.scanning ? i18n::tr_in(lang, "Scanning for instruments…")
                                   : i18n::tr_in(lang,
                                                 "No enabled plug-ins found. Rescan or enable installed "
                                                 "instruments in the plug-in manager."));
    }
    identity_section(ui, state, shell, frame, requests);
    field::etched_rule(ui, t);
    ui.horizontal([&](gui::Ui& row) {
        if (key(row, i18n::tr_in(lang, "Banks…"), true)
                .on_hover_text(
                    i18n::tr_in(lang, "One plug-in instance plays several parts, each on its own MIDI channel"))
                .clicked()) {
            requests.open_banks = racks::RackId{0};
        }
        caption(row,
                i18n::tr_in(lang, "Kontakt, Opus, HALion and ARIA Player can play several parts from one instance."));
    });
}

// Rescan only raises a flag for the caller and is disabled during a scan, so a second one cannot
// be asked for meanwhile. Done is left out while a rack draft is under way.
void footer(gui::Ui& ui, InstrumentsUi& state, bool busy) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    frames::footer_row(ui, t, [&](gui::Ui& row) {
        const auto label = state.scanning ? i18n::tr_in(lang, "Scanning…") : i18n::tr_in(lang, "Rescan");
        if (key(row, label, !state.scanning)
                .on_hover_text(i18n::tr_in(lang, "Scan installed instrument plug-ins again"))
                .clicked()) {
            state.rescan_requested = true;
        }
        if (busy) {
            return;
        }
        row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
            if (key(right, i18n::tr_in(lang, "Done"), true, kKeyWidth).clicked()) {
                state.open = false;
            }
        });
    });
}

// ---- modals

/// The body every confirmation modal shares; answers (confirmed, cancelled).
std::pair<bool, bool> confirmation_body(gui::Ui& ui, const Theme& t, std::string_view title, std::string_view body,
                                        std::string_view confirm, bool emphasis) {
    // Both stay false until a key is clicked, so (false, false) means that the question is still
    // open.
    bool confirmed = false;
    bool cancelled = false;
    const auto lang = i18n::active();
    surfaces::dialog_body(ui, t, [&](gui::Ui& inner) {
        inner.set_width(kModalWidth);
        inner.add(gui::Label(title).font(ui_font(14)).color(t.text));
        inner.add_space(8);
        inner.add(gui::Label(body).wrap());
        inner.add_space(12);
        // Right to left: the confirming key stands rightmost, Cancel to its left.
        frames::dialog_footer(inner, t, [&](gui::Ui& row) {
            row.spacing_mut().item_spacing.x = 10;
            // The confirming key is the primary one; a destructive change (deleting a bank) carries the danger
            // lamp instead.
            confirmed = field::action_key_ex(row, t, confirm,
                                             emphasis ? field::KeyTone::Danger : field::KeyTone::Primary, kKeyWidth)
                            .clicked();
            cancelled =
                field::action_key_ex(row, t, i18n::tr_in(lang, "Cancel"), field::KeyTone::Plain, kKeyWidth).clicked();
        });
    });
    return {confirmed, cancelled};
}

// Needs state.wiring_confirm to hold a value, which instruments_dialog_window tests before the
// call. A confirmation with nothing pending is dropped without being shown.
void wiring_confirmation_modal(gui::Context& ctx, InstrumentsUi& state, const ShellState& shell,
                               const InstrumentsFrame& frame, quova_app_shell::InstrumentRequests& requests) {
    auto& confirm = *state.wiring_confirm;
    if (!confirm.pending) {
        state.wiring_confirm.reset();
        return;
    }
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    std::optional<std::string> instrument;
    // The question names an instrument only when the wiring change is followed by an assignment.
    if (confirm.pending->then_assign) {
        instrument = current_label(lang, confirm.pending->then_assign, frame.catalog, std::nullopt);
    }
    const auto text = wiring::wiring_confirmation_text(lang, *confirm.pending, instrument);
    std::pair<bool, bool> answer;
    const auto shown = gui::Modal(gui::Id::of("wiring_confirmation"))
                           .frame(frames::dialog_frame(t))
                           .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
                           .show(ctx, [&](gui::Ui& ui) {
                               answer = confirmation_body(ui, t, text.title, text.body, text.button, text.emphasis);
                           });
    if (answer.first) {
        // The revisions are read at the moment of the click and handed to confirm(), so that an
        // answer to a question about an earlier state of the parts can be turned down. No request
        // is then made, and the notice asks the user to choose again.
        const auto view = quova_app_shell::rack_document_view(shell);
        if (auto request = confirm.confirm(view.routing_revision, view.projection_revision)) {
            quova_app_shell::request_confirmed_wiring(requests, shell, std::move(*request));
        } else {
            requests.notice =
                std::string(i18n::tr_in(lang, "The parts changed since this was chosen; pick the wiring again."));
        }
        // `confirm` refers to the value inside this optional, so nothing may use it after the
        // reset.
        state.wiring_confirm.reset();
    } else if (answer.second || shown.should_close) {
        // Closing the modal in another way than by its keys counts as Cancel.
        confirm.cancel();
        state.wiring_confirm.reset();
    }
}

// Asks about the change waiting in the rack draft. The draft stays in state.rack_routing while the
// question is open, and only a confirmed one is moved into the requests.
void rack_confirmation_modal(gui::Context& ctx, InstrumentsUi& state, std::span<const std::string> names,
                             quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    const std::string question = rack_confirmation_question(lang, state.rack_routing, names);
    std::pair<bool, bool> answer;
    const auto shown = gui::Modal(gui::Id::of("rack_routing_confirmation"))
                           .frame(frames::dialog_frame(t))
                           .backdrop_color(gui::Color::black_alpha(kBackdropAlpha))
                           .show(ctx, [&](gui::Ui& ui) {
                               answer = confirmation_body(ui, t, i18n::tr_in(lang, "Confirm rack change"), question,
                                                          i18n::tr_in(lang, "Confirm"), false);
                           });
    if (answer.first) {
        // Both layers of the result must hold a value before an apply is requested; otherwise the
        // click on Confirm requests nothing.
        if (auto confirmed = state.rack_routing.confirm(); confirmed && *confirmed) {
            requests.rack_apply = std::move(**confirmed);
        }
    } else if (answer.second || shown.should_close) {
        state.rack_routing.cancel_confirmation();
    }
}

// `busy` is fixed before the body runs, so the layout cannot switch halfway through a frame: a
// draft begun by the mapping key gets its panel in the next frame.
void window_body(gui::Ui& ui, InstrumentsUi& state, const ShellState& shell, const InstrumentsFrame& frame,
                 std::span<const std::string> names, bool busy, quova_app_shell::InstrumentRequests& requests) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    surfaces::dialog_body(ui, t, [&](gui::Ui& body) {
        body.set_width(busy ? kBusyWidth : kIdleWidth);
        bool closed = false;
        // The close callback is empty because the click is reported through `closed`.
        frames::header_row(body, t, i18n::tr_in(lang, "Instruments"),
                           i18n::tr_in(lang, "Choose the instrument that plays each part"), frames::CloseAction{[] {}},
                           closed);
        if (closed) {
            // Clears only the open flag; a rack draft under way is left as it is.
            state.open = false;
        }
        field::etched_rule(body, t);
        if (state.rack_routing.notice) {
            body.label(wiring::rack_notice_text(lang, *state.rack_routing.notice));
            body.add_space(8);
        }
        if (busy) {
            // Keeps 260 points of the screen for the header, the actions and the footer: a height
            // of 600 leaves 340, limited to between 120 and 450.
            const float height = clamped(body.ctx().screen_rect().height() - 260, 120, 450);
            gui::ScrollArea::vertical()
                .id_salt("rack_routing_scroll")
                .max_height(height)
                .show(body, [&](gui::Ui& area) { rack_routing_panel(area, state, shell, frame.catalog, names); });
            // Tested again because `busy` also holds while a confirmation or an apply is pending
            // without a request, and because the panel just drawn may have ended the draft.
            if (state.rack_routing.request) {
                field::etched_rule(body, t);
                rack_editor_actions(body, state, shell, frame.catalog, requests);
            }
        } else {
            parts_view(body, state, shell, frame, requests);
        }
        footer(body, state, busy);
    });
}

/// One part on one channel and bus, for the screenshot scenes.
void seed_member(InstrumentsUi& state, std::size_t part) {
    (void)state.rack_routing.apply_edit(racks::edit::SetMemberRoute{part, 0, std::uint8_t(part), std::uint32_t(part)});
}

}  // namespace

bool open_picker_for_screenshot() {
    // Both variables must be set, to whatever value. They are read at the first call and
    // remembered, so a later change of the environment has no effect.
    static const bool open = std::getenv("QUOVA_SCREENSHOT") && std::getenv("QUOVA_SCREENSHOT_INSTRUMENT_PICKER");
    return open;
}

// The window starts open when QUOVA_OPEN_INSTRUMENTS is set, or in a screenshot run whose rack
// scene is exactly "dialog". `scene` is tested before the comparison because a string_view must
// not be built from a null pointer.
InstrumentsUi InstrumentsUi::create() {
    InstrumentsUi ui;
    const char* scene = std::getenv("QUOVA_SCREENSHOT_RACK_SCENE");
    ui.open = std::getenv("QUOVA_OPEN_INSTRUMENTS") ||
              (std::getenv("QUOVA_SCREENSHOT") && scene && std::string_view(scene) == "dialog");
    return ui;
}

// Starts a draft on the catalog's first instrument with up to three parts, each on the channel and
// bus of its own index, and puts a return on the next bus. With two parts the members take buses 0
// and 1 and the return takes bus 2, so n + 1 = 3 buses are given channel counts.
void InstrumentsUi::seed_rack_screenshot(const ShellState& shell, const std::vector<InstrumentInfo>& catalog) {
    if (catalog.empty()) {
        return;
    }
    open = true;
    rack_routing.begin_create(quova_app_shell::rack_document_view(shell), catalog.front());
    const std::size_t n = std::min<std::size_t>(shell.parts.size(), 3);
    for (std::size_t k = 0; k < n; ++k) {
        seed_member(*this, k);
    }
    (void)rack_routing.apply_edit(racks::edit::AddReturn{"Room return", std::uint32_t(n)});
    if (rack_routing.request) {
        rack_routing.request->runtime.bus_channels = std::vector<std::size_t>(n + 1, kRackScreenshotBusChannels);
    }
}

// Unlike seed_rack_screenshot, takes the number of parts from the outputs the instrument declares,
// adds no return and leaves the draft's bus channel counts alone.
void InstrumentsUi::seed_rack_screenshot_for_catalog(const ShellState& shell,
                                                     const std::vector<InstrumentInfo>& catalog) {
    if (catalog.empty()) {
        return;
    }
    open = true;
    rack_routing.begin_create(quova_app_shell::rack_document_view(shell), catalog.front());
    const std::size_t buses = catalog.front().capabilities.audio_outputs.size();
    // An instrument that declares no outputs counts as having one, and the score and the limit of
    // 16 cap the rest: 8 outputs and 5 parts seed 5 members, and a score without parts seeds none.
    const std::size_t m = std::min({std::max<std::size_t>(buses, 1), shell.parts.size(), std::size_t{16}});
    for (std::size_t k = 0; k < m; ++k) {
        seed_member(*this, k);
    }
}

void instruments_dialog_window(gui::Context& ctx, InstrumentsUi& state, const ShellState& shell,
                               const InstrumentsFrame& frame, quova_app_shell::InstrumentRequests& requests) {
    // The exchange empties the slot while reading it, so the assignment is requested once. It
    // stands before the open test so that it also goes out when the window is closed. A direct
    // pick later in this frame writes the same field and replaces it.
    if (auto released = std::exchange(state.rack_routing.released_assignment, std::nullopt)) {
        requests.part_instrument = {released->part_index, std::move(released->instrument)};
    }
    // Also stands before the open test, so a wiring question is shown without the window.
    if (state.wiring_confirm) {
        wiring_confirmation_modal(ctx, state, shell, frame, requests);
    }
    if (!state.open) {
        return;
    }
    std::vector<std::string> names;
    names.reserve(shell.parts.size());
    for (const auto& row : shell.parts) {
        names.push_back(row.name);
    }
    const auto& routing = state.rack_routing;
    // A snapshot for the whole frame: one of the three stages of a rack change is enough to give
    // the window its routing layout.
    const bool busy = routing.request || routing.confirmation || routing.awaiting_apply;
    // Cleared before drawing, so that no rectangle from an earlier frame remains if the window is
    // not laid out.
    state.dialog_rect = DialogRect{};
    const auto t = quova_app_support::ui_theme::active();
    // The window hangs 12 percent of the screen height below the top edge, within 40 to 140
    // points: 800 gives 96, while 1200 would give 144 and is held at 140.
    const float drop = clamped(ctx.screen_rect().height() * 0.12f, 40, 140);
    const auto shown =
        gui::Window(std::string(i18n::tr_in(i18n::active(), "Instruments")))
            .id(gui::Id::of("instruments_dialog"))
            .title_bar(false)
            .frame(frames::dialog_frame(t))
            .anchor(gui::Align2::CenterTop, {0, drop})
            .show(ctx, [&](gui::Ui& ui) { window_body(ui, state, shell, frame, names, busy, requests); });
    if (shown) {
        state.dialog_rect = DialogRect{DialogRect::Kind::LaidOut, shown->response.rect};
    }
    // Both are tested after the body has run, since it can close the window or raise the question;
    // a question raised in this frame is shown at once, and one behind a window just closed is
    // not.
    if (state.open && state.rack_routing.confirmation) {
        rack_confirmation_modal(ctx, state, names, requests);
    }
}

}  // namespace quova_app_views_instruments
