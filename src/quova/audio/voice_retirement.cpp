/*
 * Takes ownership of a voice that has left the engine and walks it through one sequence: request
 * the quiesce, keep taking audio from it so that it can wind down, stop its session, then pass on
 * what remains. retire_source picks the path by the kind of source. The in-process path drives the
 * processor itself into scratch buffers, while the worker path collects laps and builds a report.
 * Both loops poll with a 1 ms sleep under the same deadline, so a call can block its thread for
 * the whole of it.
 */
#include "quova/audio/voice_retirement.h"

#include <array>
#include <functional>
#include <thread>
#include <variant>
#include <vector>

#include "base/overloaded.h"

namespace quova_audio::voice_retirement {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kScratchFrames = 256;

}  // namespace

void retire_voice(std::unique_ptr<live_voice::RealtimeVoice> voice, std::optional<live_voice::VoiceControl> control) {
    if (!voice || !voice->session) {
        return;
    }
    voice->handle.request_quiesce();
    // One buffer for each output channel gives process() somewhere to write; the audio is
    // discarded.
    std::vector<std::vector<float>> scratch(voice->output_channels, std::vector<float>(kScratchFrames, 0.0f));
    std::vector<std::span<float>> outputs(scratch.begin(), scratch.end());
    // The voice has left the engine, so nothing else drives its processor while it winds down.
    Clock::time_point deadline = Clock::now() + kQuiesceDeadline;
    while (!voice->session->quiesce_acknowledged() && Clock::now() < deadline) {
        (void)voice->session->process(outputs, kScratchFrames);
        if (voice->session->quiesce_acknowledged()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A voice that never acknowledged is stopped all the same.
    std::optional<std::function<void(kavlo::realtime::StoppedRealtimeProcessor)>> abandoned;
    // The registered abandonment is looked up only without an explicit control, so a given control
    // leaves that registration untouched.
    if (!control) {
        abandoned = live_voice::take_voice_abandonment(voice->control_id);
    }
    // The stopped processor comes out of the session, so this must precede the reset.
    std::optional<kavlo::realtime::StoppedRealtimeProcessor> stopped = voice->session->into_stopped();
    voice->session.reset();
    if (!stopped) {
        return;
    }
    if (control) {
        (void)std::move(*control).finish(std::move(*stopped));
    } else if (abandoned) {
        (*abandoned)(std::move(*stopped));
    }
}

std::optional<WorkerRetirementReport> retire_worker_voice(std::unique_ptr<worker_voice::WorkerVoice> worker,
                                                          const FinishWorkerControl& finish) {
    if (!worker) {
        return std::nullopt;
    }
    WorkerRetirementReport report;
    report.worker = worker->identity();
    bool faulted = worker->fault().has_value();
    // A worker without a session counts as acknowledged, which ends the wait at once instead of
    // running out the deadline.
    auto acknowledged = [&] { return worker->session() == nullptr || worker->session()->quiesce_acknowledged(); };
    if (!faulted) {
        if (worker->handle()) {
            worker->handle()->request_quiesce();
        }
        Clock::time_point deadline = Clock::now() + kQuiesceDeadline;
        while (!acknowledged() && Clock::now() < deadline) {
            // collect() uses the session and its buffer unchecked, so this test has to come first.
            // The zero wait leaves the pacing to the sleep below.
            if (worker->can_take_lap()) {
                (void)worker->collect(std::chrono::nanoseconds(0));
            }
            if (acknowledged()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The worker may have faulted during the wait; reading the fault again keeps such a worker
        // from being finished as a quiet one.
        faulted = worker->fault().has_value();
    }
    // Settled before into_session(), because acknowledged() reads the session that the worker is
    // about to give up.
    const bool quiet = !faulted && acknowledged();
    std::unique_ptr<worker_voice::WorkerRealtimeSession> session = worker->into_session();
    if (!session) {
        return std::nullopt;
    }
    session.reset();  // stopped: it goes back to its control, or the worker ends with it
    report.faulted = faulted;
    // The session has been released by now, which finish() relies on. finished_here records that
    // the call was made, and finish_succeeded that it returned an outcome.
    if (quiet && finish) {
        report.finished_here = true;
        report.finished = finish();
        report.finish_succeeded = report.finished.has_value();
    }
    return report;
}

WorkerFinishOutcome finish_outcome(const worker_voice::WorkerVoiceFinish& finished) {
    // One kind of report holds its lap counts directly and the other in a nested counters member;
    // both map to the same four fields.
    return std::visit(base::overloaded{
                          [](const kavlo_isolation::worker_realtime::FinishReport& f) {
                              return WorkerFinishOutcome{f.fault, f.laps_published, f.missed_collections, f.late_laps};
                          },
                          [](const kavlo_isolation::workereditorrealtime::EditorRealtimeFinish& f) {
                              return WorkerFinishOutcome{f.fault, f.counters.laps_published,
                                                         f.counters.missed_collections, f.counters.late_laps};
                          },
                      },
                      finished);
}

std::optional<WorkerRetirementReport> retire_source(realtime_stems::PartSource source) {
    if (auto* in_process = std::get_if<realtime_stems::InProcessSource>(&source)) {
        retire_voice(std::move(in_process->voice));
        return std::nullopt;
    }
    if (auto* worker = std::get_if<realtime_stems::WorkerSource>(&source)) {
        return retire_worker_voice(std::move(worker->voice));
    }
    return std::nullopt;
}

}  // namespace quova_audio::voice_retirement
