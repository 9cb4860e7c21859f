// The assistant conversations a demonstration can start with (QUOVA_DEBUG_CHAT): a question and its answer about
// the demonstration score for the store pictures, or a longer exchange, in English and Spanish, that shows how
// the pane lays out tables, streamed replies and tool calls. None needs a model.
#pragma once

#include <string_view>

#include "quova/app/assistant/state.h"

namespace quova_app_frame {

/// Folds the conversation `choice` names into the assistant's active conversation: "store", "store-harmony" and
/// "store-review" one question and its answer; "" and "0" nothing; any other value four turns, to which "2" adds a
/// longer request with a streamed reply and "3" an exchange with a tool call. "wiring" is the wiring conversation
/// and is not folded here.
void seed_demo_chat(quova_app_assistant::VovidarState& state, std::string_view choice);

}  // namespace quova_app_frame
