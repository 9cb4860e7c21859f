// The user's advanced request parameters: a JSON object typed in the settings, checked once and merged into
// every request body last (JSON Merge Patch), without touching the keys the assistant manages itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace quova_llm::advanced_params {

/// Nothing for an empty or blank text, else the object, or the message that says what is wrong with the text.
[[nodiscard]] base::Result<std::optional<base::JsonObject>, std::string> parse_advanced_params(std::string_view text);

/// Merges `patch` into `target` as JSON Merge Patch does: null removes a key, objects merge, anything else replaces.
void merge_patch(base::JsonValue& target, const base::JsonValue& patch);

}  // namespace quova_llm::advanced_params
