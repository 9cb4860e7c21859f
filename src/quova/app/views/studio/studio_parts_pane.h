// The studio timeline's rail: one row per part beside its engraved lane, with the part's name, its sound
// source, its plug-in editor key, a level meter, mute, solo and freeze keys, a context menu and a resize grip.
// Before lanes are engraved the rows follow the shell's part rows. View state goes into the shell; every
// document request goes into the frame's action record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "gui/ui.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"
#include "quova/app/views/studio/lane_view.h"

namespace quova_app_views_studio {

/// Height of the rail's header strip; the studio canvas's ruler has the same, so rows line up with lanes.
inline constexpr float kRailHeaderHeight = 38;

/// What the application knows of parts' plug-ins and voices this frame.
struct RailContext {
    std::optional<std::size_t> editor_open_part;
    std::optional<std::size_t> editor_opening_part;
    std::span<const quova_app_catalog::InstrumentInfo> instruments;
    /// The instruments a lane's picker offers as dedicated instruments.
    const std::vector<quova_app_catalog::InstrumentInfo>* assignable = nullptr;
    quova_app_catalog::PreferredInstrumentFormat preferred = quova_app_catalog::PreferredInstrumentFormat::Vst3;
    /// The plug-in preferences the banks section plans with; none stands for the defaults.
    const quova_app_catalog::PluginPreferences* preferences = nullptr;
    bool scan_running = false;
    bool scanned = false;
    const quova_app_racks::PartStatusBoard* board = nullptr;
    std::uint32_t live_voices = 0;
    std::uint32_t live_capacity = 0;
    bool export_running = false;
    /// The rack whose freeze render runs now.
    std::optional<quova_app_racks::RackId> running_rack_freeze;
};

void studio_parts_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                          const LaneViewState* lanes, quova_app_shell::NativeShellAction& out,
                          const RailContext& context);

/// The first line of a lane's label, without its line feed or a carriage return before it.
[[nodiscard]] std::string_view first_label_line(std::string_view label);

/// The editor key's state for a part: open, being opened, or closed.
enum class EditorKeyState : std::uint8_t { Closed = 0, Open = 1, Opening = 2 };
[[nodiscard]] EditorKeyState editor_key_state(const RailContext& context, std::size_t part);

/// Heights of a part row's staff lanes: as the projection gives them, or scaled to a stored row height with
/// each staff at least 36 points.
[[nodiscard]] std::vector<float> staff_lane_heights(const quova_app_shell::ShellState& shell,
                                                    const quova_app_shell::PartRow& row);

}  // namespace quova_app_views_studio
