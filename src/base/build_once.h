// A value built on first use and shared afterwards, safely from any thread: the first caller builds it, callers
// that arrive meanwhile wait, and everyone then reads the same value. A build that throws leaves the cell empty,
// so the next caller tries again.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

template <class T>
class BuildOnce {
  public:
    BuildOnce() = default;
    BuildOnce(const BuildOnce&) = delete;
    BuildOnce& operator=(const BuildOnce&) = delete;

    /// The value, built by `build()` if no call has built it yet.
    template <class Build>
    const T& get(Build&& build) {
        if (built_.load(std::memory_order_acquire)) {
            return *value_;
        }
        // A mutex rather than std::call_once: a throwing build must release the waiters cleanly, which the
        // once flag does not do under every runtime.
        std::lock_guard lock(mutex_);
        if (!built_.load(std::memory_order_relaxed)) {
            value_.emplace(std::forward<Build>(build)());
            built_.store(true, std::memory_order_release);
        }
        return *value_;
    }

  private:
    std::mutex mutex_;
    std::atomic<bool> built_{false};
    std::optional<T> value_;
};

}  // namespace base
