// Named threads whose entry catches what must never take the program down. A broken invariant or exhausted memory
// inside a thread's body ends that body as a `ThreadFailure`, which `join` returns; a detached thread reports it
// on standard error. `guarded` gives jobs that run on an existing thread the same protection.
#pragma once

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/invariant.h"
#include "base/result.h"

namespace base {

enum class ThreadFailureKind {
    InvariantBroken,
    OutOfMemory,
    NotStarted,  // the system could not start another thread
};

struct ThreadFailure {
    ThreadFailureKind kind = ThreadFailureKind::InvariantBroken;
    std::string thread;  // the name of the thread or job
    std::string detail;
    /// "{thread} stopped: {detail}"
    [[nodiscard]] std::string message() const;
    friend bool operator==(const ThreadFailure&, const ThreadFailure&) = default;
};

/// Runs `body` and turns a broken invariant or `std::bad_alloc` into a failure named after `job`.
template <class F>
auto guarded(std::string_view job, F&& body) -> Result<std::invoke_result_t<F>, ThreadFailure> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(body)();
            return {};
        } else {
            return std::forward<F>(body)();
        }
    } catch (const InvariantViolation& broken) {
        return fail(ThreadFailure{ThreadFailureKind::InvariantBroken, std::string(job), broken.what()});
    } catch (const std::bad_alloc&) {
        return fail(ThreadFailure{ThreadFailureKind::OutOfMemory, std::string(job), "out of memory"});
    }
}

/// The name the current thread was started with; empty for threads not started by `spawn`.
[[nodiscard]] std::string_view current_thread_name();

namespace detail {
/// Names the calling thread, for this program and for the system (which keeps the first 15 bytes).
void name_current_thread(const std::string& name);
void report_detached_failure(const ThreadFailure& failure);
}  // namespace detail

/// A running thread and the outcome of its body. Dropping a handle that was neither joined nor detached joins.
template <class R>
class JoinHandle {
  public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            wait();
            thread_ = std::move(other.thread_);
            outcome_ = std::move(other.outcome_);
        }
        return *this;
    }
    ~JoinHandle() { wait(); }

    /// Waits for the body and gives its value or its failure. Call once.
    Result<R, ThreadFailure> join() {
        invariant(thread_.joinable(), "a thread is joined once and not after it was detached");
        thread_.join();
        return std::move(**outcome_);
    }

    /// Lets the thread run on alone; its outcome is dropped.
    void detach() { thread_.detach(); }

    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    template <class F>
    friend auto spawn(std::string name, F&& body) -> Result<JoinHandle<std::invoke_result_t<F>>, ThreadFailure>;

    using Outcome = std::shared_ptr<std::optional<Result<R, ThreadFailure>>>;
    JoinHandle(std::string name, std::thread thread, Outcome outcome)
        : name_(std::move(name)), thread_(std::move(thread)), outcome_(std::move(outcome)) {}

    void wait() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::string name_;
    std::thread thread_;
    Outcome outcome_;
};

/// Starts `body` on a new thread called `name` ("quova-..." by convention).
template <class F>
auto spawn(std::string name, F&& body) -> Result<JoinHandle<std::invoke_result_t<F>>, ThreadFailure> {
    using R = std::invoke_result_t<F>;
    invariant(!name.empty(), "every thread has a name");
    auto outcome = std::make_shared<std::optional<Result<R, ThreadFailure>>>();
    try {
        std::thread thread([name, outcome, body = std::forward<F>(body)]() mutable {
            detail::name_current_thread(name);
            outcome->emplace(guarded(name, std::move(body)));
        });
        return JoinHandle<R>(std::move(name), std::move(thread), std::move(outcome));
    } catch (const std::system_error& error) {
        return fail(ThreadFailure{ThreadFailureKind::NotStarted, std::move(name), error.what()});
    }
}

/// Starts `body` on a detached thread called `name`; a failure of the body is written to standard error.
template <class F>
Result<void, ThreadFailure> spawn_detached(std::string name, F&& body) {
    auto started = spawn(std::move(name), [body = std::forward<F>(body)]() mutable {
        auto outcome = guarded(current_thread_name(), [&body] { std::move(body)(); });
        if (!outcome) {
            detail::report_detached_failure(outcome.error());
        }
    });
    if (!started) {
        return fail(std::move(started).error());
    }
    started->detach();
    return {};
}

}  // namespace base
