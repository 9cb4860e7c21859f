// Channels carry values from any number of sending threads to one receiving thread, in the order they were sent.
// A channel closes when either side closes it, when the last sender is dropped or when the receiver is dropped;
// values sent before that are still received, after which receiving reports `Closed`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/result.h"

namespace base {

enum class ReceiveError {
    Empty,     // nothing is waiting (only `try_receive`)
    TimedOut,  // nothing came in time (only `receive_for`)
    Closed,    // nothing is waiting and nothing more will come
};

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> values;
    std::size_t senders = 1;
    bool closed = false;

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        arrived.notify_all();
    }
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    /// Queues a value; false, and the value is dropped, when the channel is closed.
    bool send(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) {
                return false;
            }
            state_->values.push_back(std::move(value));
        }
        state_->arrived.notify_one();
        return true;
    }

    /// Queues a value; when the channel is closed the value comes back to the caller instead.
    std::optional<T> send_or_return(T value) const {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) {
                return std::optional<T>(std::move(value));
            }
            state_->values.push_back(std::move(value));
        }
        state_->arrived.notify_one();
        return std::nullopt;
    }
    void close() const { state_->close(); }

  private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) {
            return;
        }
        bool last;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
            if (last) {
                state_->closed = true;
            }
        }
        if (last) {
            state_->arrived.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    /// The oldest value, without waiting.
    Result<T, ReceiveError> try_receive() {
        std::lock_guard lock(state_->mutex);
        return take(ReceiveError::Empty);
    }

    /// The oldest value, waiting as long as the channel is open.
    Result<T, ReceiveError> receive() {
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait(lock, [this] { return !state_->values.empty() || state_->closed; });
        return take(ReceiveError::Closed);
    }

    /// The oldest value, waiting at most `timeout`.
    template <class Rep, class Period>
    Result<T, ReceiveError> receive_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait_for(lock, timeout, [this] { return !state_->values.empty() || state_->closed; });
        return take(ReceiveError::TimedOut);
    }

    /// Refuses further values; those already sent can still be received.
    void close() { state_->close(); }

  private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    // Called with the lock held.
    Result<T, ReceiveError> take(ReceiveError when_open) {
        if (state_->values.empty()) {
            return fail(state_->closed ? ReceiveError::Closed : when_open);
        }
        T value = std::move(state_->values.front());
        state_->values.pop_front();
        return value;
    }

    // Values nobody will receive are dropped with the receiver, outside the lock.
    void release() {
        if (!state_) {
            return;
        }
        std::deque<T> abandoned;
        {
            std::lock_guard lock(state_->mutex);
            state_->closed = true;
            abandoned.swap(state_->values);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace base
