// A part strip's fader: a gain from silence to +6 dB on the meter axis, 0 dB on a double-click, written to the
// shell and then the audio side whenever it moves.
#pragma once

#include <cstddef>

#include "gui/ui.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_mixer {

/// The part's gain, 1 when the shell holds no mix for it.
float part_gain(const quova_app_shell::ShellState& shell, std::size_t part);

void part_gain_fader(gui::Ui& ui, const gui::Rect& rail, quova_app_shell::ShellState& shell,
                     quova_app_shell::AppAudioView& audio, std::size_t part);

}  // namespace quova_app_views_mixer
