/*
 * Polls the parent process id from a detached thread and ends the whole process group once it
 * differs from the one recorded at start.
 */
#include "kavlo/isolation/orphan.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kavlo_isolation::orphan {

namespace {

void* watch(void* argument) {
    const pid_t parent = static_cast<pid_t>(reinterpret_cast<std::intptr_t>(argument));
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (::getppid() != parent) {
            terminate_orphaned_group();
        }
    }
}

}  // namespace

void watch_parent() {
    const pid_t parent = ::getppid();
    // A parent of 1 means the worker already belongs to init, so no later change would show that
    // the application has gone.
    if (parent == 0 || parent == 1) {
        return;
    }
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, watch, reinterpret_cast<void*>(static_cast<std::intptr_t>(parent))) != 0) {
        return;
    }
    // "kavlo-orphan-watchdog", in the 15 characters Linux keeps of a thread name.
    ::pthread_setname_np(thread, "kavlo-orphan-wd");
    ::pthread_detach(thread);
}

void terminate_orphaned_group() {
    ::kill(0, SIGKILL);
    // Runs only if the group kill has not ended this process; `_Exit` skips exit handlers and
    // static destructors.
    std::_Exit(kOrphanedExit);
}

}  // namespace kavlo_isolation::orphan
