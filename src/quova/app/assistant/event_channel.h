// The channel a request's worker reports on: bounded, so that a fast provider cannot flood the UI thread, which
// drains it once per frame. Either end may go away; the other then learns so on its next call.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "quova/app/assistant/event.h"

namespace quova_app_assistant {

/// Events a worker may have queued before it waits for the UI thread.
inline constexpr std::size_t kEventChannelBound = 64;

enum class SendRefusal {
    Full,      // only `try_send`: no room now
    Receiver,  // the receiving end is gone
};

namespace detail {
struct EventChannelState {
    std::mutex mutex;
    std::condition_variable room;
    std::deque<VovidarEvent> events;
    std::size_t senders = 1;
    bool receiver = true;
};
}  // namespace detail

class EventSender {
  public:
    EventSender(const EventSender& other);
    EventSender(EventSender&& other) noexcept = default;
    EventSender& operator=(const EventSender&) = delete;
    EventSender& operator=(EventSender&&) = delete;
    ~EventSender();

    /// Queues the event if there is room; the event is dropped when refused.
    [[nodiscard]] std::optional<SendRefusal> try_send(VovidarEvent& event) const;
    /// Queues the event, waiting for room; false when the receiving end is gone.
    [[nodiscard]] bool send(VovidarEvent event) const;

  private:
    friend struct EventChannel;
    explicit EventSender(std::shared_ptr<detail::EventChannelState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::EventChannelState> state_;
};

enum class DrainState {
    Open,          // more may come
    Disconnected,  // every sender is gone and nothing is left
};

class EventReceiver {
  public:
    EventReceiver(EventReceiver&& other) noexcept = default;
    EventReceiver& operator=(EventReceiver&& other) noexcept;
    EventReceiver(const EventReceiver&) = delete;
    EventReceiver& operator=(const EventReceiver&) = delete;
    ~EventReceiver();

    /// The oldest event without waiting; nothing when none is queued.
    [[nodiscard]] std::optional<VovidarEvent> try_receive();
    /// True once every sender is gone and every event has been received.
    [[nodiscard]] bool disconnected() const;

  private:
    friend struct EventChannel;
    explicit EventReceiver(std::shared_ptr<detail::EventChannelState> state) : state_(std::move(state)) {}
    void release();
    std::shared_ptr<detail::EventChannelState> state_;
};

struct EventChannel {
    EventSender sender;
    EventReceiver receiver;

    [[nodiscard]] static EventChannel make();
};

}  // namespace quova_app_assistant
