// The built-in help topics that explain to the assistant how to spell the library's carriers and %%score.
#pragma once

#include <span>
#include <string_view>

namespace orvik_core::agent {

struct AgentTopic {
    std::string_view name;
    std::span<const std::string_view> aliases;
    std::string_view category;  ///< group heading for listings
    std::string_view summary;   ///< one line for listings
    std::string_view markdown;
};

/// The 24 topics in their listing order, which is also the search order.
[[nodiscard]] std::span<const AgentTopic> agent_topics();

/// The first topic whose name or one of whose aliases equals the trimmed query under ASCII case folding; null when
/// none does or the query is blank.
[[nodiscard]] const AgentTopic* find_agent_topic(std::string_view query);

}  // namespace orvik_core::agent
