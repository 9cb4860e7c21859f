// Short-lived helper threads of the network: started for one call, joined before it returns. A failure inside a
// worker is handed back to the thread that joins it as a broken invariant with the caller's message.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/invariant.h"

namespace quova_virtuoso {

template <class R>
class ScopedWorker {
  public:
    /// Starts `body` at once on an unnamed thread with the default stack.
    template <class F>
    ScopedWorker(F&& body, std::string_view failure) : failure_(failure) {
        try {
            thread_ = std::thread([this, body = std::forward<F>(body)]() mutable {
                try {
                    value_.emplace(body());
                } catch (...) {
                    error_ = std::current_exception();
                }
            });
        } catch (const std::system_error& error) {
            throw base::InvariantViolation("cannot start a network worker thread: " + std::string(error.what()));
        }
    }
    ScopedWorker(const ScopedWorker&) = delete;
    ScopedWorker& operator=(const ScopedWorker&) = delete;
    ScopedWorker(ScopedWorker&&) = delete;
    ScopedWorker& operator=(ScopedWorker&&) = delete;
    ~ScopedWorker() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    /// Waits for the body and gives its value; a body that threw ends the caller's computation.
    R join() {
        thread_.join();
        if (error_ || !value_) {
            throw base::InvariantViolation(failure_);
        }
        return std::move(*value_);
    }

  private:
    std::string failure_;
    std::optional<R> value_;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace quova_virtuoso
