/*
 * Converts a web search summary to JSON text and back. The two directions share only the key
 * names, so a key renamed in one must be renamed in the other.
 */
#include "quova/llm/capabilities/server_tool_summary.h"

#include "base/json.h"

namespace quova_llm::capabilities {

std::string ServerToolSummary::to_summary() const {
    base::JsonObject object;
    // Absent fields are left out rather than written as null; a query "bach" with 3 results gives
    // {"query":"bach","results":3}.
    if (query) {
        object.set("query", *query);
    }
    if (results) {
        object.set("results", *results);
    }
    if (error) {
        object.set("error", *error);
    }
    return base::write_json(object);
}

std::optional<ServerToolSummary> ServerToolSummary::parse(std::string_view text) {
    // Turns ordinary result text away before any parsing; even a leading space is refused.
    if (!text.starts_with('{')) {
        return std::nullopt;
    }
    const auto parsed = base::parse_json(text);
    if (!parsed || parsed->if_object() == nullptr) {
        return std::nullopt;
    }
    ServerToolSummary summary;
    // Returns false only for a value of the wrong type. A missing or null field is acceptable and
    // leaves the output unset.
    const auto text_field = [&](std::string_view key, std::optional<std::string>& out) {
        const base::JsonValue* value = parsed->member(key);
        if (value == nullptr || value->is_null()) {
            return true;
        }
        if (value->if_string() == nullptr) {
            return false;
        }
        out = *value->if_string();
        return true;
    };
    if (!text_field("query", summary.query) || !text_field("error", summary.error)) {
        return std::nullopt;
    }
    if (const base::JsonValue* results = parsed->member("results"); results != nullptr && !results->is_null()) {
        // Only an unsigned integer counts; a string such as "3" rejects the whole record, not just
        // this field.
        const auto* count = std::get_if<std::uint64_t>(&results->storage());
        if (count == nullptr) {
            return std::nullopt;
        }
        summary.results = *count;
    }
    return summary;
}

}  // namespace quova_llm::capabilities
