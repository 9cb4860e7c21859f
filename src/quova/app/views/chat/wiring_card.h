// The card of a wiring proposal waiting for the musician: what the assistant proposed, why it cannot be applied
// right now, and Apply (or Replace and apply) and Reject, or only Dismiss once the wiring moved under it.
#pragma once

#include <optional>
#include <string>

#include "gui/ui.h"
#include "quova/app/assistant/state.h"
#include "quova/app/shell/shell_action.h"

namespace quova_app_views_chat {

/// What the card needs of the document beside the proposal.
struct WiringCardContext {
    bool transport_playing = false;
    /// The wiring no longer matches what the proposal was planned against.
    bool stale = false;
};

/// The error the card shows: the turn's own score edits still wait, or the wiring moved (which leaves only
/// Dismiss); none when the proposal may apply.
[[nodiscard]] std::optional<quova_app_assistant::ProposalError> wiring_card_error(
    const quova_app_assistant::VovidarState& state, const WiringCardContext& context);

/// The status line under the changes, the first that applies: the error, playback running, the blocker.
[[nodiscard]] std::optional<std::string> wiring_card_status(const quova_app_assistant::VovidarState& state,
                                                            const WiringCardContext& context);

/// While a proposal waits: 8 points, the inset card, 4 points. Its keys write the frame's wiring requests.
void wiring_proposal_card(gui::Ui& ui, const quova_app_assistant::VovidarState& state, const WiringCardContext& context,
                          quova_app_shell::NativeShellAction& action);

}  // namespace quova_app_views_chat
