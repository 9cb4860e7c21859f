// The Linux run loop that a plug-in's editor registers its descriptors and timers with. The host's thread that
// owns the editor turns it: each turn waits (with poll) for a registered descriptor to become readable or for
// the next timer, then calls the handlers that are due. Without it a Linux editor never paints.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "kavlo/vst3/hostside/object.h"
#include "kavlo/vst3/sys/view.h"

namespace kavlo::hostside::run_loop {

struct RunLoop {
    const vst::linux_ui::IRunLoopVtbl* vtbl;
    Counted count;

    struct EventRegistration {
        vst::linux_ui::IEventHandler* handler;  // one reference held
        int fd;
    };
    struct TimerRegistration {
        vst::linux_ui::ITimerHandler* handler;  // one reference held
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
        std::uint64_t serial;
    };
    std::vector<EventRegistration> events;
    std::vector<TimerRegistration> timers;
    std::uint64_t next_serial = 1;

    RunLoop();
    ~RunLoop();

    /// The run loop that host objects hand to plug-ins. It lives for the whole process; only the thread that
    /// owns the plug-ins' editors turns it.
    [[nodiscard]] static RunLoop& shared();

    [[nodiscard]] vst::linux_ui::IRunLoop* loop() { return reinterpret_cast<vst::linux_ui::IRunLoop*>(this); }
    /// Waits at most `timeout` for a descriptor or a timer, then dispatches whatever is due. Returns the number
    /// of handler calls made. A readable `wake_fd` (the owner's own, never dispatched) ends the wait early.
    std::size_t turn(std::chrono::milliseconds timeout, int wake_fd = -1);
    /// The time until the next timer is due (zero when one is due now); none without timers.
    [[nodiscard]] std::optional<std::chrono::milliseconds> until_next_timer() const;
    [[nodiscard]] bool empty() const { return events.empty() && timers.empty(); }
};

/// Answers a query for the run-loop interface from another host object: gives the shared run loop.
[[nodiscard]] bool answer_run_loop_query(const char* iid, void** obj);

}  // namespace kavlo::hostside::run_loop
