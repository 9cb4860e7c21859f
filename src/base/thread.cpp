/*
 * Keeps a thread's full name in thread-local storage beside the shortened one given to the system,
 * and words the failures of threads.
 */
#include "base/thread.h"

#include <pthread.h>

#include <cstdio>

namespace base {

namespace {

thread_local std::string thread_name;

// The system keeps thread names of at most 15 bytes.
constexpr std::size_t system_name_bytes = 15;

}  // namespace

std::string ThreadFailure::message() const {
    return thread + " stopped: " + detail;
}

std::string_view current_thread_name() {
    // The view points into the calling thread's own string and must not outlive that thread.
    return thread_name;
}

namespace detail {

void name_current_thread(const std::string& name) {
    thread_name = name;
    std::string system_name = name.substr(0, system_name_bytes);
    pthread_setname_np(pthread_self(), system_name.c_str());
}

void report_detached_failure(const ThreadFailure& failure) {
    std::string line = "quova: " + failure.message() + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace detail

}  // namespace base
