// The record that summarises one web search the provider ran itself; it travels as the result text of that
// tool call and is read back for display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quova_llm::capabilities {

struct ServerToolSummary {
    std::optional<std::string> query;
    std::optional<std::uint64_t> results;
    std::optional<std::string> error;

    /// Compact JSON with the present keys in the order query, results, error; {} when none is present.
    [[nodiscard]] std::string to_summary() const;
    /// Nothing for an empty text, one that does not begin with "{", invalid JSON or a field of the wrong type.
    [[nodiscard]] static std::optional<ServerToolSummary> parse(std::string_view text);

    friend bool operator==(const ServerToolSummary&, const ServerToolSummary&) = default;
};

}  // namespace quova_llm::capabilities
