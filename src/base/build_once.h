// A value built on first use and shared afterwards, safely from any thread: the first caller builds it, callers
// that arrive meanwhile wait, and everyone then reads the same value. A build that throws leaves the cell empty,
// so the next caller tries again.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace base {

template <class T>
class BuildOnce {
  public:
    BuildOnce() = default;
    BuildOnce(const BuildOnce&) = delete;
    BuildOnce& operator=(const BuildOnce&) = delete;

    /// The value, built by `build()` if no call has built it yet.
    template <class Build>
    const T& get(Build&& build) const {
        if (state_.load(std::memory_order_acquire) != kBuilt) {
            build_or_wait(build);
        }
        return *value_;
    }

    /// The value when it is built; a build still in progress on another thread counts as not built.
    [[nodiscard]] const T* peek() const {
        return state_.load(std::memory_order_acquire) == kBuilt ? &*value_ : nullptr;
    }

  private:
    // Layout builds millions of these values on one thread, so the uncontended path is a single exchange: nobody is
    // woken unless somebody waits. A build that throws leaves the value unbuilt for the next caller.
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kBuilding = 1;
    static constexpr std::uint32_t kBuilt = 2;

    template <class Build>
    void build_or_wait(Build& build) const {
        for (;;) {
            std::uint32_t seen = kEmpty;
            if (state_.compare_exchange_strong(seen, kBuilding, std::memory_order_acquire)) {
                try {
                    value_.emplace(build());
                } catch (...) {
                    state_.store(kEmpty, std::memory_order_release);
                    state_.notify_all();
                    throw;
                }
                state_.store(kBuilt, std::memory_order_release);
                state_.notify_all();
                return;
            }
            if (seen == kBuilt) {
                return;
            }
            state_.wait(kBuilding, std::memory_order_acquire);
        }
    }

    mutable std::optional<T> value_;
    mutable std::atomic<std::uint32_t> state_{kEmpty};
};

}  // namespace base
