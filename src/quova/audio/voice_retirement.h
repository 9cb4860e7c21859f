// Retiring the hosted voices that leave the real-time engine: away from the audio thread, a voice is asked to
// quiesce, driven for at most 250 ms until it acknowledges, and then stopped and released; a worker that faulted
// is not waited for.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quova/audio/live_voice.h"
#include "quova/audio/realtime_stems.h"
#include "quova/audio/worker_voice.h"
#include "quova/audio/worker_voice_control.h"

namespace quova_audio::voice_retirement {

/// How long a retiring voice is given to acknowledge its quiesce request.
inline constexpr std::chrono::milliseconds kQuiesceDeadline{250};

/// What finishing a worker's control returned, as a small copyable record: the fault its real-time half had
/// latched and its lap counts. The plug-in's final state is not kept: nothing reads it after a retirement, and
/// the managers keep the last reports as telemetry.
struct WorkerFinishOutcome {
    std::optional<kavlo::realtime::RealtimeFault> fault;
    std::uint64_t laps_published = 0;
    std::uint64_t missed_collections = 0;
    std::uint64_t late_laps = 0;
    friend bool operator==(const WorkerFinishOutcome&, const WorkerFinishOutcome&) = default;
};
/// The outcome of either kind of worker's finish.
[[nodiscard]] WorkerFinishOutcome finish_outcome(const worker_voice::WorkerVoiceFinish& finished);

struct WorkerRetirementReport {
    std::uint64_t worker = 0;
    bool faulted = false;  // the worker had faulted; it was not waited for
    bool finished_here = false;
    bool finish_succeeded = false;
    /// What finishing the control returned, when it succeeded here.
    std::optional<WorkerFinishOutcome> finished;
};

/// Quiesces an in-process voice on the calling thread and gives its stopped processor back to its control: the
/// one given, else the one this thread registered for it, else the processor is released.
void retire_voice(std::unique_ptr<live_voice::RealtimeVoice> voice,
                  std::optional<live_voice::VoiceControl> control = std::nullopt);
/// Ends a worker's control once its stopped session has gone back to it; what the control's finish returned, or
/// none when the worker did not end in order.
using FinishWorkerControl = std::function<std::optional<WorkerFinishOutcome>()>;
/// Quiesces and releases a worker voice on the calling thread; none when its session was already gone. Only a
/// worker that acknowledged the quiesce and did not fault is finished through `finish`; any other is simply
/// released with its session, so a dead or deaf worker is never asked for an orderly end.
std::optional<WorkerRetirementReport> retire_worker_voice(std::unique_ptr<worker_voice::WorkerVoice> worker,
                                                          const FinishWorkerControl& finish = {});
/// Retires a displaced part source by its kind; only a worker gives a report.
std::optional<WorkerRetirementReport> retire_source(realtime_stems::PartSource source);

}  // namespace quova_audio::voice_retirement
