// Independent jobs spread over a few threads started for them: the calling thread works too, and each thread takes
// the next job that no other has taken until none is left.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace base {

/// Runs `job(i)` once for every i below `count`, on the calling thread and up to `threads - 1` threads called
/// `name`, and returns once every job is done. `alongside`, when given, runs on the calling thread while the other
/// threads start on the jobs, before the calling thread joins them. Where no further thread can be started, the
/// threads that run take the rest. A job that breaks an invariant or runs out of memory on another thread ends the
/// run as the same failure on the calling thread, once no job is running; the jobs not yet taken by then are not
/// run, nor are they after `alongside` or a job of the calling thread fails.
void run_jobs_on_threads(const std::string& name, std::size_t count, std::size_t threads,
                         const std::function<void(std::size_t)>& job, const std::function<void()>& alongside = {});

}  // namespace base
