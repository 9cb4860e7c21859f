// A bounded queue that any number of threads may push to and pop from at once without locks, for commands that
// cross to and from real-time threads. Its slots are allocated when it is made; pushing and popping never
// allocate, lock or wait: a full queue refuses the push and an empty one gives nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/invariant.h"

namespace base {

// Each slot carries a stamp. For the push at position p (counting from 0) the slot p % capacity must show 2p,
// "free for round p"; the push stores 2p + 1, "holds the value of p". The pop at p waits for 2p + 1 and hands the
// slot on to the push at p + capacity by storing 2(p + capacity). Doubling the positions keeps "free" and "full"
// apart even for a capacity of one. A thread claims a position with one compare-and-swap and then owns the slot
// until it publishes the new stamp, so values are never shared between threads.
template <class T>
class MpmcQueue {
    static_assert(std::is_nothrow_move_constructible_v<T>, "a claimed slot must be filled without throwing");

  public:
    explicit MpmcQueue(std::size_t capacity) : capacity_(capacity) {
        invariant(capacity >= 1, "a queue holds at least one slot");
        slots_ = std::make_unique<Slot[]>(capacity);
        for (std::size_t i = 0; i < capacity; ++i) {
            slots_[i].stamp.store(2 * static_cast<std::uint64_t>(i), std::memory_order_relaxed);
        }
    }

    ~MpmcQueue() {
        while (try_pop()) {
        }
    }

    MpmcQueue(const MpmcQueue&) = delete;
    MpmcQueue& operator=(const MpmcQueue&) = delete;

    /// Queues a copy or the moved value; false when the queue is full, and then `value` is left untouched.
    bool try_push(const T& value) requires std::is_nothrow_copy_constructible_v<T> { return push(value); }
    bool try_push(T&& value) { return push(std::move(value)); }

    /// The oldest value that is ready, or none.
    std::optional<T> try_pop() {
        std::uint64_t position = pop_position_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[position % capacity_];
            std::uint64_t stamp = slot.stamp.load(std::memory_order_acquire);
            auto lag = static_cast<std::int64_t>(stamp - (2 * position + 1));
            if (lag == 0) {
                if (pop_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    T* item = slot.item();
                    std::optional<T> value(std::move(*item));
                    item->~T();
                    slot.stamp.store(2 * (position + capacity_), std::memory_order_release);
                    return value;
                }
            } else if (lag < 0) {
                return std::nullopt;
            } else {
                position = pop_position_.load(std::memory_order_relaxed);
            }
        }
    }

    [[nodiscard]] std::size_t capacity() const { return capacity_; }

  private:
    struct Slot {
        std::atomic<std::uint64_t> stamp{0};
        alignas(T) unsigned char bytes[sizeof(T)];
        T* item() { return std::launder(reinterpret_cast<T*>(bytes)); }
    };

    template <class U>
    bool push(U&& value) {
        std::uint64_t position = push_position_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& slot = slots_[position % capacity_];
            std::uint64_t stamp = slot.stamp.load(std::memory_order_acquire);
            auto lag = static_cast<std::int64_t>(stamp - 2 * position);
            if (lag == 0) {
                if (push_position_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    ::new (static_cast<void*>(slot.bytes)) T(std::forward<U>(value));
                    slot.stamp.store(2 * position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lag < 0) {
                return false;
            } else {
                position = push_position_.load(std::memory_order_relaxed);
            }
        }
    }

    const std::size_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::uint64_t> push_position_{0};
    alignas(64) std::atomic<std::uint64_t> pop_position_{0};
};

}  // namespace base
