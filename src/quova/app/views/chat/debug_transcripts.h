// Canned transcripts for checking the pane's rendering: a long answer that shows whether its end is clipped.
#pragma once

#include <optional>
#include <string>

#include "quova/app/assistant/state.h"
#include "quova/llm/prompt/teacher.h"

namespace quova_app_views_chat {

/// A long markdown reply whose last sentence ends with "THE-LAST-SENTENCE-SENTINEL.".
[[nodiscard]] std::string debug_chat_reply();

/// A review reply with three observations and two suggested fixes, for looking at the teacher cards.
[[nodiscard]] quova_llm::teacher::TeacherResponse debug_teacher_response();

/// The store demonstration scene QUOVA_DEBUG_CHAT selects: 0 "store", 1 "store-harmony", 2 "store-review".
[[nodiscard]] std::optional<unsigned> store_demo_scene();

/// Folds a question and `debug_chat_reply` into the active conversation.
void seed_debug_chat(quova_app_assistant::VovidarState& state);

/// Folds, as if from a real turn, a question sent with the demonstration image and a reply that searched the web,
/// answers in markdown and cites two sources; nothing when the image cannot be made.
void debug_seed_transcript(quova_app_assistant::VovidarState& state);

}  // namespace quova_app_views_chat
