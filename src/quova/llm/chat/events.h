// The streamed events of one reply, the error of a chat call, and the two interfaces every call goes through:
// a provider protocol (`ChatBackend`) and whoever consumes its stream (`ChatEventSink`).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "quova/llm/chat/request.h"

namespace quova_llm::chat {

/// A failed chat call. The message is the finished sentence the user sees; nothing is added when it is shown.
struct LlmError {
    std::string message;

    [[nodiscard]] const std::string& text() const { return message; }
    friend bool operator==(const LlmError&, const LlmError&) = default;
};

/// Why the provider ended a reply. The numbers are compared by the tool loop.
enum class StopReason : std::uint8_t {
    Completed = 0,
    ToolUse = 1,
    MaxTokens = 2,
    Repetition = 3,
    ContentFilter = 4,
    PauseTurn = 5,
};

struct WebSource {
    std::string url;
    std::string title;

    friend bool operator==(const WebSource&, const WebSource&) = default;
};

namespace event {
struct Started {
    std::string model;
};
struct TextDelta {
    std::string text;
};
struct ReasoningDelta {
    std::string text;
};
struct ReasoningBlock {
    tools::ThinkingBlock block;
};
struct ToolCallStarted {
    std::string id;
    std::string name;
};
struct ToolCall {
    tools::ToolCallRecord call;
};
struct ToolResult {
    std::string id;
    std::string name;
    std::string preview;  // one line; a summary text for the provider's own tools
    bool ok = true;
};
struct Usage {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t web_search_requests = 0;
};
struct Sources {
    std::vector<WebSource> sources;
};
/// The provider's content blocks of a reply, to be sent back with its round.
struct Continuation {
    base::JsonValue blocks;
};
struct Finished {
    std::uint64_t text_chunks = 0;
    StopReason stop = StopReason::Completed;
};
struct Cancelled {};
struct Failed {
    std::string message;
};
}  // namespace event

using ChatEvent = std::variant<event::Started, event::TextDelta, event::ReasoningDelta, event::ReasoningBlock,
                               event::ToolCallStarted, event::ToolCall, event::ToolResult, event::Usage, event::Sources,
                               event::Continuation, event::Finished, event::Cancelled, event::Failed>;

class ChatEventSink {
  public:
    virtual ~ChatEventSink() = default;
    /// Takes one event; an error (the receiving side went away) aborts the stream.
    [[nodiscard]] virtual base::Result<void, LlmError> emit(ChatEvent event) = 0;
    /// True once the user asked to stop; asked once per data line, so it must be cheap.
    [[nodiscard]] virtual bool is_cancelled() const = 0;
};

/// One provider protocol. Shared between the thread that builds it and the workers that call it.
class ChatBackend {
  public:
    virtual ~ChatBackend() = default;
    /// Makes one provider call and streams its reply into `sink`; returns how many text deltas it emitted.
    /// A transport or status failure is emitted as `Failed` and returned; a failure the provider reports inside
    /// the stream is emitted as `Failed` and the call still succeeds.
    [[nodiscard]] virtual base::Result<std::uint64_t, LlmError> stream_chat(ChatRequest request,
                                                                            ChatEventSink& sink) const = 0;
};

}  // namespace quova_llm::chat
