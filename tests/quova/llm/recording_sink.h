// A sink that keeps every event, and a backend that replays scripted rounds: the doubles of the chat tests.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "quova/llm/chat/events.h"

namespace quova_llm_test {

using namespace quova_llm;

// emit always succeeds, even after cancellation, and goes on recording. Code under test learns of
// a cancel only by asking is_cancelled.
class RecordingSink : public chat::ChatEventSink {
  public:
    base::Result<void, chat::LlmError> emit(chat::ChatEvent event) override {
        events.push_back(std::move(event));
        // The check runs after the event is stored, so a value of 1 cancels on the first event.
        // Nothing here resets the flag.
        if (cancel_after_event && events.size() >= *cancel_after_event) {
            cancelled = true;
        }
        return {};
    }
    bool is_cancelled() const override { return cancelled; }

    // Returns copies in the order of emission; E has to be one of the event variant's
    // alternatives.
    template <class E>
    [[nodiscard]] std::vector<E> all() const {
        std::vector<E> found;
        for (const auto& event : events) {
            if (const E* e = std::get_if<E>(&event)) {
                found.push_back(*e);
            }
        }
        return found;
    }
    [[nodiscard]] std::string text() const {
        std::string joined;
        for (const auto& delta : all<chat::event::TextDelta>()) {
            joined += delta.text;
        }
        return joined;
    }

    std::vector<chat::ChatEvent> events;
    // Atomic, so another thread may set or read it during a run; the event list has no such
    // protection.
    std::atomic<bool> cancelled = false;
    std::optional<std::size_t> cancel_after_event;
};

/// Each call plays the next round's events (the last round repeats) and keeps the request it was given.
class ScriptedBackend : public chat::ChatBackend {
  public:
    using Round = std::vector<chat::ChatEvent>;
    // At least one round is needed, since stream_chat always picks one.
    explicit ScriptedBackend(std::vector<Round> rounds) : rounds_(std::move(rounds)) {}

    base::Result<std::uint64_t, chat::LlmError> stream_chat(chat::ChatRequest request,
                                                            chat::ChatEventSink& sink) const override {
        // Stored before on_call runs, so the callback gets the call number counted from 1 and can
        // already look at this request.
        requests.push_back(request);
        if (on_call) {
            on_call(requests.size());
        }
        // With two rounds, calls 1, 2 and 3 play indexes 0, 1 and 1.
        const Round& round = rounds_[std::min(requests.size(), rounds_.size()) - 1];
        std::uint64_t deltas = 0;
        for (const auto& event : round) {
            if (std::holds_alternative<chat::event::TextDelta>(event)) {
                ++deltas;
            }
            // An error from the sink ends the round early and becomes the result; otherwise the
            // result is the number of text deltas, not of all events.
            TRY(sink.emit(event));
        }
        return deltas;
    }

    // Mutable because stream_chat is const yet has to record what it was given.
    mutable std::vector<chat::ChatRequest> requests;
    std::function<void(std::size_t)> on_call;

  private:
    std::vector<Round> rounds_;
};

}  // namespace quova_llm_test
