// A wait-free ring between exactly one producer thread and one consumer thread, such as the UI thread and the
// audio callback. Its slots are allocated once, when it is made; pushing and popping never allocate, lock or wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/invariant.h"

namespace base {

namespace detail {

// Head and tail count pushes and pops since the start; they never wrap in practice (2^64 operations), so a slot
// is index % capacity and the ring is full when tail - head == capacity. Each side keeps a copy of the other's
// counter and reloads it only when the copy says full or empty, which keeps the two cache lines apart.
template <class T>
class SpscState {
  public:
    explicit SpscState(std::size_t capacity) : capacity_(capacity), slots_(std::make_unique<Slot[]>(capacity)) {}

    ~SpscState() {
        std::size_t head = head_.load(std::memory_order_relaxed);
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        for (; head != tail; ++head) {
            slot(head)->~T();
        }
    }

    SpscState(const SpscState&) = delete;
    SpscState& operator=(const SpscState&) = delete;

    template <class U>
    bool push(U&& value) noexcept(std::is_nothrow_constructible_v<T, U&&>) {
        std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_seen_ == capacity_) {
            head_seen_ = head_.load(std::memory_order_acquire);
            if (tail - head_seen_ == capacity_) {
                return false;
            }
        }
        ::new (static_cast<void*>(slot(tail))) T(std::forward<U>(value));
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::optional<T> pop() noexcept(std::is_nothrow_move_constructible_v<T>) {
        std::size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_seen_) {
            tail_seen_ = tail_.load(std::memory_order_acquire);
            if (head == tail_seen_) {
                return std::nullopt;
            }
        }
        T* item = slot(head);
        std::optional<T> value(std::move(*item));
        item->~T();
        head_.store(head + 1, std::memory_order_release);
        return value;
    }

    [[nodiscard]] std::size_t capacity() const { return capacity_; }

  private:
    struct Slot {
        alignas(T) unsigned char bytes[sizeof(T)];
    };

    T* slot(std::size_t position) { return std::launder(reinterpret_cast<T*>(slots_[position % capacity_].bytes)); }

    const std::size_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::size_t> head_{0};
    std::size_t tail_seen_ = 0;  // consumer's copy of tail_
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::size_t head_seen_ = 0;  // producer's copy of head_
};

}  // namespace detail

template <class T>
class SpscProducer;
template <class T>
class SpscConsumer;

/// Makes a ring of `capacity` slots (at least 1) and returns its two ends. Each end belongs to one thread at a
/// time; the slots live until both ends are gone. Drop the last end away from the audio thread: that frees memory.
template <class T>
std::pair<SpscProducer<T>, SpscConsumer<T>> make_spsc_ring(std::size_t capacity) {
    invariant(capacity >= 1, "a ring holds at least one slot");
    auto state = std::make_shared<detail::SpscState<T>>(capacity);
    return {SpscProducer<T>(state), SpscConsumer<T>(state)};
}

/// The writing end of a ring.
template <class T>
class SpscProducer {
  public:
    /// Queues a copy or the moved value; false when the ring is full, and then `value` is left untouched.
    bool try_push(const T& value) { return state_->push(value); }
    bool try_push(T&& value) { return state_->push(std::move(value)); }
    [[nodiscard]] std::size_t capacity() const { return state_->capacity(); }

  private:
    friend std::pair<SpscProducer<T>, SpscConsumer<T>> make_spsc_ring<T>(std::size_t);
    explicit SpscProducer(std::shared_ptr<detail::SpscState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::SpscState<T>> state_;
};

/// The reading end of a ring.
template <class T>
class SpscConsumer {
  public:
    /// The oldest queued value, or none when the ring is empty.
    std::optional<T> try_pop() { return state_->pop(); }
    [[nodiscard]] std::size_t capacity() const { return state_->capacity(); }

  private:
    friend std::pair<SpscProducer<T>, SpscConsumer<T>> make_spsc_ring<T>(std::size_t);
    explicit SpscConsumer(std::shared_ptr<detail::SpscState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::SpscState<T>> state_;
};

}  // namespace base
