// Canned transcripts for checking the pane's rendering: a long answer that shows whether its end is clipped.
#pragma once

#include <string>

#include "quova/app/assistant/state.h"

namespace quova_app_views_chat {

/// A long markdown reply whose last sentence ends with "THE-LAST-SENTENCE-SENTINEL.".
[[nodiscard]] std::string debug_chat_reply();

/// Folds a question and `debug_chat_reply` into the active conversation.
void seed_debug_chat(quova_app_assistant::VovidarState& state);

}  // namespace quova_app_views_chat
