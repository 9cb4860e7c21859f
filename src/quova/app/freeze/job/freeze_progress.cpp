/*
 * Carries a render's counts, phase and time limits from its thread to the status line. The render
 * calls the observer, whose callbacks write to a shared `FreezeProgress`: counts in one atomic
 * word, the phase behind a mutex. The reading side never waits for that mutex and falls back to
 * the loading phase instead. `RenderWindow` turns the start and budget into a deadline, and the
 * line functions turn a phase, its start and a limit into text.
 */
#include "quova/app/freeze/job/freeze_progress.h"

#include <algorithm>

#include "quova/audio/render_stream.h"

namespace quova_app_freeze_job {

namespace phase = quova_app_plugin_host_phase;
namespace render = quova_audio::vst3_render;

FreezeProgress::FreezeProgress() : phase_(RenderPhase::LoadingComponent, Clock::now()) {}

void FreezeProgress::set(std::uint32_t completed, std::uint32_t total) {
    // The phase first: whoever sees the counts sees the rendering phase with them.
    set_phase(RenderPhase::Rendering);
    // Packing both counts into one word keeps a reader from pairing a new `completed` with an old
    // `total`. For 3 of 10 the word is (3 << 32) | 10; `counts` shifts to get the 3 and narrows to
    // get the 10.
    progress_.store((std::uint64_t{completed} << 32) | total, std::memory_order_release);
}

void FreezeProgress::set_phase(RenderPhase next) {
    std::lock_guard lock(phase_lock_);
    // `set` comes through here on each progress report; without this test the phase's start time
    // would move every time and its elapsed time would keep restarting.
    if (phase_.first != next) {
        phase_ = {next, Clock::now()};
    }
}

std::pair<std::uint32_t, std::uint32_t> FreezeProgress::counts() const {
    const std::uint64_t word = progress_.load(std::memory_order_acquire);
    return {static_cast<std::uint32_t>(word >> 32), static_cast<std::uint32_t>(word)};
}

std::optional<std::pair<RenderPhase, Clock::time_point>> FreezeProgress::phase() {
    // The lock is only tried, so a reader gets no phase rather than waiting for the writer.
    std::unique_lock lock(phase_lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return std::nullopt;
    }
    return phase_;
}

std::pair<RenderPhase, Clock::time_point> FreezeProgress::phase_or_start(Clock::time_point started_at) {
    return phase().value_or(std::pair{RenderPhase::LoadingComponent, started_at});
}

render::RenderObserver freeze_observer(const std::shared_ptr<std::atomic<bool>>& cancel,
                                       const std::shared_ptr<FreezeProgress>& progress) {
    // The callbacks hold shared pointers by value, so the flag and the record live as long as the
    // observer, even if the job lets go of them first.
    render::RenderObserver observer;
    observer.cancelled = [cancel] { return cancel->load(); };
    observer.progress = [progress](std::uint32_t done, std::uint32_t total) { progress->set(done, total); };
    observer.phase = [progress](RenderPhase phase) { progress->set_phase(phase); };
    return observer;
}

RenderWindow RenderWindow::starting(Clock::time_point started_at, Clock::duration requested_budget) {
    const auto budget = render::effective_isolated_render_budget(
        std::chrono::duration_cast<std::chrono::nanoseconds>(requested_budget));
    return {started_at, std::chrono::duration_cast<Clock::duration>(budget)};
}

Clock::duration RenderWindow::deadline() const {
    return std::chrono::duration_cast<Clock::duration>(
        render::isolated_stream_deadline(std::chrono::duration_cast<std::chrono::nanoseconds>(budget)));
}

Clock::duration RenderWindow::remaining_at(Clock::time_point at) const {
    // With a deadline of 100 s, asking 130 s after the start gives 0, not -30 s.
    return std::max(Clock::duration{0}, deadline() - (at - started_at));
}

phase::PluginHostPhase::Kind host_phase_of(RenderPhase render_phase) {
    switch (render_phase) {
        case RenderPhase::LoadingComponent:
            return phase::PluginHostPhase::Kind::LoadingComponent;
        case RenderPhase::WarmingUp:
            return phase::PluginHostPhase::Kind::WarmingUp;
        case RenderPhase::Rendering:
            break;
    }
    return phase::PluginHostPhase::Kind::Rendering;
}

std::string phase_line(phase::PluginHostPhase::Kind kind, Clock::time_point since, Clock::duration limit,
                       Clock::time_point now) {
    phase::PluginHostPhaseStatus status;
    status.phase = {kind, {}};
    status.started = since;
    // The limit is clamped at zero and cut to whole seconds: 12.9 s becomes 12 s.
    status.timeout = std::chrono::duration_cast<std::chrono::seconds>(std::max(limit, Clock::duration{0}));
    return status.text_at(now);
}

std::string cancelling_line(const std::optional<FreezeCancelStatus>& recorded, Clock::duration bound_now,
                            Clock::time_point now) {
    const auto kind = phase::PluginHostPhase::Kind::Cancelling;
    // The recorded start and bound stay fixed, so the elapsed time grows between calls. Without a
    // record the start is `now`, and the elapsed time stays at zero.
    if (recorded) {
        return phase_line(kind, recorded->cancelled_at, recorded->bound, now);
    }
    return phase_line(kind, now, bound_now, now);
}

std::pair<RenderPhase, Clock::time_point> render_phase(const std::shared_ptr<FreezeProgress>& progress,
                                                       Clock::time_point started_at) {
    // A default-constructed or moved-from `RunningRender` has no progress record.
    if (!progress) {
        return {RenderPhase::LoadingComponent, started_at};
    }
    return progress->phase_or_start(started_at);
}

}  // namespace quova_app_freeze_job
