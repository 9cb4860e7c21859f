// Drives one user request to its end: a provider call per round, the model's tool calls run between rounds and
// their results fed back, one nudge after an empty reply, continued pauses, and a last round without tools once
// the round limit is reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quova/llm/chat/events.h"

namespace quova_llm::tools {

struct ToolOutput {
    std::string content;  // the full result text shown to the model
    bool is_error = false;
};

/// Runs the tools a request describes. Failures (unknown tool, bad arguments, a failed edit) come back as content
/// with `is_error` set; there is no other error channel.
class ToolExecutor {
  public:
    virtual ~ToolExecutor() = default;
    [[nodiscard]] virtual ToolOutput execute(std::string_view name, std::string_view arguments) = 0;
};

/// The sink a backend streams one round into: keeps what the loop needs of the round and forwards the rest.
class RoundRecorder final : public chat::ChatEventSink {
  public:
    RoundRecorder(chat::ChatEventSink& outer, bool started_forwarded, bool final_round)
        : outer_(outer), started_forwarded_(started_forwarded), final_round_(final_round) {}

    [[nodiscard]] base::Result<void, chat::LlmError> emit(chat::ChatEvent event) override;
    [[nodiscard]] bool is_cancelled() const override { return outer_.is_cancelled(); }

    std::string text;
    std::vector<ThinkingBlock> thinking;
    std::vector<ToolCallRecord> tool_calls;
    std::optional<std::string> failure;
    std::optional<base::JsonValue> continuation;
    std::uint64_t web_search_requests = 0;
    std::optional<chat::StopReason> stop;

    [[nodiscard]] bool started_forwarded() const { return started_forwarded_; }

  private:
    chat::ChatEventSink& outer_;
    bool started_forwarded_;
    bool final_round_;
};

/// The first line of a tool's output, at most 100 characters, with "…" when the line was longer.
[[nodiscard]] std::string tool_result_preview(std::string_view content);

/// A plain chat without tools; returns the number of text fragments streamed over all rounds.
[[nodiscard]] base::Result<std::uint64_t, chat::LlmError> drive_chat(const chat::ChatBackend& backend,
                                                                     chat::ChatRequest request,
                                                                     chat::ChatEventSink& sink);

/// The editing session: tool calls are run through `executor` between rounds.
[[nodiscard]] base::Result<std::uint64_t, chat::LlmError> drive_chat_with_tools(const chat::ChatBackend& backend,
                                                                                chat::ChatRequest request,
                                                                                ToolExecutor& executor,
                                                                                chat::ChatEventSink& sink);

}  // namespace quova_llm::tools
