// What a running freeze shares with the UI thread and how long it may still take: the progress word and phase the
// render thread writes, the record of a cancellation, the render's budget and deadline, the status line
// ("Freeze: Rendering audio (12 s / 20 min)") the status bar shows for it, and the running render a freeze job
// holds.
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

/// One render running on a thread of its own, as its job holds it: the receiving end of its outcome, the thread,
/// the render's window, the cancel flag and progress record the render shares, and the record of a cancellation.
/// Dropped or replaced, the render is told to stop and finished on a thread of its own; moved-from, it holds nothing.
template <class Outcome>
class RunningRender {
  public:
    RunningRender() = default;
    RunningRender(RunningRender&& other) noexcept { take(other); }
    /// The render this one held is told to stop and finished, as when dropped.
    RunningRender& operator=(RunningRender&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~RunningRender() { release(); }

    /// Runs `render(observer)` on a thread called `name`, its window starting now with `budget`; `finisher` names
    /// the thread that finishes it once dropped. The render and all it holds are dropped on its thread once the
    /// outcome is sent. When no thread starts, `poll` gives its silent failure.
    template <class Render>
    [[nodiscard]] static RunningRender start(std::string name, std::string_view finisher, Clock::duration budget,
                                             Render render) {
        RunningRender run;
        run.progress_ = std::make_shared<FreezeProgress>();
        run.window_ = RenderWindow::starting(Clock::now(), budget);
        run.cancel_ = std::make_shared<std::atomic<bool>>(false);
        run.finisher_ = finisher;
        auto [sender, receiver] = base::make_channel<Outcome>();
        auto started =
            base::spawn(std::move(name), [sender = std::move(sender), render = std::optional<Render>(std::move(render)),
                                          observer = freeze_observer(run.cancel_, run.progress_)]() mutable {
                (void)sender.send((*render)(observer));
                render.reset();
            });
        run.outcome_ = std::move(receiver);
        if (started) {
            run.worker_.emplace(std::move(*started));
        }
        return run;
    }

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

    /// Tells the render to stop; the first call records when, with how long the render is given to stop.
    void cancel(Clock::time_point now, Clock::duration bound) {
        if (cancel_) {
            cancel_->store(true);
        }
        if (!cancel_status_) {
            cancel_status_ = FreezeCancelStatus{now, bound};
        }
    }

    /// The phase and when it began; the first phase since the start while the render thread holds it.
    [[nodiscard]] std::pair<RenderPhase, Clock::time_point> phase() const {
        return render_phase(progress_, window_.started_at);
    }
    [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> progress() const { return progress_->counts(); }
    [[nodiscard]] bool cancel_requested() const { return cancel_->load(); }
    [[nodiscard]] const std::optional<FreezeCancelStatus>& cancel_status() const { return cancel_status_; }
    [[nodiscard]] const RenderWindow& window() const { return window_; }

  private:
    void take(RunningRender& other) {
        outcome_ = std::exchange(other.outcome_, std::nullopt);
        worker_ = std::exchange(other.worker_, std::nullopt);
        finisher_ = other.finisher_;
        window_ = other.window_;
        cancel_ = std::move(other.cancel_);
        progress_ = std::move(other.progress_);
        cancel_status_ = other.cancel_status_;
    }

    /// Tells the render to stop and hands the receiving end and the thread to the finisher, which drops the
    /// receiving end first, so that a render that finishes now drops its outcome on its own thread, and then joins
    /// the render.
    void release() {
        if (!outcome_ && !worker_) {
            return;
        }
        cancel_->store(true);
        struct Leftovers {
            std::optional<base::Receiver<Outcome>> outcome;
            std::optional<base::JoinHandle<void>> worker;
        };
        auto leftovers = std::make_shared<Leftovers>(
            Leftovers{std::exchange(outcome_, std::nullopt), std::exchange(worker_, std::nullopt)});
        quova_app_support::background_cleanup::detach(std::string(finisher_), [leftovers] {
            leftovers->outcome.reset();
            if (leftovers->worker) {
                (void)leftovers->worker->join();
                leftovers->worker.reset();
            }
        });
    }

    std::optional<base::Receiver<Outcome>> outcome_;
    std::optional<base::JoinHandle<void>> worker_;
    std::string_view finisher_;
    RenderWindow window_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<FreezeProgress> progress_;
    std::optional<FreezeCancelStatus> cancel_status_;
};

}  // namespace quova_app_freeze_job
