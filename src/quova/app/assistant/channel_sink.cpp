/*
 * Turns chat events into sends on the bounded channel and keeps their order. Text and reasoning
 * pass through send_fragment to send_stream_chunk, which parks in pending_ what a full channel
 * refuses; other events go through send_boundary, which flushes first and waits for room. A
 * client's failure stays in held_failure_ until flush_pending sends it or a failure given to
 * send_boundary replaces it. The worker has to end with flush_pending or send_boundary, or parked
 * text and a held failure stay here unsent.
 */
#include "quova/app/assistant/channel_sink.h"

#include "base/utf8.h"

namespace quova_app_assistant {

namespace {

namespace chat = quova_llm::chat;
using SinkResult = base::Result<void, chat::LlmError>;

constexpr std::string_view kReceiverDropped = "vovidar receiver dropped";

SinkResult dropped() {
    return base::fail(chat::LlmError{std::string(kReceiverDropped)});
}

/// The text of a fragment event, which is a TextDelta or a ReasoningDelta.
std::string& fragment_text(chat::ChatEvent& fragment) {
    if (auto* text = std::get_if<chat::event::TextDelta>(&fragment)) {
        return text->text;
    }
    // std::get throws std::bad_variant_access for any other kind, so callers pass only text or
    // reasoning.
    return std::get<chat::event::ReasoningDelta>(fragment).text;
}

chat::ChatEvent same_kind(const chat::ChatEvent& like, std::string text) {
    if (std::holds_alternative<chat::event::TextDelta>(like)) {
        return chat::event::TextDelta{std::move(text)};
    }
    return chat::event::ReasoningDelta{std::move(text)};
}

}  // namespace

SinkResult ChannelSink::emit(chat::ChatEvent event) {
    if (auto* text = std::get_if<chat::event::TextDelta>(&event)) {
        reply_text_ += text->text;
        return send_fragment(std::move(event));
    }
    if (std::holds_alternative<chat::event::ReasoningDelta>(event)) {
        return send_fragment(std::move(event));
    }
    if (std::holds_alternative<chat::event::ToolResult>(event)) {
        reply_text_.clear();
    }
    if (std::holds_alternative<chat::event::Failed>(event)) {
        // The client reports its failure and then returns it, and the worker reports what was returned: held
        // here, the client's report gives way to the worker's, so that the conversation tells it once.
        held_failure_ = std::move(event);
        return {};
    }
    return send_boundary(event::Backend{std::move(event)});
}

SinkResult ChannelSink::send_fragment(chat::ChatEvent fragment) {
    const std::string& text = fragment_text(fragment);
    if (text.size() <= kMaxEventTextBytes) {
        return send_stream_chunk(std::move(fragment));
    }
    // Cut at character boundaries so that no event splits a character.
    const std::string_view whole = text;
    // A text of 150,000 ASCII bytes leaves as chunks of 65,536, 65,536 and 18,928.
    std::size_t at = 0;
    while (at < whole.size()) {
        std::size_t end = base::floor_char_boundary(whole, std::min(whole.size(), at + kMaxEventTextBytes));
        // A cut that made no progress would keep this loop running forever, so at least one
        // character is taken.
        if (end <= at) {
            end = base::next_char_boundary(whole, at);
        }
        if (auto sent = send_stream_chunk(same_kind(fragment, std::string(whole.substr(at, end - at)))); !sent) {
            return sent;
        }
        at = end;
    }
    return {};
}

SinkResult ChannelSink::send_stream_chunk(chat::ChatEvent chunk) {
    // Once something is parked, later text of the same kind joins it without trying the channel:
    // 60,000 and 5,000 bytes merge, while 60,000 and 6,000 exceed 65,536 and lead to the flush
    // below.
    if (pending_ && pending_->index() == chunk.index() &&
        fragment_text(*pending_).size() + fragment_text(chunk).size() <= kMaxEventTextBytes) {
        fragment_text(*pending_) += fragment_text(chunk);
        return {};
    }
    if (pending_) {
        if (auto flushed = flush_pending(); !flushed) {
            return flushed;
        }
    }
    VovidarEvent event = event::Backend{std::move(chunk)};
    const auto refused = sender_.try_send(event);
    if (!refused) {
        return {};
    }
    if (*refused == SendRefusal::Receiver) {
        return dropped();
    }
    // A refused try_send leaves the event unmoved, so its text can be taken back here; pending_ is
    // empty by now, so nothing is overwritten.
    pending_ = std::move(std::get<event::Backend>(event).event);
    return {};
}

SinkResult ChannelSink::flush_pending() {
    if (pending_) {
        chat::ChatEvent fragment = std::move(*pending_);
        pending_.reset();
        if (!sender_.send(event::Backend{std::move(fragment)})) {
            return dropped();
        }
    }
    // Sent after the fragment, so that the failure follows the text streamed before it.
    if (held_failure_) {
        chat::ChatEvent failure = std::move(*held_failure_);
        held_failure_.reset();
        if (!sender_.send(event::Backend{std::move(failure)})) {
            return dropped();
        }
    }
    return {};
}

SinkResult ChannelSink::send_boundary(VovidarEvent event) {
    if (const auto* backend = std::get_if<event::Backend>(&event);
        backend != nullptr && std::holds_alternative<chat::event::Failed>(backend->event)) {
        held_failure_.reset();
    }
    if (auto flushed = flush_pending(); !flushed) {
        return flushed;
    }
    if (!sender_.send(std::move(event))) {
        return dropped();
    }
    return {};
}

}  // namespace quova_app_assistant
