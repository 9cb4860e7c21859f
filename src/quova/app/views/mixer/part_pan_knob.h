// A part strip's pan knob: dragged (finely with Shift), snapped to the centre when near it, centred by a
// double-click, and written to the shell and the audio side only when the pan really moved.
#pragma once

#include <cstddef>

#include "gui/ui.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_mixer {

/// The part's pan, 0 when the shell holds no mix for it.
float part_pan(const quova_app_shell::ShellState& shell, std::size_t part);

void part_pan_knob(gui::Ui& ui, const gui::Rect& r, quova_app_shell::ShellState& shell,
                   quova_app_shell::AppAudioView& audio, std::size_t part);

}  // namespace quova_app_views_mixer
