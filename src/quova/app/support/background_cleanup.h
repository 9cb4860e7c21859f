// Releasing things whose release may block or take long (a finished job's thread, a service and its worker)
// on a named detached thread, so that the UI thread never waits for a drop or a join.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/channel.h"
#include "base/result.h"
#include "base/thread.h"

namespace quova_app_support::background_cleanup {

/// A job that runs once; what it captures is released with it.
using Job = std::function<void()>;

namespace detail {
struct JobSlot {
    std::mutex mutex;
    std::optional<Job> job;
};
}  // namespace detail

/// Starts a thread: the normal start, or a substitute in tests. Answers whether the thread started.
using ThreadStarter = std::function<bool(std::string name, std::function<void()> body)>;
[[nodiscard]] ThreadStarter normal_thread_start();

/// Runs `job` on a new detached thread called `name`. When no thread can be started, the job is neither run nor
/// released (it is kept for ever), so that nothing is released on the calling thread.
void detach_with_spawner(Job job, const ThreadStarter& start, std::string name);
void detach(std::string name, Job job);

/// As `detach`, for the application's release: when no thread can be started, the job runs here instead.
void detach_or_run_here_with_spawner(Job job, const ThreadStarter& start, std::string name);
void detach_or_run_here(std::string name, Job job);

/// Waits until every job handed to a detached thread here (by `detach`, `detach_or_run_here` or `Work::spawn`)
/// has returned and released what it captured, or until `limit` has passed; answers whether none is left. The
/// end of the process calls it, so that no cleanup thread, nor a worker it is joining, still runs while the
/// program's static objects are destroyed.
[[nodiscard]] bool settle(std::chrono::milliseconds limit);

/// A deferred job its owner starts on a thread of its own; dropped unstarted, its job is released on a thread
/// named "quova-unstarted-work-retire".
class Work {
  public:
    explicit Work(Job job);
    Work(Work&&) noexcept = default;
    Work& operator=(Work&&) noexcept;
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    /// Starts the job on a thread called `name`; on failure the job stays here.
    base::Result<void, base::ThreadFailure> spawn(std::string name);
    [[nodiscard]] bool holds_job() const { return slot_ != nullptr; }

  private:
    void release();
    std::shared_ptr<detail::JobSlot> slot_;
};

}  // namespace quova_app_support::background_cleanup

namespace quova_app_support::retirement {

/// The job that abandons a running operation: wait for its outcome, join its thread, release the outcome.
template <class Outcome, class R>
background_cleanup::Job detach_background_completion(base::Receiver<Outcome> outcome, base::JoinHandle<R> thread) {
    auto state = std::make_shared<std::pair<base::Receiver<Outcome>, base::JoinHandle<R>>>(std::move(outcome),
                                                                                           std::move(thread));
    return [state] {
        auto received = state->first.receive();
        (void)state->second.join();
        (void)received;
    };
}

}  // namespace quova_app_support::retirement
