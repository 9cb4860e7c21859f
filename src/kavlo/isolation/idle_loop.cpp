#include "kavlo/isolation/idle_loop.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/invariant.h"
#include "kavlo/isolation/editor_window.h"
#include "kavlo/vst3/hostside/run_loop.h"

namespace kavlo_isolation::idleloop {

namespace {

namespace ts = tunla::session;

/// How often a wait that broke off looks whether the helper died before reaching its job.
constexpr std::chrono::milliseconds kHelperDeathPoll{20};

class EventWake final : public IdleWake {
  public:
    explicit EventWake(int fd) : fd_(fd) {}
    ~EventWake() override { ::close(fd_); }
    void wake() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
    }
    /// Takes back every wake signalled so far.
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t read = ::read(fd_, &count, sizeof count);
    }
    [[nodiscard]] int fd() const { return fd_; }

  private:
    int fd_;
};

/// Turns the Linux run loop that plug-ins register their descriptors and timers with; a wake makes the poll of
/// the current turn return.
class RunLoopPump final : public IdlePump {
  public:
    RunLoopPump(std::shared_ptr<EventWake> wake, bool drains_app_events)
        : wake_(std::move(wake)), drains_app_events_(drains_app_events) {}

    void turn(std::chrono::nanoseconds timeout) override {
        const auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout);
        kavlo::hostside::run_loop::RunLoop::shared().turn(millis, wake_->fd());
        wake_->clear();
        if (drains_app_events_) {
            edwindow::drain_app_events();
        }
    }
    std::shared_ptr<IdleWake> waker() override { return wake_; }

  private:
    std::shared_ptr<EventWake> wake_;
    bool drains_app_events_;
};

}  // namespace

std::unique_ptr<IdlePump> main_thread_pump(bool drains_app_events) {
    if (::getpid() != ::gettid()) {
        return nullptr;
    }
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<RunLoopPump>(std::make_shared<EventWake>(fd), drains_app_events);
}

/// The helper thread and its unbounded job queue; a job left unanswered because it threw is reported to the
/// waiting thread, and the helper ends with it.
struct IdleWaiter::Helper {
    std::mutex mutex;
    std::condition_variable job_ready;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    bool died = false;  // a job broke off with an exception; the helper has ended
    std::thread thread;

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                job_ready.wait(lock, [&] { return closed || !jobs.empty(); });
                if (jobs.empty()) {
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                job();
            } catch (...) {
                std::lock_guard lock(mutex);
                died = true;
                return;
            }
        }
    }
};

IdleWaiter::IdleWaiter(std::unique_ptr<IdlePump> pump, std::chrono::nanoseconds slice)
    : pump_(std::move(pump)), slice_(slice), waker_(pump_->waker()), helper_(std::make_unique<Helper>()) {
    try {
        helper_->thread = std::thread([h = helper_.get()] { h->run(); });
    } catch (const std::system_error&) {
        base::invariant(false, "the idle-wait helper thread spawns");
    }
    // "kavlo-control-wait", in the 15 characters Linux keeps of a thread name.
    ::pthread_setname_np(helper_->thread.native_handle(), "kavlo-ctl-wait");
}

IdleWaiter::~IdleWaiter() {
    if (helper_) {
        {
            std::lock_guard lock(helper_->mutex);
            helper_->closed = true;
        }
        helper_->job_ready.notify_all();
        if (helper_->thread.joinable()) {
            helper_->thread.join();
        }
    }
}

void IdleWaiter::finish() {
    if (!helper_) {
        return;
    }
    {
        std::lock_guard lock(helper_->mutex);
        helper_->closed = true;
    }
    helper_->job_ready.notify_all();
    helper_->thread.join();
    const bool died = helper_->died;
    helper_.reset();
    base::invariant(!died, "a scoped thread panicked");
}

void IdleWaiter::wait_for(std::function<void()> job) {
    // The answer and whether it came, shared with the helper; the job's own result lives in the caller's frame,
    // which this wait keeps alive until the helper is done with it.
    struct Reply {
        std::mutex mutex;
        std::condition_variable settled;  // told when the job answers or breaks off
        bool answered = false;
        bool dropped = false;
    };
    auto reply = std::make_shared<Reply>();
    auto posted = [job = std::move(job), reply, waker = waker_] {
        try {
            job();
        } catch (...) {
            {
                std::lock_guard lock(reply->mutex);
                reply->dropped = true;
            }
            reply->settled.notify_all();
            waker->wake();
            throw;
        }
        {
            std::lock_guard lock(reply->mutex);
            reply->answered = true;
        }
        reply->settled.notify_all();
        waker->wake();
    };
    {
        std::lock_guard lock(helper_->mutex);
        base::invariant(!helper_->closed && !helper_->died, "the idle-wait helper thread outlives every wait");
        helper_->jobs.push_back(std::move(posted));
    }
    helper_->job_ready.notify_one();
    const auto dropped = [&] {
        std::lock_guard lock(reply->mutex);
        return reply->dropped;
    };
    // The helper ends after the job that broke off has marked its reply, so a helper found dead with this reply
    // unmarked died of an earlier job, and this one, still queued, will never run.
    const auto helper_died = [&] {
        std::lock_guard lock(helper_->mutex);
        return helper_->died;
    };
    const auto settled = [&] {
        {
            std::lock_guard lock(reply->mutex);
            base::invariant(!reply->dropped, "the idle-wait helper thread dropped a job without answering");
            if (reply->answered) {
                return true;
            }
        }
        if (helper_died()) {
            base::invariant(!dropped(), "the idle-wait helper thread dropped a job without answering");
            base::invariant(false, "the idle-wait helper thread outlives every wait");
        }
        return false;
    };
    try {
        pump_->turn(std::chrono::nanoseconds::zero());
        while (!settled()) {
            pump_->turn(slice_);
        }
    } catch (...) {
        // Something the pump ran broke off: the job still uses this frame, so it must end before the frame does.
        // It may be a receive that waits for the host's next message, so this thread sleeps until the job is done
        // rather than spinning, looking now and then whether the helper died of an earlier job and will never run
        // this one.
        std::unique_lock lock(reply->mutex);
        while (!reply->answered && !reply->dropped) {
            lock.unlock();
            if (helper_died()) {
                break;
            }
            lock.lock();
            reply->settled.wait_for(lock, kHelperDeathPoll, [&] { return reply->answered || reply->dropped; });
        }
        throw;
    }
}

ServicedControl::ServicedControl(ReceiverSession session, std::unique_ptr<IdlePump> pump,
                                 std::chrono::nanoseconds slice)
    : session_(std::move(session)) {
    if (pump) {
        waiter_.emplace(std::move(pump), slice);
    }
}

ReceiverSession& ServicedControl::lent_session() {
    base::invariant(session_.has_value(), "the session is always returned before the next operation");
    return *session_;
}

base::Result<ts::ControlFrame, ts::SessionFailure> ServicedControl::receive_control(ts::AbsoluteDeadline deadline) {
    return with_session_while_serviced([&](ReceiverSession& session) { return session.receive_control(deadline); });
}

base::Result<void, ts::SessionFailure> ServicedControl::send_control(std::uint32_t kind,
                                                                     std::span<const std::uint8_t> payload,
                                                                     ts::AbsoluteDeadline deadline) {
    return lent_session().send_control(kind, payload, deadline);
}

ReceiverSession ServicedControl::take_session() && {
    if (waiter_) {
        waiter_->finish();
        waiter_.reset();
    }
    ReceiverSession session = std::move(lent_session());
    session_.reset();
    return session;
}

}  // namespace kavlo_isolation::idleloop
