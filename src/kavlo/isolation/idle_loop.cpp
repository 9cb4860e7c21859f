#include "kavlo/isolation/idle_loop.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/invariant.h"
#include "kavlo/isolation/editor_window.h"
#include "kavlo/vst3/hostside/run_loop.h"

namespace kavlo_isolation::idleloop {

namespace {

namespace ts = tunla::session;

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

/// The control-wait thread and the one job it may hold: a session to receive on, and then its reply.
struct ServicedControl::Waiter {
    std::mutex mutex;
    std::condition_variable job_ready;
    std::optional<ReceiverSession> job_session;
    ts::AbsoluteDeadline job_deadline;
    std::optional<ReceiverSession> reply_session;
    std::optional<base::Result<ts::ControlFrame, ts::SessionFailure>> reply;
    bool dropped = false;  // a receive broke off with an exception: its job is never answered
    bool closed = false;
    std::shared_ptr<IdleWake> waker;
    std::thread thread;

    void run() {
        for (;;) {
            std::optional<ReceiverSession> session;
            ts::AbsoluteDeadline deadline;
            {
                std::unique_lock lock(mutex);
                job_ready.wait(lock, [&] { return closed || job_session.has_value(); });
                if (!job_session) {
                    return;
                }
                session = std::move(job_session);
                job_session.reset();
                deadline = job_deadline;
            }
            // A receive that breaks off with an exception ends this thread; the waiting thread is told, so
            // that the worker stops instead of waiting for an answer that never comes.
            bool answered = true;
            try {
                auto received = session->receive_control(deadline);
                std::lock_guard lock(mutex);
                reply_session = std::move(session);
                reply.emplace(std::move(received));
            } catch (const std::exception&) {
                answered = false;
                std::lock_guard lock(mutex);
                dropped = true;
            }
            waker->wake();
            if (!answered) {
                return;
            }
        }
    }
};

ServicedControl::ServicedControl(ReceiverSession session, std::unique_ptr<IdlePump> pump,
                                 std::chrono::nanoseconds cadence)
    : session_(std::move(session)), pump_(std::move(pump)), cadence_(cadence) {
    if (!pump_) {
        return;
    }
    waker_ = pump_->waker();
    waiter_ = std::make_unique<Waiter>();
    waiter_->waker = waker_;
    try {
        waiter_->thread = std::thread([w = waiter_.get()] { w->run(); });
    } catch (const std::system_error&) {
        base::invariant(false, "the idle-wait helper thread spawns");
    }
    // "kavlo-control-wait", in the 15 characters Linux keeps of a thread name.
    ::pthread_setname_np(waiter_->thread.native_handle(), "kavlo-ctl-wait");
}

ServicedControl::~ServicedControl() {
    stop_waiter();
}

void ServicedControl::stop_waiter() {
    if (!waiter_) {
        return;
    }
    {
        std::lock_guard lock(waiter_->mutex);
        waiter_->closed = true;
    }
    waiter_->job_ready.notify_all();
    if (waiter_->thread.joinable()) {
        waiter_->thread.join();
    }
    waiter_.reset();
}

base::Result<ts::ControlFrame, ts::SessionFailure> ServicedControl::receive_control(ts::AbsoluteDeadline deadline) {
    base::invariant(session_.has_value(), "the session is always returned before the next operation");
    if (!waiter_) {
        return session_->receive_control(deadline);
    }
    {
        std::lock_guard lock(waiter_->mutex);
        waiter_->job_session = std::move(session_);
        waiter_->job_deadline = deadline;
    }
    session_.reset();
    waiter_->job_ready.notify_one();
    pump_->turn(std::chrono::nanoseconds::zero());
    for (;;) {
        {
            std::lock_guard lock(waiter_->mutex);
            base::invariant(!waiter_->dropped, "the idle-wait helper thread dropped a job without answering");
            if (waiter_->reply) {
                auto result = std::move(*waiter_->reply);
                waiter_->reply.reset();
                session_ = std::move(waiter_->reply_session);
                waiter_->reply_session.reset();
                return result;
            }
        }
        pump_->turn(cadence_);
    }
}

base::Result<void, ts::SessionFailure> ServicedControl::send_control(std::uint32_t kind,
                                                                     std::span<const std::uint8_t> payload,
                                                                     ts::AbsoluteDeadline deadline) {
    base::invariant(session_.has_value(), "the session is always returned before the next operation");
    return session_->send_control(kind, payload, deadline);
}

ReceiverSession ServicedControl::take_session() && {
    stop_waiter();
    base::invariant(session_.has_value(), "the session is always returned before the next operation");
    ReceiverSession session = std::move(*session_);
    session_.reset();
    return session;
}

}  // namespace kavlo_isolation::idleloop
