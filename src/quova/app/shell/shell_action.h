// The requests panes make during a frame; the application applies them after the frame's pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quova/app/assistant/requests.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/settings/audio_settings_file.h"
#include "quova/app/shell/effect_action.h"
#include "quova/app/shell/export_request.h"
#include "quova/app/shell/file_command.h"
#include "quova/app/shell/instrument_requests.h"
#include "quova/app/shell/panes.h"
#include "quova/app/shell/settings_page.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/support/i18n.h"
#include "quova/llm/config/config.h"

namespace quova_app_shell {

/// Which list the Plug-ins page brings into view when another pane opens it, as `open_plugin_settings` holds it.
enum class PluginSettingsView : std::uint8_t { Instruments = 0, Effects = 1 };

/// A command of a text field's context menu, carried out by the application in the next frame.
enum class EditCommand : std::uint8_t { Cut, Copy, Paste };

/// A return strip's mix as edited in a frame, for the shell and then the audio side.
struct RackReturnMixEdit {
    std::uint64_t rack = 0;
    std::uint32_t return_id = 0;
    float gain = 1;
    float pan = 0;
    bool mute = false;
    bool solo = false;
    bool operator==(const RackReturnMixEdit&) const = default;
};

struct NativeShellAction {
    std::optional<panels::PaneKind> panel_toggle;
    /// A pane and whether to collapse (true) or expand (false) it.
    std::optional<std::pair<panels::PaneKind, bool>> panel_collapse;
    std::optional<panels::PanelZone> zone_toggle;
    bool toggle_vovidar_detached = false;
    bool save_score_view = false;
    /// The unsaved-changes guard's choice: 255 none, 0 Save, 1 Don't Save, 2 Cancel.
    std::uint8_t guard_choice = 255;
    bool editor_error_dismissed = false;
    /// A settings page asked for: by the settings window's page rail, or by a pane that wants one shown.
    std::optional<SettingsPage> open_settings_page;
    /// Show the settings window again on the page last opened.
    bool reopen_settings = false;
    /// The General page's choices made in this frame.
    std::optional<std::size_t> set_palette;
    std::optional<quova_app_support::i18n::Lang> set_language;
    std::optional<bool> set_reduced_motion;
    std::optional<bool> set_show_diagnostics;
    /// The Plug-ins page's scan keys besides a rescan: stop the running scan, skip and quarantine the bundle
    /// being probed.
    bool stop_scan = false;
    bool skip_scanned_plugin = false;
    /// Plug-in classes switched on (true) or off in the pickers, in the order the rows were toggled.
    std::vector<std::pair<quova_app_catalog::PluginClassKey, bool>> plugin_enabled;
    /// Classes the user treats as a bank (true) or no longer does.
    std::vector<std::pair<quova_app_catalog::PluginClassKey, bool>> bank_overrides;
    std::optional<quova_app_catalog::PreferredInstrumentFormat> preferred_format;
    /// Bundles taken out of quarantine, probed again by the next scan.
    std::vector<std::filesystem::path> unquarantine_paths;
    /// The Audio page's Apply: the output to change to.
    std::optional<quova_app_settings::PersistedOutputSelection> audio_output_request;
    /// A File command from a pane; New, Open and Open path wait behind the unsaved-changes prompt.
    std::optional<FileCommand> file_command;
    /// A menu command chosen in the toolkit's menu bar, by its id.
    std::optional<std::string> menu_command;
    /// Compile the edited ABC text.
    bool apply_source_requested = false;
    std::optional<EditCommand> edit_command;
    std::optional<HistoryRestoreRequest> restore_history;
    std::optional<HistoryCopyRequest> copy_history_text;
    /// A lane ("P1", ...) and the General MIDI program (0-based) to write into the ABC source.
    std::optional<std::pair<std::string, std::uint8_t>> gm_program_edit;
    /// A lane and the score MIDI channel (1 to 16) to write into the ABC source.
    std::optional<std::pair<std::string, std::uint8_t>> midi_channel_edit;
    /// Where the seek bar asks playback to go, as a fraction of the score.
    std::optional<float> seek_fraction;
    /// Silence every sounding note (the Stop button).
    bool all_notes_off = false;
    // ---- a part's plug-in, editor and freeze, asked for by its row, strip or menus
    std::optional<std::size_t> open_editor;
    /// Also resets an editor helper that is stuck opening.
    std::optional<std::size_t> close_editor;
    std::optional<std::size_t> open_preset_browser;
    /// A part and the instrument it should play through; none for the score's own General MIDI sound.
    std::optional<std::pair<std::size_t, std::optional<quova_app_racks::PartInstrument>>> plugin_assignment;
    /// Open the settings window on the Plug-ins page, at a sub-view (a `PluginSettingsView`).
    std::optional<std::uint8_t> open_plugin_settings;
    bool rescan_plugins = false;
    /// The Export dialog's Export key was pressed.
    std::optional<ExportRequest> export_request;
    /// Freeze buttons: freeze, unfreeze or retry the live voice of a part; cancel the running freeze; Freeze All.
    std::optional<std::size_t> freeze_part;
    std::optional<std::size_t> unfreeze_part;
    std::optional<std::size_t> retry_voice_part;
    bool cancel_freeze = false;
    bool freeze_all = false;
    /// The Effects window's change of a chain; a later request of the frame replaces an earlier one.
    std::optional<EffectAction> effect_action;
    /// The last return strip whose mix changed in the frame.
    std::optional<RackReturnMixEdit> rack_return_mix;
    /// The assistant pane's and its settings page's requests.
    quova_app_assistant::AssistantRequests vovidar;
    /// Instruments, rack routing and bank wiring asked for by the Instruments dialog and the Banks window.
    InstrumentRequests instruments;
};

}  // namespace quova_app_shell
