// Keeps a worker's main thread turning its run loop while it waits for the host. Plug-ins and their editors do
// their work through the main thread's run loop (their descriptors and timers) and freeze when it stops, yet the
// worker spends most of its life waiting for the next control message. So a second thread, "kavlo-control-wait",
// does the blocking receive while the main thread turns the run loop in short slices, and wakes it the moment the
// message is there.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

#include "base/result.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::idleloop {

using ReceiverSession = tunla::session::Session<tunla::session::Receiver, tunla::session::Ready>;

/// Makes a pump's current or next turn return promptly; callable from any thread.
class IdleWake {
  public:
    virtual ~IdleWake() = default;
    virtual void wake() = 0;
};

/// Runs one thread's event loop in slices.
class IdlePump {
  public:
    virtual ~IdlePump() = default;
    /// Runs the loop for at most `timeout`, returning early once woken.
    virtual void turn(std::chrono::nanoseconds timeout) = 0;
    [[nodiscard]] virtual std::shared_ptr<IdleWake> waker() = 0;
};

/// The cadence at which a waiting main thread turns its run loop.
inline constexpr std::chrono::milliseconds kServiceCadence{50};

/// The pump of the process's main thread: the plug-ins' Linux run loop, woken through an event descriptor, and
/// after each turn the editor windows' pending events when `drains_app_events`. None on any other thread or when
/// the wake descriptor cannot be made.
[[nodiscard]] std::unique_ptr<IdlePump> main_thread_pump(bool drains_app_events = false);

/// Waits while pumping: each job runs on the helper thread "kavlo-control-wait" while the calling thread turns the
/// pump in slices, and the helper wakes the pump the moment the job is done. The helper lives as long as the waiter
/// and runs one job at a time.
class IdleWaiter {
  public:
    IdleWaiter(std::unique_ptr<IdlePump> pump, std::chrono::nanoseconds slice);
    IdleWaiter(const IdleWaiter&) = delete;
    IdleWaiter& operator=(const IdleWaiter&) = delete;
    /// Closes the job queue and joins the helper once it has finished its last job.
    ~IdleWaiter();

    /// Runs `job` on the helper thread and gives back what it returned; the calling thread turns the pump until
    /// then. A job that throws stops the worker: its answer never comes.
    template <class Job>
    auto wait(Job&& job) -> std::invoke_result_t<Job&> {
        using Answer = std::invoke_result_t<Job&>;
        if constexpr (std::is_void_v<Answer>) {
            wait_for([&] { std::invoke(job); });
        } else {
            std::optional<Answer> answer;
            wait_for([&] { answer.emplace(std::invoke(job)); });
            return std::move(*answer);
        }
    }

    /// Joins the helper; the worker stops when the helper died of an exception.
    void finish();

  private:
    struct Helper;
    /// Queues `job` and turns the pump until the helper has run it.
    void wait_for(std::function<void()> job);

    std::unique_ptr<IdlePump> pump_;
    std::chrono::nanoseconds slice_;
    std::shared_ptr<IdleWake> waker_;
    std::unique_ptr<Helper> helper_;
};

/// The control channel of a worker body: a blocking receive on the caller's thread without a pump, else a
/// receive done by "kavlo-control-wait" while the calling thread turns the pump.
class ServicedControl {
  public:
    ServicedControl(ReceiverSession session, std::unique_ptr<IdlePump> pump, std::chrono::nanoseconds slice);
    ServicedControl(const ServicedControl&) = delete;
    ServicedControl& operator=(const ServicedControl&) = delete;

    [[nodiscard]] base::Result<tunla::session::ControlFrame, tunla::session::SessionFailure> receive_control(
        tunla::session::AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, tunla::session::SessionFailure> send_control(
        std::uint32_t kind, std::span<const std::uint8_t> payload, tunla::session::AbsoluteDeadline deadline);

    /// Runs `operation` on the session: on the helper thread while this thread keeps the pump turning, so that a
    /// long transfer (a plug-in state of up to 256 MiB) never freezes the plug-in's windows; on this thread
    /// without a pump.
    template <class Operation>
    auto with_session_while_serviced(Operation&& operation) -> std::invoke_result_t<Operation&, ReceiverSession&> {
        ReceiverSession& session = lent_session();
        if (!waiter_) {
            return std::invoke(operation, session);
        }
        return waiter_->wait([&] { return std::invoke(operation, session); });
    }

    /// The session back, once the helper has ended; the worker stops when the helper died of an exception.
    [[nodiscard]] ReceiverSession take_session() &&;

  private:
    ReceiverSession& lent_session();

    std::optional<ReceiverSession> session_;
    std::optional<IdleWaiter> waiter_;
};

/// Runs `body` with the session as a `ServicedControl` whose waits keep `pump` turning (every wait blocks directly
/// without one), and puts the session back afterwards.
template <class Body>
auto with_serviced_control(ReceiverSession& session, std::unique_ptr<IdlePump> pump, std::chrono::nanoseconds slice,
                           Body&& body) -> std::invoke_result_t<Body&, ServicedControl&> {
    ServicedControl control(std::move(session), std::move(pump), slice);
    auto result = std::invoke(body, control);
    session = std::move(control).take_session();
    return result;
}

}  // namespace kavlo_isolation::idleloop
