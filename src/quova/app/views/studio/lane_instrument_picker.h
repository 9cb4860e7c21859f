// The body of a studio lane's sound chip popup: the sound's details, where the part's sound comes from (the
// score's own General MIDI sound, a bank or a dedicated instrument plug-in), its presets, a retry of a failed
// voice, the score's General MIDI program and MIDI channel of the lane, and plug-in management and scanning.
// Every choice is a request in the frame's record; a part leaving its bank goes through the bank's wiring.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/banks/bank_menu.h"
#include "quova/app/views/studio/lane_view.h"

namespace quova_app_views_studio {

struct LanePickerInputs {
    std::size_t part = 0;
    const LaneTextures* lane = nullptr;
    bool owns_sound = false;
    std::optional<quova_app_racks::PartPlayStatus> status;
    /// The instruments offered under "Dedicated instruments".
    const std::vector<quova_app_catalog::InstrumentInfo>* assignable = nullptr;
    /// Every instrument the catalog knows, for the sound's identity and the banks.
    const std::vector<quova_app_catalog::InstrumentInfo>* catalog = nullptr;
    /// None stands for the default preferences.
    const quova_app_catalog::PluginPreferences* preferences = nullptr;
    bool editor_open = false;
    quova_app_catalog::PreferredInstrumentFormat preferred = quova_app_catalog::PreferredInstrumentFormat::Vst3;
    bool scan_running = false;
    bool scanned = false;
    /// The bank submenu a scripted screenshot holds open in this picker, if any.
    quova_app_views_banks::bank_menu::AutoOpen bank_hold = quova_app_views_banks::bank_menu::AutoOpen::None;
};

/// The chip's label: the lane's General MIDI program name, or "Default".
[[nodiscard]] std::string chip_label(const LaneTextures& lane);

/// A General MIDI program row: the number right-aligned in three places, two spaces and the program's name.
[[nodiscard]] std::string program_row_text(std::uint8_t program);

/// The text of the scan row.
[[nodiscard]] std::string scan_row_text(bool scan_running, bool scanned);
/// The note shown when no instrument can be assigned.
[[nodiscard]] std::string no_instruments_note(bool scan_running, bool scanned);

/// Whether the part plays on its own: in no rack or in its own dedicated one.
[[nodiscard]] bool sound_choosable_here(const quova_app_shell::ShellState& shell, std::size_t part);

void lane_instrument_picker(gui::Ui& ui, quova_app_shell::ShellState& shell, const LanePickerInputs& in,
                            quova_app_shell::NativeShellAction& out);

}  // namespace quova_app_views_studio
