/*
 * Hands out job indexes from one atomic counter that the calling thread and its helpers all draw
 * on. The helpers start first, then `alongside` runs, then the calling thread works and joins
 * them. A shared flag stops new jobs after a failure, while jobs already running go on to their
 * end.
 */
#include "base/job_threads.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <vector>

#include "base/invariant.h"
#include "base/thread.h"

namespace base {

void run_jobs_on_threads(const std::string& name, std::size_t count, std::size_t threads,
                         const std::function<void(std::size_t)>& job, const std::function<void()>& alongside) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        try {
            for (std::size_t i = next++; i < count && !failed; i = next++) {
                job(i);
            }
        } catch (...) {
            failed = true;
            throw;
        }
    };
    std::vector<JoinHandle<void>> helpers;
    const std::size_t wanted = std::min(threads, count);
    // Counts from 1 because the calling thread is one of the workers: 4 threads and 2 jobs start a
    // single helper.
    for (std::size_t started = 1; started < wanted; ++started) {
        auto helper = spawn(name, work);
        if (!helper) {
            break;
        }
        helpers.push_back(std::move(*helper));
    }
    // Dropping the handles while this thread unwinds still waits for the helpers.
    if (alongside) {
        try {
            alongside();
        } catch (...) {
            failed = true;
            throw;
        }
    }
    work();
    std::optional<ThreadFailure> failure;
    // Joins all helpers before throwing and keeps the first failure in starting order.
    for (auto& helper : helpers) {
        if (auto joined = helper.join(); !joined && !failure) {
            failure = joined.error();
        }
    }
    if (failure) {
        if (failure->kind == ThreadFailureKind::OutOfMemory) {
            throw std::bad_alloc();
        }
        throw InvariantViolation(failure->detail);
    }
}

}  // namespace base
