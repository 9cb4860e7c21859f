// What a running freeze shares with the UI thread and how long it may still take: the progress word and phase the
// render thread writes, the record of a cancellation, the render's budget and deadline, and the status line
// ("Freeze: Rendering audio (12 s / 20 min)") the status bar shows for it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/channel.h"
#include "base/thread.h"
#include "quova/app/plugin_host_phase/plugin_host_phase.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/audio/render_progress.h"

namespace quova_app_freeze_job {

using Clock = std::chrono::steady_clock;
using quova_audio::vst3_render::RenderPhase;

/// A render that is cancelled while rendering is given at most this long to notice.
inline constexpr std::chrono::seconds kRenderingCancelCeiling{30};

/// Written by the render thread, read by the UI thread without waiting.
class FreezeProgress {
  public:
    /// Starts in the first phase, now.
    FreezeProgress();

    /// Stores both counts at once; the first report moves the phase to rendering.
    void set(std::uint32_t completed, std::uint32_t total);
    /// A new phase, starting now, when it differs from the current one.
    void set_phase(RenderPhase phase);
    /// (completed, total).
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> counts() const;
    /// The phase and when it began; none while the render thread holds it.
    [[nodiscard]] std::optional<std::pair<RenderPhase, Clock::time_point>> phase();
    /// The phase, or the first phase since `started_at` while the render thread holds it.
    [[nodiscard]] std::pair<RenderPhase, Clock::time_point> phase_or_start(Clock::time_point started_at);

  private:
    std::atomic<std::uint64_t> progress_{0};  // completed in the upper half, total in the lower
    std::mutex phase_lock_;
    std::pair<RenderPhase, Clock::time_point> phase_;
};

/// The observer a freeze render reports to: progress and phase into `progress`, cancellation from `cancel`.
[[nodiscard]] quova_audio::vst3_render::RenderObserver freeze_observer(const std::shared_ptr<std::atomic<bool>>& cancel,
                                                                       const std::shared_ptr<FreezeProgress>& progress);

/// When a cancellation was asked for and how long the render is given to stop; shown with "Cancelling…".
struct FreezeCancelStatus {
    Clock::time_point cancelled_at;
    Clock::duration bound{0};
};

/// The budget and the deadline of one render, measured from its start.
struct RenderWindow {
    Clock::time_point started_at;
    Clock::duration budget{0};  // already limited to the isolated render ceiling

    /// Limits the budget to the isolated render ceiling.
    [[nodiscard]] static RenderWindow starting(Clock::time_point started_at, Clock::duration requested_budget);
    /// The budget plus the worker's margin, at most the worker's ceiling.
    [[nodiscard]] Clock::duration deadline() const;
    /// What is left of the deadline at `at`; never negative.
    [[nodiscard]] Clock::duration remaining_at(Clock::time_point at) const;
};

/// The phase of a render started at `started_at` and when it began; the first phase when there is no progress.
[[nodiscard]] std::pair<RenderPhase, Clock::time_point> render_phase(const std::shared_ptr<FreezeProgress>& progress,
                                                                     Clock::time_point started_at);

/// The status line of a phase: the phase's label, the time since `since` and the limit.
[[nodiscard]] std::string phase_line(quova_app_plugin_host_phase::PluginHostPhase::Kind kind, Clock::time_point since,
                                     Clock::duration limit, Clock::time_point now);
/// The host phase of a render phase.
[[nodiscard]] quova_app_plugin_host_phase::PluginHostPhase::Kind host_phase_of(RenderPhase phase);

/// The "Cancelling…" line of a cancelled render: from the recorded cancellation, or from now with `bound_now` when
/// none was recorded.
[[nodiscard]] std::string cancelling_line(const std::optional<FreezeCancelStatus>& recorded, Clock::duration bound_now,
                                          Clock::time_point now);

/// The receiving end and the thread of a render; moved-from, it holds neither.
template <class Outcome>
class FreezeThread {
  public:
    FreezeThread() = default;
    FreezeThread(base::Receiver<Outcome> outcome, std::optional<base::JoinHandle<void>> worker)
        : outcome_(std::move(outcome)), worker_(std::move(worker)) {}
    FreezeThread(FreezeThread&& other) noexcept
        : outcome_(std::exchange(other.outcome_, std::nullopt)), worker_(std::exchange(other.worker_, std::nullopt)) {}
    /// Only a job being made is given its thread; one already running is finished first.
    FreezeThread& operator=(FreezeThread&& other) noexcept {
        if (this != &other) {
            finish_on("quova-freeze-finish");
            outcome_ = std::exchange(other.outcome_, std::nullopt);
            worker_ = std::exchange(other.worker_, std::nullopt);
        }
        return *this;
    }
    ~FreezeThread() { finish_on("quova-freeze-finish"); }

    /// Runs `render` on a thread called `name` and hands over the outcome it answers; the render and all it holds
    /// are dropped on that thread once the outcome is sent. When no thread starts, `poll` gives its silent failure.
    template <class Render>
    [[nodiscard]] static FreezeThread spawn(std::string name, Render render) {
        auto [sender, receiver] = base::make_channel<Outcome>();
        auto started = base::spawn(
            std::move(name), [sender = std::move(sender), render = std::optional<Render>(std::move(render))]() mutable {
                (void)sender.send((*render)());
                render.reset();
            });
        std::optional<base::JoinHandle<void>> worker;
        if (started) {
            worker.emplace(std::move(*started));
        }
        return FreezeThread(std::move(receiver), std::move(worker));
    }

    [[nodiscard]] bool active() const { return outcome_.has_value() || worker_.has_value(); }

    /// The outcome once there is one; a thread gone without one gives `silent_failure`.
    template <class Failure>
    [[nodiscard]] std::optional<Outcome> poll(std::string_view silent_failure) {
        if (!outcome_) {
            return std::nullopt;
        }
        auto received = outcome_->try_receive();
        if (received) {
            return std::move(*received);
        }
        if (received.error() == base::ReceiveError::Closed) {
            return Outcome{Failure{std::string(silent_failure)}};
        }
        return std::nullopt;
    }

    /// Hands both to a detached thread called `name`, which drops the receiving end first, so that a render that
    /// finishes now drops its outcome on its own thread, and then joins the render.
    void finish_on(std::string name) {
        if (!active()) {
            return;
        }
        auto leftovers = std::make_shared<FreezeThread>(std::move(*this));
        quova_app_support::background_cleanup::detach(std::move(name), [leftovers] {
            leftovers->outcome_.reset();
            if (leftovers->worker_) {
                (void)leftovers->worker_->join();
                leftovers->worker_.reset();
            }
        });
    }

  private:
    std::optional<base::Receiver<Outcome>> outcome_;
    std::optional<base::JoinHandle<void>> worker_;
};

}  // namespace quova_app_freeze_job
