// The worker's end of a request's stream: forwards the chat client's events to the UI thread over the bounded
// channel. Text and reasoning never wait for room: while the channel is full they gather into one pending
// fragment of at most 64 KiB, sent before anything else. No event carries more than 64 KiB of text.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "quova/app/assistant/event_channel.h"
#include "quova/llm/chat/events.h"

namespace quova_app_assistant {

/// The largest text one event carries.
inline constexpr std::size_t kMaxEventTextBytes = 65'536;

/// Set by the UI thread to stop a request; read by its worker.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ChannelSink final : public quova_llm::chat::ChatEventSink {
  public:
    ChannelSink(EventSender sender, CancelFlag cancel) : sender_(std::move(sender)), cancel_(std::move(cancel)) {}

    [[nodiscard]] base::Result<void, quova_llm::chat::LlmError> emit(quova_llm::chat::ChatEvent event) override;
    [[nodiscard]] bool is_cancelled() const override { return cancel_->load(std::memory_order_relaxed); }

    /// Sends the gathered fragment, and a failure the client reported that nothing replaced, waiting for room.
    [[nodiscard]] base::Result<void, quova_llm::chat::LlmError> flush_pending();
    /// Sends an event after the gathered fragment, waiting for room. A failure replaces the one the client
    /// reported, which is not sent.
    [[nodiscard]] base::Result<void, quova_llm::chat::LlmError> send_boundary(VovidarEvent event);

    /// The reply text streamed since the last tool result.
    [[nodiscard]] const std::string& reply_text() const { return reply_text_; }

  private:
    [[nodiscard]] base::Result<void, quova_llm::chat::LlmError> send_fragment(quova_llm::chat::ChatEvent fragment);
    [[nodiscard]] base::Result<void, quova_llm::chat::LlmError> send_stream_chunk(quova_llm::chat::ChatEvent chunk);

    EventSender sender_;
    CancelFlag cancel_;
    std::string reply_text_;
    std::optional<quova_llm::chat::ChatEvent> pending_;  // a TextDelta or a ReasoningDelta
    std::optional<quova_llm::chat::ChatEvent> held_failure_;
};

}  // namespace quova_app_assistant
