// Turns the score context of a chat request into text for the model: an ordered bundle of named sections, and
// the system text that the protocol clients append to their prompt, with the reply-language instruction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quova/llm/chat/request.h"

namespace quova_llm::prompt {

struct PromptSection {
    std::string name;
    std::string text;
};

using PromptBundle = std::vector<PromptSection>;

[[nodiscard]] PromptBundle build_prompt(const chat::ChatRequest& request);
/// The score-context sections and the reply-language rule; nothing when the request has neither.
[[nodiscard]] std::optional<std::string> context_system_text(const chat::ChatRequest& request);
[[nodiscard]] std::optional<std::string> reply_language_text(const std::optional<chat::ReplyLanguage>& rule);
/// "none" for no numbers, else the numbers joined by ", ".
[[nodiscard]] std::string format_list(std::span<const std::uint64_t> numbers);
/// measure:12
[[nodiscard]] std::string format_selection_identity(const chat::SelectionIdentitySnapshot& identity);

}  // namespace quova_llm::prompt
