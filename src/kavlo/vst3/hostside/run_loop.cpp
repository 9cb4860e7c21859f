/*
 * Keeps the list of descriptor and timer handlers and calls them from the thread that turns the
 * loop. Registering appends an entry and takes a reference on the handler; unregistering removes
 * the entries and gives those references back. A turn polls for no longer than the earliest timer
 * allows, dispatches ready descriptors first, then timers that have come due. Handlers may change
 * both lists while being called, so a turn works from snapshots and looks each registration up
 * again before its call. The lists have no lock of their own.
 */
#include "kavlo/vst3/hostside/run_loop.h"

#include <poll.h>

#include <algorithm>

namespace kavlo::hostside::run_loop {
namespace {

namespace lx = vst::linux_ui;

RunLoop* self_of(void* self) {
    return owner_of<RunLoop>(self, 0);
}

vst::tresult query(vst::FUnknown* self, const char* iid, void** obj) {
    return query_single<lx::IRunLoop>(self_of(self), self, iid, obj);
}

/// Drops every registration of `handler`, then releases the reference each one held, once the list no longer
/// names it.
template <class Registration, class Handler>
void release_registrations(std::vector<Registration>& registrations, Handler* handler) {
    // A handler registered twice appears here twice, so it is released once per registration.
    // Releasing inside the erase would be risky: the last release can destroy the handler, whose
    // destructor may call back into this loop while the vector is half rearranged.
    std::vector<Handler*> released;
    std::erase_if(registrations, [&](const Registration& r) {
        if (r.handler == handler) {
            released.push_back(r.handler);
            return true;
        }
        return false;
    });
    for (Handler* h : released) {
        vst::unknown(h)->release();
    }
}

vst::tresult register_event_handler(lx::IRunLoop* self, lx::IEventHandler* handler, lx::FileDescriptor fd) {
    RunLoop* loop = self_of(self);
    return guarded_call(loop->count, [&] {
        if (handler == nullptr || fd < 0) {
            return vst::kInvalidArgument;
        }
        // The entry goes in before the reference is taken, so a push_back that throws leaves no
        // reference without an owner.
        loop->events.push_back({handler, fd});
        vst::unknown(handler)->addRef();
        return vst::kResultOk;
    });
}

vst::tresult unregister_event_handler(lx::IRunLoop* self, lx::IEventHandler* handler) {
    RunLoop* loop = self_of(self);
    return guarded_call(loop->count, [&] {
        if (handler == nullptr) {
            return vst::kInvalidArgument;
        }
        release_registrations(loop->events, handler);
        return vst::kResultOk;
    });
}

vst::tresult register_timer(lx::IRunLoop* self, lx::ITimerHandler* handler, lx::TimerInterval milliseconds) {
    RunLoop* loop = self_of(self);
    return guarded_call(loop->count, [&] {
        if (handler == nullptr) {
            return vst::kInvalidArgument;
        }
        // A day bounds the interval so that the due time cannot overflow.
        auto interval = std::chrono::milliseconds(std::min<lx::TimerInterval>(milliseconds, 86'400'000));
        // The first call comes one full interval from now. The interval is capped first: a request
        // for 100,000,000 ms is stored as 86,400,000. The serial identifies this registration even
        // when the same handler registers several timers.
        loop->timers.push_back({handler, interval, std::chrono::steady_clock::now() + interval, loop->next_serial++});
        vst::unknown(handler)->addRef();
        return vst::kResultOk;
    });
}

vst::tresult unregister_timer(lx::IRunLoop* self, lx::ITimerHandler* handler) {
    RunLoop* loop = self_of(self);
    return guarded_call(loop->count, [&] {
        if (handler == nullptr) {
            return vst::kInvalidArgument;
        }
        release_registrations(loop->timers, handler);
        return vst::kResultOk;
    });
}

constexpr lx::IRunLoopVtbl kTable{
    {query, [](vst::FUnknown* self) { return add_reference(self_of(self)); },
     [](vst::FUnknown* self) { return release_reference(self_of(self)); }},
    register_event_handler,
    unregister_event_handler,
    register_timer,
    unregister_timer,
};

}  // namespace

RunLoop::RunLoop() : vtbl(&kTable) {}

// Gives back the references of handlers that are still registered, one per entry in either list.
RunLoop::~RunLoop() {
    for (auto& r : events) {
        vst::unknown(r.handler)->release();
    }
    for (auto& r : timers) {
        vst::unknown(r.handler)->release();
    }
}

RunLoop& RunLoop::shared() {
    static RunLoop* loop = new RunLoop();  // never released: plug-ins may hold it until the process ends
    return *loop;
}

std::optional<std::chrono::milliseconds> RunLoop::until_next_timer() const {
    if (timers.empty()) {
        return std::nullopt;
    }
    auto now = std::chrono::steady_clock::now();
    // The list is in order of registration, not of due time, so the earliest has to be searched
    // for; the empty case was handled above, which makes the dereference valid.
    auto next =
        std::min_element(timers.begin(), timers.end(), [](const auto& a, const auto& b) { return a.due < b.due; })->due;
    if (next <= now) {
        return std::chrono::milliseconds(0);
    }
    // Rounding up matters: with 1.2 ms left the result is 2 ms. Rounded down to 1 ms, the wait
    // would end before the timer is due and the turn would fire nothing.
    return std::chrono::ceil<std::chrono::milliseconds>(next - now);
}

std::size_t RunLoop::turn(std::chrono::milliseconds timeout, int wake_fd) {
    auto wait = timeout;
    if (auto timer = until_next_timer()) {
        wait = std::min(wait, *timer);
    }
    // A snapshot of the descriptors: handlers called below may add or remove entries in the event
    // list, which would invalidate iteration over it.
    std::vector<pollfd> fds;
    fds.reserve(events.size() + 1);
    for (const auto& r : events) {
        fds.push_back({r.fd, POLLIN, 0});
    }
    fds.push_back({wake_fd, POLLIN, 0});  // poll skips a negative descriptor
    // Poll takes a negative timeout as wait forever, so a negative wait is raised to zero, which
    // checks the descriptors and returns at once.
    int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(0, wait.count())));
    std::size_t calls = 0;
    if (ready > 0) {
        for (const auto& fd : fds) {
            // Hang-ups and errors are reported by poll without being asked for, and they count as
            // ready so that the handler learns of them by reading. The wake descriptor merely ends
            // the wait.
            if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0 || fd.fd == wake_fd) {
                continue;
            }
            // Handlers may unregister themselves or others while called: look each up again.
            auto found = std::find_if(events.begin(), events.end(), [&](const auto& r) { return r.fd == fd.fd; });
            if (found == events.end()) {
                continue;
            }
            lx::IEventHandler* handler = found->handler;
            // The extra reference keeps the handler alive through its own call, even if it
            // unregisters itself there and the list's reference goes away.
            vst::unknown(handler)->addRef();
            handler->onFDIsSet(fd.fd);
            vst::unknown(handler)->release();
            ++calls;
        }
    }
    // Each timer fires at most once per turn; a timer registered during the turn waits for the next.
    auto now = std::chrono::steady_clock::now();
    // Serials are collected instead of iterators or positions, which a handler could invalidate by
    // registering or unregistering. A timer removed by an earlier handler is simply not found
    // below.
    std::vector<std::uint64_t> due;
    for (const auto& r : timers) {
        if (r.due <= now) {
            due.push_back(r.serial);
        }
    }
    for (std::uint64_t serial : due) {
        auto found = std::find_if(timers.begin(), timers.end(), [&](const auto& r) { return r.serial == serial; });
        if (found == timers.end()) {
            continue;
        }
        // Rescheduling comes before the call because the callback may change the list and leave
        // the iterator dangling. Counting from now drops missed periods: a 10 ms timer that is 35
        // ms late fires once and is next due 10 ms from now, not four times in a row.
        found->due = now + found->interval;
        lx::ITimerHandler* handler = found->handler;
        vst::unknown(handler)->addRef();
        handler->onTimer();
        vst::unknown(handler)->release();
        ++calls;
    }
    return calls;
}

bool answer_run_loop_query(const char* iid, void** obj) {
    if (!lx::IRunLoop::iid.matches(iid)) {
        return false;
    }
    RunLoop& loop = RunLoop::shared();
    // This reference belongs to the caller along with the pointer written next.
    add_reference(&loop);
    *obj = loop.loop();
    return true;
}

}  // namespace kavlo::hostside::run_loop
