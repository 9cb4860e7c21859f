// A conversation that shows the wiring side of the assistant without a provider: a score edit that added a part
// and was reported with the channel the part got, then a request to put two parts in a bank, answered with a
// proposal card that waits for the musician.
#pragma once

#include "quova/app/assistant/state.h"
#include "quova/app/shell/state.h"

namespace quova_app_assistant_wiring {

/// Folds the demonstration into the active conversation; the proposal is stamped with `shell`'s wiring.
void debug_seed_transcript(quova_app_assistant::VovidarState& state, const quova_app_shell::ShellState& shell);

}  // namespace quova_app_assistant_wiring
