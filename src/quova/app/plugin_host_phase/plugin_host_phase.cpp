/*
 * Keeps a job's current phase, start time, budget and operation serial in one mutex-guarded
 * record, and turns a copy of it into a status line. The record is created by shared_host_phase
 * and later phases are reported into it; a report that carries a serial is dropped when the record
 * belongs to another operation. A reader takes a copy through try_read and formats that copy with
 * text_at, so no text is built under the lock.
 */
#include "quova/app/plugin_host_phase/plugin_host_phase.h"

namespace quova_app_plugin_host_phase {

namespace {

// Indexed by PluginHostPhase::Kind; Custom and TimedOut take their text.
constexpr std::string_view kPhaseTexts[] = {
    "Queued for plug-in worker",
    "Loading component",
    "Warming up plug-in",
    "Loading audition component",
    "Restoring plug-in state",
    "Opening native editor",
    "Capturing plug-in state",
    "Pushing plug-in state",
    "",
    "Rendering audio",
    "Cancelling…",
    "Cleaning up plug-in worker",
    "",
};

constexpr std::uint32_t kBootstrapBudgetSeconds = 180;
constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;

// Picks the largest unit that divides the budget exactly, so nothing is rounded: 7200 gives "2 h",
// 5400 gives "90 min", 180 gives "3 min" and 90 stays "90 s".
std::string budget_text(std::chrono::seconds timeout) {
    const std::int64_t s = timeout.count();
    // Zero is divisible by both units and would otherwise come out as "0 h".
    if (s == 0) {
        return "0 s";
    }
    if (s % kSecondsPerHour == 0) {
        return std::to_string(s / kSecondsPerHour) + " h";
    }
    if (s % kSecondsPerMinute == 0) {
        return std::to_string(s / kSecondsPerMinute) + " min";
    }
    return std::to_string(s) + " s";
}

}  // namespace

// Custom and TimedOut read `text`, a view whose characters must still exist when this runs; the
// result is a copy. Other kinds index kPhaseTexts, so a new Kind needs an entry at the same
// position.
std::string PluginHostPhase::label() const {
    switch (kind) {
        case Kind::Custom:
            return std::string(text);
        case Kind::TimedOut:
            return "Timed out during " + std::string(text);
        default:
            return std::string(kPhaseTexts[static_cast<std::size_t>(kind)]);
    }
}

std::string PluginHostPhaseStatus::text_at(Clock::time_point now) const {
    // A `now` at or before the start counts as 0 s; the cast drops fractions, so 12.9 s shows as
    // 12.
    const auto elapsed =
        now > started ? std::chrono::duration_cast<std::chrono::seconds>(now - started) : std::chrono::seconds(0);
    return phase.label() + " (" + std::to_string(elapsed.count()) + " s / " + budget_text(timeout) + ")";
}

std::shared_ptr<SharedHostPhase> shared_host_phase(std::uint64_t serial, PluginHostPhase phase,
                                                   std::uint32_t timeout_seconds) {
    auto shared = std::make_shared<SharedHostPhase>();
    shared->status = PluginHostPhaseStatus{phase, Clock::now(), std::chrono::seconds(timeout_seconds), serial};
    return shared;
}

void report_host_phase(SharedHostPhase& shared, std::uint64_t serial, PluginHostPhase phase,
                       std::uint32_t timeout_seconds) {
    std::lock_guard held(shared.lock);
    if (shared.status.serial != serial) {
        return;  // the status belongs to another operation now
    }
    shared.status.phase = phase;
    shared.status.started = Clock::now();
    shared.status.timeout = std::chrono::seconds(timeout_seconds);
}

void report_current_host_phase(SharedHostPhase& shared, PluginHostPhase phase) {
    std::lock_guard held(shared.lock);
    shared.status.phase = phase;
    shared.status.started = Clock::now();
}

std::optional<std::string> bootstrap_cancelled(const std::atomic<bool>& cancel) {
    if (cancel.load(std::memory_order_acquire)) {
        return "The plug-in editor bootstrap was cancelled.";
    }
    return std::nullopt;
}

std::optional<std::string> report_bootstrap_phase(SharedHostPhase& shared, const std::atomic<bool>& cancel,
                                                  std::uint64_t serial, PluginHostPhase phase) {
    if (auto cancelled = bootstrap_cancelled(cancel)) {
        return cancelled;
    }
    // The nullopt below says only that the open was not cancelled; with a stale serial this report
    // changes nothing.
    report_host_phase(shared, serial, phase, kBootstrapBudgetSeconds);
    return std::nullopt;
}

std::optional<PluginHostPhaseStatus> try_read(SharedHostPhase& shared) {
    std::unique_lock held(shared.lock, std::try_to_lock);
    if (!held.owns_lock()) {
        return std::nullopt;
    }
    return shared.status;
}

}  // namespace quova_app_plugin_host_phase
