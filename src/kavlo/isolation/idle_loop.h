// Keeps a worker's main thread turning its run loop while it waits for the host. Plug-ins and their editors do
// their work through the main thread's run loop (their descriptors and timers) and freeze when it stops, yet the
// worker spends most of its life waiting for the next control message. So a second thread, "kavlo-control-wait",
// does the blocking receive while the main thread turns the run loop in short slices, and wakes it the moment the
// message is there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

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

/// The control channel of a worker body: a blocking receive on the caller's thread without a pump, else a
/// receive done by "kavlo-control-wait" while the calling thread turns the pump.
class ServicedControl {
  public:
    ServicedControl(ReceiverSession session, std::unique_ptr<IdlePump> pump, std::chrono::nanoseconds cadence);
    ServicedControl(const ServicedControl&) = delete;
    ServicedControl& operator=(const ServicedControl&) = delete;
    /// Ends and joins the control-wait thread.
    ~ServicedControl();

    [[nodiscard]] base::Result<tunla::session::ControlFrame, tunla::session::SessionFailure> receive_control(
        tunla::session::AbsoluteDeadline deadline);
    [[nodiscard]] base::Result<void, tunla::session::SessionFailure> send_control(
        std::uint32_t kind, std::span<const std::uint8_t> payload, tunla::session::AbsoluteDeadline deadline);

    /// The session between receives; the control-wait thread has ended.
    [[nodiscard]] ReceiverSession take_session() &&;
    [[nodiscard]] ReceiverSession& session() { return *session_; }
    [[nodiscard]] IdlePump* pump() { return pump_.get(); }

  private:
    struct Waiter;
    void stop_waiter();

    std::optional<ReceiverSession> session_;
    std::unique_ptr<IdlePump> pump_;
    std::chrono::nanoseconds cadence_;
    std::shared_ptr<IdleWake> waker_;
    std::unique_ptr<Waiter> waiter_;
};

}  // namespace kavlo_isolation::idleloop
