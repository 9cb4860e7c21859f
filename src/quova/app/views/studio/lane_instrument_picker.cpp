/*
 * Draws the menu that chooses how a lane's part sounds: its details, its sound source, its General
 * MIDI program and channel, and the plug-in scan. The rows drawn here change nothing themselves; a
 * click writes a request into the NativeShellAction passed in and closes the menu.
 * lane_instrument_picker checks that there is a lane and then calls the row functions from top to
 * bottom, so these may use the lane without checking it again. Program and channel edits are held
 * back while the transport plays or a source edit is pending, whereas the sound source stays open
 * to change.
 */
#include "quova/app/views/studio/lane_instrument_picker.h"

#include <fmt/format.h>

#include "gui/scroll_area.h"
#include "quova/app/presets/rack_preset_text.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/banks/bank_menu.h"
#include "quova/app/views/instrument_menu/instrument_menu.h"
#include "quova/app/views/instruments/route_labels.h"
#include "quova/app/views/instruments/score_channel_menu.h"
#include "quova/app/views/instruments/sound_details.h"
#include "quova/app/views/instruments/sound_identity.h"
#include "quova/app/views/menu_rows.h"
#include "quova/app/views/studio/part_rules.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/source/general_midi_names.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"

namespace quova_app_views_studio {
namespace {

namespace i18n = quova_app_support::i18n;
namespace menu = quova_ui::menu;
namespace play = quova_app_racks::play;
namespace identity = quova_app_views_instruments::track_sound_identity;
namespace bank_menu = quova_app_views_banks::bank_menu;

constexpr float kMinWidth = 230;
constexpr float kMaxHeight = 320;
constexpr float kProgramListHeight = 300;
constexpr float kInstrumentRowsWidth = 340;
constexpr float kNoteIndent = 28;
constexpr float kNoteWidth = 260;
constexpr float kNoteSize = 11;
// MIDI program numbers run from 0 to 127, so the count fits the byte that program_rows loops with.
constexpr std::uint8_t kPrograms = 128;
constexpr std::string_view kProgramNote =
    "This changes the score's GM program. The assigned plug-in remains active; select Default to hear General MIDI.";

// Returns an owned string, so callers can append to the translation, as the presets row does.
std::string tr(std::string_view text) {
    return std::string(i18n::tr(text));
}

// Gives a reference into the shell's list, good for as long as that list is unchanged. A part past
// the end gives a shared empty value, so callers see "no instrument" for it. The list pointer
// itself must be non-null.
const std::optional<quova_app_racks::PartInstrument>& instrument_of(const quova_app_shell::ShellState& shell,
                                                                    std::size_t part) {
    static const std::optional<quova_app_racks::PartInstrument> none;
    const auto& list = *shell.part_instruments;
    return part < list.size() ? list[part] : none;
}

// True while the source panel holds an edited text. The picker uses it to grey out the score
// edits, and program_rows checks it again on a click.
bool source_edit_pending(const quova_app_shell::ShellState& shell) {
    return shell.source_panel.status == quova_app_shell::SourceStatus::Edited;
}

void own_sound_rows(gui::Ui& ui, const quova_app_shell::ShellState& shell, const LanePickerInputs& in,
                    quova_app_shell::NativeShellAction& out, const quova_ui::theme::Theme& theme) {
    // Presets belong to an assigned instrument, so a part on General MIDI has no such row.
    if (instrument_of(shell, in.part)) {
        std::string label = tr("Presets…");
        // When a preset is known, its status follows the label after a dot, including whether it
        // has been modified.
        if (const auto preset = quova_app_shell::part_rack_preset(shell, in.part)) {
            label += " · " + quova_app_presets::preset_status_label(i18n::active(), preset->preset, preset->modified);
        }
        if (menu::item(ui, theme, label).clicked()) {
            out.open_preset_browser = in.part;
            ui.close_menu();
        }
    }
    if (in.status) {
        // The status is a variant; of its states, only a failure gets a row here, and clicking it
        // asks for the part's voice to be started again.
        if (const auto* failed = std::get_if<play::Failed>(&*in.status)) {
            // A long failure is cut with an ellipsis at the menu's edge; the whole of it is the row's tooltip.
            auto retry = menu::MenuRow(i18n::tr_fmt("Retry — {}", {failed->reason})).with_theme(theme);
            retry.shrink = true;
            if (retry.ui(ui).on_hover_text(failed->reason).clicked()) {
                out.retry_voice_part = in.part;
                ui.close_menu();
            }
        }
    }
}

// A missing catalogue reads as an empty one, so the functions that need a list can take a
// reference without a null test. The fallback is static because a reference to it is returned.
const std::vector<quova_app_catalog::InstrumentInfo>& catalog_of(const LanePickerInputs& in) {
    static const std::vector<quova_app_catalog::InstrumentInfo> none;
    return in.catalog ? *in.catalog : none;
}

/// A part in a bank or shared rack leaves it and then gets the instrument; one playing on its own gets it now.
void assign_sound(const quova_app_shell::ShellState& shell, const LanePickerInputs& in,
                  std::optional<quova_app_racks::PartInstrument> instrument, quova_app_shell::NativeShellAction& out) {
    // The instrument is passed without a move because it is still needed when this returns false;
    // the direct assignment then takes it over. An empty instrument means General MIDI.
    if (!bank_menu::leave_bank_then(shell, catalog_of(in), in.part, instrument, out.instruments)) {
        out.plugin_assignment = std::pair{in.part, std::move(instrument)};
    }
}

// Builds the details in two steps: the sound's identity comes from the part, the lane's label and
// the catalogue, and the route is looked up in labels cached in the gui context. The two are
// joined when the submenu draws.
void sound_details_row(gui::Ui& ui, gui::Context& ctx, const quova_app_shell::ShellState& shell,
                       const LanePickerInputs& in) {
    const std::string program = chip_label(*in.lane);
    const auto sound = identity::for_part(shell, in.part, program, catalog_of(in), in.editor_open);
    const auto labels = identity::cached_route_labels(ctx, shell, catalog_of(in));
    const auto route = identity::route_at(*labels, ctx, in.part, in.lane->instrument_label).first;
    quova_app_views::menu_rows::submenu(ui, tr("Sound details"), [&](gui::Ui& sub) {
        menu::tighten(sub);
        identity::details_ui(sub, identity::with_route(sound, route));
    });
}

void sound_source_rows(gui::Ui& ui, const quova_app_shell::ShellState& shell, const LanePickerInputs& in,
                       quova_app_shell::NativeShellAction& out, const quova_ui::theme::Theme& theme) {
    const auto& instrument = instrument_of(shell, in.part);
    menu::separator(ui, theme);
    menu::heading(ui, theme, tr("Sound source"));
    auto general_midi =
        menu::MenuRow(quova_app_wiring::general_midi_label(i18n::active(), chip_label(*in.lane))).with_theme(theme);
    general_midi.radio = true;
    // Marked whenever the part has no instrument of its own in the shell's list.
    general_midi.check_state = !instrument.has_value();
    if (general_midi.ui(ui).clicked()) {
        // An empty instrument stands for General MIDI, and it goes through assign_sound like any
        // other choice, so a part in a bank leaves the bank first.
        assign_sound(shell, in, std::nullopt, out);
        ui.close_menu();
    }
    menu::separator(ui, theme);
    // Static so that both sides of the choice below are lasting objects and no preferences need
    // copying.
    static const quova_app_catalog::PluginPreferences kDefaultPreferences{};
    // Without an assignable list the bank model falls back to the whole catalogue, whereas the
    // dedicated list below treats the same case as empty.
    const auto model = bank_menu::model(shell, in.part, in.assignable ? *in.assignable : catalog_of(in), catalog_of(in),
                                        in.preferences ? *in.preferences : kDefaultPreferences);
    bank_menu::banks_section_ui(ui, shell, model, catalog_of(in), out.instruments, in.bank_hold);
    menu::separator(ui, theme);
    menu::heading(ui, theme, tr("Dedicated instruments"));
    // A null list and an empty one are handled alike: a note says whether a scan is running, found
    // nothing or has not been made. The return ends this section; the caller still draws the rows
    // after it.
    if (!in.assignable || in.assignable->empty()) {
        menu::note(ui, theme, no_instruments_note(in.scan_running, in.scanned));
        return;
    }
    // Only a part playing on its own has a dedicated instrument to mark.
    const std::optional<quova_app_racks::PartInstrument> current =
        sound_choosable_here(shell, in.part) ? instrument : std::nullopt;
    // The search field's id includes the part number, so one part's search state is not shared
    // with another's. The width is the space available, up to 340.
    const quova_app_views_instrument_menu::InstrumentMenuInputs rows{
        ui.id().with(std::string_view("track_instrument_search")).with(std::uint64_t(in.part)), *in.assignable, current,
        in.preferred, std::min(ui.available_width(), kInstrumentRowsWidth)};
    ui.scope([&](gui::Ui& child) {
        child.set_max_width(rows.width);
        menu::tighten(child);
        // Empty on frames where no instrument was picked. A pick takes the same path as the
        // General MIDI row above.
        if (auto chosen = quova_app_views_instrument_menu::instrument_rows(child, rows)) {
            assign_sound(shell, in, std::move(chosen), out);
            ui.close_menu();
        }
    });
}

void program_rows(gui::Ui& sub, const quova_app_shell::ShellState& shell, const LanePickerInputs& in,
                  quova_app_shell::NativeShellAction& out, const quova_ui::theme::Theme& theme) {
    menu::tighten(sub);
    // Shown for parts with a plug-in, where a new program changes the score but not what is heard.
    if (instrument_of(shell, in.part)) {
        sub.horizontal([&](gui::Ui& row) {
            row.add_space(kNoteIndent);
            const auto& pal = quova_app_support::theme::active_palette();
            auto job = gui::LayoutJob::single_section(
                std::string(kProgramNote),
                gui::TextFormat::simple(quova_ui::fonts::ui_font(kNoteSize), gui::Color::hex(pal.text_muted)));
            job.wrap = gui::TextWrapping::wrap_at(kNoteWidth);
            row.label_job(std::move(job));
        });
    }
    gui::ScrollArea::vertical().max_height(kProgramListHeight).show(sub, [&](gui::Ui& list) {
        // Programs are numbered from 0, both on screen and in the request.
        for (std::uint8_t program = 0; program < kPrograms; ++program) {
            auto row = menu::MenuRow(program_row_text(program)).with_theme(theme);
            // The lane carries a program name and not a number, so the mark is found by comparing
            // names. Without a label, or with one that matches no program name, no row is marked.
            row.check_state = in.lane->instrument_label &&
                              *in.lane->instrument_label == quova_source::general_midi::program_name(program);
            if (row.ui(list).clicked()) {
                // Repeats the condition that disables the submenu's group, so a click that arrives
                // while playback runs or an edit is pending closes the menu without recording a
                // program change.
                if (shell.transport != quova_app_shell::Transport::Playing && !source_edit_pending(shell)) {
                    // Addressed by the lane's key, unlike the instrument assignment, which goes by
                    // part index.
                    out.gm_program_edit = std::pair{in.lane->key, program};
                }
                list.close_menu();
            }
        }
    });
}

void plugin_rows(gui::Ui& ui, const LanePickerInputs& in, quova_app_shell::NativeShellAction& out,
                 const quova_ui::theme::Theme& theme) {
    menu::separator(ui, theme);
    menu::heading(ui, theme, tr("Plug-ins"));
    if (menu::item(ui, theme, tr("Manage instrument plug-ins…")).clicked()) {
        // Keeps a value already requested in this action and fills in 0 when there is none.
        out.open_plugin_settings = out.open_plugin_settings.value_or(0);
        ui.close_menu();
    }
    auto scan = menu::MenuRow(scan_row_text(in.scan_running, in.scanned)).with_theme(theme);
    // Disabled during a scan, and the click is tested against the same flag, so this row does not
    // ask for a second scan while one runs.
    scan.enabled = !in.scan_running;
    if (scan.ui(ui).clicked() && !in.scan_running) {
        out.rescan_plugins = true;
        ui.close_menu();
    }
}

}  // namespace

// The lane's own label, or the translated "Default". It also names the General MIDI row and feeds
// the sound details, so the three agree.
std::string chip_label(const LaneTextures& lane) {
    return lane.instrument_label ? *lane.instrument_label : tr("Default");
}

// The number is right-aligned to three places so the names line up: 0 is padded with two spaces,
// 40 with one and 127 with none.
std::string program_row_text(std::uint8_t program) {
    return fmt::format("{:>3}  {}", program, quova_source::general_midi::program_name(program));
}

// A running scan takes precedence over whether one was finished before; after that, an earlier
// scan turns "Scan" into "Rescan".
std::string scan_row_text(bool scan_running, bool scanned) {
    if (scan_running) {
        return tr("Scanning…");
    }
    return scanned ? tr("Rescan instrument plug-ins…") : tr("Scan for instrument plug-ins…");
}

// Tests in the same order as scan_row_text, so the note and the scan row describe the same state.
// "Not found" is said only once a scan has been made.
std::string no_instruments_note(bool scan_running, bool scanned) {
    if (scan_running) {
        return tr("Scanning instrument plug-ins…");
    }
    return scanned ? tr("No instrument plug-ins found") : tr("Instrument plug-ins have not been scanned");
}

// True for a part in no rack, and for one whose rack has the dedicated shape. For other racks
// sound_source_rows marks no dedicated instrument, though choosing one still works through
// assign_sound.
bool sound_choosable_here(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto* rack = first_rack_of(shell, part);
    return !rack || rack->has_dedicated_shape();
}

void lane_instrument_picker(gui::Ui& ui, quova_app_shell::ShellState& shell, const LanePickerInputs& in,
                            quova_app_shell::NativeShellAction& out) {
    // Nothing is drawn without a lane. This test guards the row functions below, which dereference
    // the lane directly.
    if (!in.lane) {
        return;
    }
    const auto theme = quova_app_support::ui_theme::active();
    ui.set_min_width(kMinWidth);
    // Content taller than 320 scrolls; the program list scrolls separately inside its own submenu.
    gui::ScrollArea::vertical().max_height(kMaxHeight).show(ui, [&](gui::Ui& body) {
        menu::tighten(body);
        sound_details_row(body, body.ctx(), shell, in);
        if (in.owns_sound) {
            own_sound_rows(body, shell, in, out, theme);
        }
        sound_source_rows(body, shell, in, out, theme);
        menu::separator(body, theme);
        // The scope limits the disabling to these two submenus; without it the plug-in rows that
        // follow would be greyed out during playback as well.
        body.scope([&](gui::Ui& group) {
            group.set_enabled(shell.transport != quova_app_shell::Transport::Playing && !source_edit_pending(shell));
            quova_app_views::menu_rows::submenu(group, tr("General MIDI program"),
                                                [&](gui::Ui& sub) { program_rows(sub, shell, in, out, theme); });
            quova_app_views::menu_rows::submenu(group, tr("MIDI channel"), [&](gui::Ui& sub) {
                menu::tighten(sub);
                // Gets the shell itself and the action, along with both the part index and the
                // lane's key.
                quova_app_views_instruments::score_channel_menu::ui(sub, shell, in.part, in.lane->key, out);
            });
        });
        // Drawn outside the disabled group, so plug-ins can be managed and scanned while the score
        // plays.
        plugin_rows(body, in, out, theme);
    });
}

}  // namespace quova_app_views_studio
