// What the mixer pane reads of the application besides the shell: each part's play status with the freeze that
// runs, the editor that holds a part, whether an export runs, and how far Freeze All has come; and the rack
// scene of its documentation screenshots.
#pragma once

#include "quova/app/frame/native_app.h"
#include "quova/app/views/mixer/mixer_pane.h"

namespace quova_app_frame {

[[nodiscard]] quova_app_views_mixer::MixerFreezeView mixer_freeze_view(NativeApp& app);
/// The instrument catalog and plug-in preferences the strips' routes and part menus read.
[[nodiscard]] quova_app_views_mixer::TrackSoundContext mixer_sound_context(NativeApp& app);

/// Installs the mixer's screenshot rack scene once the opened score is in the shell.
void install_pending_rack_scene(NativeApp& app);

}  // namespace quova_app_frame
