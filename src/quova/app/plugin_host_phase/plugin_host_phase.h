// What a plug-in worker job is doing and how long it may still take: the small record a job keeps up to date,
// shared between its thread and the UI thread, and the one status line it makes, such as
// "Opening native editor (12 s / 3 min)". The lines are shown as they are in every language.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quova_app_plugin_host_phase {

using Clock = std::chrono::steady_clock;

struct PluginHostPhase {
    enum class Kind : std::uint8_t {
        Queued,
        LoadingComponent,
        WarmingUp,
        LoadingAuditionComponent,
        RestoringState,
        OpeningEditor,
        CapturingState,
        PushingState,
        Custom,
        Rendering,
        Cancelling,
        CleaningUp,
        TimedOut,
    };
    Kind kind = Kind::Queued;
    std::string_view text;  // Custom: the text itself; TimedOut: the phase it timed out in

    [[nodiscard]] static PluginHostPhase custom(std::string_view text) { return {Kind::Custom, text}; }
    [[nodiscard]] static PluginHostPhase timed_out(std::string_view during) { return {Kind::TimedOut, during}; }
    /// "Loading component", "Cancelling…", "Timed out during {}", …
    [[nodiscard]] std::string label() const;
    friend bool operator==(const PluginHostPhase&, const PluginHostPhase&) = default;
};

struct PluginHostPhaseStatus {
    PluginHostPhase phase;
    Clock::time_point started;
    std::chrono::seconds timeout{0};  // the budget shown for the phase
    std::uint64_t serial = 0;         // the operation the status belongs to

    /// "{phase} ({elapsed} / {budget})": whole seconds elapsed, the budget in hours, minutes or seconds.
    [[nodiscard]] std::string text_at(Clock::time_point now) const;
};

/// A status a worker thread writes and the UI thread reads.
struct SharedHostPhase {
    std::mutex lock;
    PluginHostPhaseStatus status;
};

/// A new shared status that starts now.
[[nodiscard]] std::shared_ptr<SharedHostPhase> shared_host_phase(std::uint64_t serial, PluginHostPhase phase,
                                                                 std::uint32_t timeout_seconds);
/// Moves the status to a new phase that starts now, only when it belongs to this operation.
void report_host_phase(SharedHostPhase& shared, std::uint64_t serial, PluginHostPhase phase,
                       std::uint32_t timeout_seconds);
/// Moves the status to a new phase that starts now, keeping its budget and operation.
void report_current_host_phase(SharedHostPhase& shared, PluginHostPhase phase);
/// "The plug-in editor bootstrap was cancelled." once the open's cancel flag is set.
[[nodiscard]] std::optional<std::string> bootstrap_cancelled(const std::atomic<bool>& cancel);
/// Reports a bootstrap phase with a 180 s budget; refused with the cancel text once the open was cancelled.
[[nodiscard]] std::optional<std::string> report_bootstrap_phase(SharedHostPhase& shared,
                                                                const std::atomic<bool>& cancel, std::uint64_t serial,
                                                                PluginHostPhase phase);
/// The status when nobody holds it now; the UI thread never waits for a worker.
[[nodiscard]] std::optional<PluginHostPhaseStatus> try_read(SharedHostPhase& shared);

}  // namespace quova_app_plugin_host_phase
