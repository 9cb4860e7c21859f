// A value built by the first caller that needs it, exactly once; other callers wait for that build and then all read
// the same value. The value never changes afterwards.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace stavel_layout::shape {

template <class T>
class BuildOnce {
  public:
    BuildOnce() = default;
    BuildOnce(const BuildOnce&) = delete;
    BuildOnce& operator=(const BuildOnce&) = delete;

    template <class Build>
    const T& get(Build&& build) const {
        if (!built_.load(std::memory_order_acquire)) {
            std::call_once(once_, [&] {
                value_.emplace(build());
                built_.store(true, std::memory_order_release);
            });
        }
        return *value_;
    }

    /// The value when it is built; a build still in progress on another thread counts as not built.
    [[nodiscard]] const T* peek() const { return built_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

  private:
    mutable std::once_flag once_;
    mutable std::optional<T> value_;
    mutable std::atomic<bool> built_{false};
};

}  // namespace stavel_layout::shape
