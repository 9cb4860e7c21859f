// The records of the tool loop that travel inside a chat request: the conversation turns, the model's recorded
// rounds with their reasoning and tool calls, the tools' answers and the tools offered to the model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace quova_llm::tools {

enum class ChatRole : std::uint8_t { System, User, Assistant };

/// An encoded image attached to a user message. The bytes are shared, so copying a request never copies them.
struct ImageInput {
    std::string media_type;  // "image/png", "image/jpeg"
    std::shared_ptr<const std::vector<std::uint8_t>> data;
};

struct ChatMessage {
    ChatRole role = ChatRole::User;
    std::string text;
    std::vector<ImageInput> images;
};

/// Reasoning the model showed, replayed to the provider in later rounds.
struct ThinkingBlock {
    std::string text;
    std::string signature;  // the provider's opaque signature; empty when it gives none

    friend bool operator==(const ThinkingBlock&, const ThinkingBlock&) = default;
};

struct ToolCallRecord {
    std::string id;
    std::string name;
    std::string arguments;  // JSON text; "{}" when the model sent none

    friend bool operator==(const ToolCallRecord&, const ToolCallRecord&) = default;
};

struct ToolResultRecord {
    std::string id;
    std::string name;
    std::string content;
    bool is_error = false;
};

struct ToolDef {
    std::string name;
    std::string description;
    base::JsonValue parameters;  // the JSON schema of the arguments
};

/// A model round as the tool loop recorded it.
struct AssistantRound {
    std::vector<ThinkingBlock> thinking;
    std::string text;
    std::vector<ToolCallRecord> tool_calls;
    /// The provider's own content blocks of the round, sent back verbatim in later requests.
    std::optional<base::JsonValue> continuation;
};

/// The answers to the previous round's calls, in call order.
struct ToolResults {
    std::vector<ToolResultRecord> results;
};

using ChatTurn = std::variant<ChatMessage, AssistantRound, ToolResults>;

}  // namespace quova_llm::tools
