// A value built on first use and shared afterwards, safely from any thread: the first caller builds it, callers
// that arrive meanwhile wait, and everyone then reads the same value. A build that throws leaves the cell empty,
// so the next caller tries again.
#pragma once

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
        std::call_once(once_, [&] { value_.emplace(std::forward<Build>(build)()); });
        return *value_;
    }

  private:
    std::once_flag once_;
    std::optional<T> value_;
};

}  // namespace base
