// The effect slot at the head of every console strip: a small button that tells how many inserts the strip's chain
// holds, or that one of them faulted, and opens the effects window for that chain when clicked.
#pragma once

#include <string>

#include "gui/ui.h"
#include "quova/app/shell/state.h"

namespace quova_app_views_mixer {

/// "Master", or "Part(3)": the part of the slot's widget id that names its chain.
std::string effect_target_debug(const quova_app_shell::EffectTarget& target);

/// Draws the slot over `r`, marked when a slot of the chain faulted; a click makes `target` the chain the effects
/// window shows.
void effect_slot(gui::Ui& ui, const gui::Rect& r, quova_app_shell::ShellState& shell,
                 const quova_app_shell::EffectTarget& target);

}  // namespace quova_app_views_mixer
