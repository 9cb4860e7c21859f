#include "quova/audio/voice_retirement.h"

#include <array>
#include <thread>
#include <vector>

namespace quova_audio::voice_retirement {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kScratchFrames = 256;

}  // namespace

void retire_voice(std::unique_ptr<live_voice::RealtimeVoice> voice) {
    if (!voice || !voice->session) {
        return;
    }
    voice->handle.request_quiesce();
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
    voice->session.reset();
}

std::optional<WorkerRetirementReport> retire_worker_voice(std::unique_ptr<worker_voice::WorkerVoice> worker) {
    if (!worker) {
        return std::nullopt;
    }
    WorkerRetirementReport report;
    report.worker = worker->identity();
    bool faulted = worker->fault().has_value();
    auto acknowledged = [&] { return worker->session() == nullptr || worker->session()->quiesce_acknowledged(); };
    if (!faulted) {
        if (worker->handle()) {
            worker->handle()->request_quiesce();
        }
        Clock::time_point deadline = Clock::now() + kQuiesceDeadline;
        while (!acknowledged() && Clock::now() < deadline) {
            if (worker->can_take_lap()) {
                (void)worker->collect(std::chrono::nanoseconds(0));
            }
            if (acknowledged()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        faulted = worker->fault().has_value();
    }
    std::unique_ptr<worker_voice::WorkerRealtimeSession> session = worker->into_session();
    if (!session) {
        return std::nullopt;
    }
    session.reset();  // the worker ends with its session
    report.faulted = faulted;
    return report;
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
