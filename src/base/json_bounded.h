// Reading untrusted JSON with a bound on its values besides the nesting limit. A value costs far more memory than
// its text (a document node is some fifty bytes, "0," two), so a reader of outside text bounds the values before
// the text sizes the document.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/json_record.h"
#include "base/result.h"

namespace base {

/// `JsonDocument::parse` that refuses a text of more than `max_values` values (each scalar, array and object is
/// one) with "the text holds too many values", as soon as the parser meets the one value too many.
[[nodiscard]] Result<JsonDocument, JsonError> parse_json_document_bounded(std::string_view text,
                                                                          std::uint32_t max_values,
                                                                          const JsonLimits& limits = {});
/// `parse_json` with the same bound.
[[nodiscard]] Result<JsonValue, JsonError> parse_json_bounded(std::string_view text, std::uint32_t max_values,
                                                              const JsonLimits& limits = {});

}  // namespace base
