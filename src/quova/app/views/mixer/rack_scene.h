// A fixed rack with three returns attached to the first parts of the opened score, so that documentation
// screenshots of the mixer show a rack and its return strips in a known state.
#pragma once

#include "quova/app/shell/state.h"

namespace quova_app_views_mixer {

/// Installs the scene's rack and its return meters into the shell; a score without parts gets nothing.
void install_screenshot_rack_scene(quova_app_shell::ShellState& shell);

}  // namespace quova_app_views_mixer
