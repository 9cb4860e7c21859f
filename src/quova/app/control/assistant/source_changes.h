// Carrying the assistant's turns into the open score: once a frame the running request's events are folded into
// the assistant state and a source change the turn produced is applied, unless playback runs or the audio engine
// is being rebuilt, in which case the change waits with an outcome that says why. An applied change can be
// rolled back from the pane.
#pragma once

#include "quova/app/control/assistant/assistant_host.h"
#include "quova/app/control/assistant/assistant_state.h"

namespace quova_app_control::assistant {

/// Folds what the running request sent (at most 64 events) and then applies a pending change when it may.
/// True when anything changed that the windows show.
bool drain_vovidar_events(AssistantState& state, AssistantHost& host);

/// Applies the pending source change, or marks that it waits for the audio engine.
void apply_vovidar_source_change(AssistantState& state, AssistantHost& host);

/// Undoes the last applied assistant change, or marks that the rollback waits for the audio engine. While it
/// waits, no later change is applied.
void rollback_vovidar_source_change(AssistantState& state, AssistantHost& host);

/// Runs the apply or rollback that waited, once the audio engine is idle; once a frame.
void tick_waiting_operation(AssistantState& state, AssistantHost& host);

}  // namespace quova_app_control::assistant
