// What becomes of the wiring the assistant touched. An accepted proposal is planned again against the wiring as
// it is now and queued as ordinary bank operations; once the queue has run dry, the conversation that made the
// proposal is told which of its changes landed. An applied score edit is followed until the routing has given
// its parts their channels, and what it did to the wiring is reported too. UI thread only.
#pragma once

#include <cstddef>
#include <span>

#include "quova/app/control/assistant/assistant_host.h"
#include "quova/app/control/assistant/assistant_state.h"

namespace quova_app_control::assistant {

/// A score-edit record is reported at the latest this long after its edit applied.
inline constexpr std::chrono::seconds kScoreEditSettle{5};

/// "Apply" on the proposal card: nothing while the wiring is busy; otherwise the proposal's changes are queued
/// as bank operations and watched, or the refusal keeps the card (its edits still wait, or it went stale) or
/// closes it with an outcome that says why.
void apply_wiring_proposal(AssistantState& state, AssistantHost& host);

/// Refreshes the card's blocker text, reports a watched proposal once the wiring is idle, and reports the
/// score edits that are due; once a frame after the events are folded, and after a proposal is accepted.
void settle_vovidar_wiring(AssistantState& state, AssistantHost& host);

/// How many of the changes the part map shows in place: a part taken out of a bank plays in no bank or in
/// another one; any other change has its part in the change's bank on the change's channel.
[[nodiscard]] std::size_t landed_changes(std::span<const quova_app_assistant::ProposedChange> changes,
                                         const quova_app_racks_part_map::PartMap& now);

}  // namespace quova_app_control::assistant
