// A strict reading of JSON text into a tree that keeps every object member in order (repeated keys included) and
// the line and column of every value, so that record readers can report duplicate and missing fields where they
// are. Nesting is limited to 128 levels.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace stavel_paint::metadata {

struct JsonError {
    std::string text;  ///< names the problem, then " at line L column C"
};

struct JsonValue {
    enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

    Type type = Type::Null;
    std::size_t line = 0;
    std::size_t column = 0;
    bool boolean = false;
    double number = 0.0;
    std::string_view number_text;  ///< the number as written
    std::string_view string;       ///< the decoded string
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string_view, JsonValue>> members;

    [[nodiscard]] bool is_integer_text() const;
    /// "string", "map", "sequence", "integer `3`" and the like, for type errors.
    [[nodiscard]] std::string describe() const;
    /// An error at this value.
    [[nodiscard]] JsonError error(std::string_view message) const;
};

/// A parsed document. Its strings are views into the parsed text (which must outlive the document) or, where the
/// text held escapes, into the document's own storage.
struct JsonDocument {
    std::unique_ptr<std::deque<std::string>> decoded = std::make_unique<std::deque<std::string>>();
    JsonValue root;
};

/// Reads one JSON value; only whitespace may follow it.
[[nodiscard]] base::Result<JsonDocument, JsonError> parse_json(std::string_view text);
/// The same, keeping of a top-level object only the members whose keys are listed; the others are checked for
/// syntax and dropped without building them.
[[nodiscard]] base::Result<JsonDocument, JsonError> parse_json_members(std::string_view text,
                                                                       std::span<const std::string_view> keep);

}  // namespace stavel_paint::metadata
