// The mixer pane: the console of the open document, one strip per part, one per rack return and the master strip,
// side by side in a scroll area. It keeps nothing between frames: it reads the shell, the audio view and the
// freeze view each frame, writes part levels straight to the shell and the audio side, and leaves every other
// request in the frame's shell action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/ui.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/catalog/plugin_preferences.h"
#include "quova/app/racks/part_status.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/shell_action.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_mixer {

/// How far a running Freeze All has come: whole parts, and the blocks of the part being rendered.
struct FreezeAllProgress {
    std::size_t parts_done = 0;
    std::size_t parts_total = 0;
    std::uint32_t current_done = 0;
    std::uint32_t current_total = 0;
};

/// What the freeze controls of the mixer read.
struct MixerFreezeView {
    /// One status per part; a part beyond the list is ready.
    std::vector<quova_app_racks::PartPlayStatus> part_status;
    /// The part whose plug-in editor holds its voice.
    std::optional<std::size_t> editor_part;
    bool export_running = false;
    bool batch_running = false;
    std::optional<FreezeAllProgress> batch_progress;
    /// Whether Freeze All would find a part to freeze now.
    bool any_freezable = false;
    /// The rack whose freeze is rendering now: its parts' mute and solo wait for it.
    std::optional<quova_app_racks::RackId> running_rack_freeze;
};

/// What the strips read about the parts' sounds.
struct TrackSoundContext {
    /// The part whose plug-in editor is open.
    std::optional<std::size_t> editor_part;
    /// Every instrument the application knows, and those the preferences leave switched on; none reads as empty.
    const std::vector<quova_app_catalog::InstrumentInfo>* catalog = nullptr;
    const std::vector<quova_app_catalog::InstrumentInfo>* instruments = nullptr;
    const quova_app_catalog::PluginPreferences* preferences = nullptr;
};

void mixer_pane_ui(gui::Ui& ui, quova_app_shell::ShellState& shell, quova_app_shell::AppAudioView& audio,
                   const MixerFreezeView& freeze, const TrackSoundContext& sound,
                   quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_mixer
