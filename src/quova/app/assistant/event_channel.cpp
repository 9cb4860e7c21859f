/*
 * Implements the channel as one shared state under a mutex: a queue, a count of senders and a flag
 * for the receiver. Senders push at the back, and send blocks while the queue is full; the
 * receiver pops the front without waiting and so frees a slot. The destructors record that an end
 * has gone.
 */
#include "quova/app/assistant/event_channel.h"

namespace quova_app_assistant {

EventChannel EventChannel::make() {
    // The count of senders starts at 1, which already covers the sender built here; only copies
    // add to it.
    auto state = std::make_shared<detail::EventChannelState>();
    return EventChannel{EventSender(state), EventReceiver(state)};
}

EventSender::EventSender(const EventSender& other) : state_(other.state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
}

EventSender::~EventSender() {
    // A move hands over the state and its place in the count, so a moved-from sender has nothing
    // to give back.
    if (state_) {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
    }
}

std::optional<SendRefusal> EventSender::try_send(VovidarEvent& event) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) {
        return SendRefusal::Receiver;
    }
    if (state_->events.size() >= kEventChannelBound) {
        return SendRefusal::Full;
    }
    // The event is moved from only once accepted; on refusal the caller still has it.
    state_->events.push_back(std::move(event));
    return std::nullopt;
}

bool EventSender::send(VovidarEvent event) const {
    std::unique_lock lock(state_->mutex);
    state_->room.wait(lock, [&] { return !state_->receiver || state_->events.size() < kEventChannelBound; });
    if (!state_->receiver) {
        return false;
    }
    state_->events.push_back(std::move(event));
    return true;
}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

EventReceiver::~EventReceiver() {
    release();
}

void EventReceiver::release() {
    if (!state_) {
        return;
    }
    std::deque<VovidarEvent> abandoned;  // destroyed outside the lock
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver = false;
        abandoned.swap(state_->events);
    }
    // Wakes every sender blocked in send, which then finds the receiver gone and returns false.
    state_->room.notify_all();
    state_.reset();
}

std::optional<VovidarEvent> EventReceiver::try_receive() {
    std::optional<VovidarEvent> event;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->events.empty()) {
            return std::nullopt;
        }
        event.emplace(std::move(state_->events.front()));
        state_->events.pop_front();
    }
    state_->room.notify_one();
    return event;
}

bool EventReceiver::disconnected() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->events.empty();
}

}  // namespace quova_app_assistant
