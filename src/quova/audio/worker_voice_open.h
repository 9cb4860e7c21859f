// Opening a live plug-in instrument: a worker process that hosts the plug-in's processor and editor is started,
// its real-time session becomes the audio-side voice, the plug-in is told the score's tempo, metre and stopped
// transport, and what it says about its programs is recorded so that the same setup can be recognised later.
// Runs on the voice manager's open threads, never on the audio thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "kavlo/isolation/worker_realtime_options.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/vst3/program_identity.h"
#include "quova/audio/instrument_component.h"
#include "quova/audio/worker_voice.h"
#include "quova/audio/worker_voice_control.h"

namespace quova_audio::worker_voice {

/// The most program-list units whose identity is captured.
inline constexpr std::size_t kMaxProgramIdentityUnits = 4096;
/// The largest lap a worker block can carry.
inline constexpr std::uint64_t kWorkerBlockCeiling = std::uint64_t{1} << 32;

/// The score's tempo and metre as the plug-in is first told them.
struct TransportContext {
    double bpm = 120.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
};

/// One plug-in unit that has a program list.
struct ProgramIdentityCandidate {
    std::int32_t unit_id = 0;
    std::int32_t program_list_id = 0;
    friend bool operator==(const ProgramIdentityCandidate&, const ProgramIdentityCandidate&) = default;
};

/// The snapshots of every program-list unit, or why they could not be captured.
using ProgramIdentities = base::Result<std::vector<kavlo::program_identity::ProgramIdentitySnapshot>, std::string>;

struct OpenedWorkerVoice {
    WorkerVoiceControl control;
    std::unique_ptr<WorkerVoice> voice;
    ProgramIdentities identities;
};

/// A started combined worker, or its error's text.
[[nodiscard]] base::Result<kavlo_isolation::workereditorrealtime::Opened, std::string> opened_or_text(
    base::Result<kavlo_isolation::workereditorrealtime::Opened,
                 kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeError>
        opened);

[[nodiscard]] kavlo_isolation::worker_realtime::WorkerRealtimeOptions worker_voice_options(
    std::string worker_executable, std::uint32_t sample_rate, std::uint32_t lap_frames,
    std::optional<std::chrono::nanoseconds> read_budget, std::optional<std::vector<std::uint8_t>> state);
/// The same options for a worker that also hosts the editor; its window is placed by the editor host.
[[nodiscard]] kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeOptions worker_voice_editor_realtime_options(
    std::string worker_executable, std::uint32_t sample_rate, std::uint32_t lap_frames,
    std::optional<std::chrono::nanoseconds> read_budget, std::optional<std::vector<std::uint8_t>> state);

/// The tempo, the time signature and a stopped transport, all at frame 0: a tempo that is not a finite number
/// above 0 is sent as 120, and each side of the signature is held to 1 to 255.
[[nodiscard]] std::vector<kavlo::realtime::RealtimeCommand> transport_context_commands(const TransportContext& context);

/// The units of `root` whose metadata was read and that name a program list, in order, at most 4096.
[[nodiscard]] std::vector<ProgramIdentityCandidate> program_identity_candidates(
    const kavlo::program_identity::ProgramIdentitySnapshot& root);

/// Observes the root unit, then every program-list unit; the first worker error ends the capture.
[[nodiscard]] ProgramIdentities capture_program_identities(
    kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeControl& control);

[[nodiscard]] base::Result<OpenedWorkerVoice, std::string> open_identity_worker_voice_for_component(
    const instrument_component::InstrumentComponent& component, std::optional<std::vector<std::uint8_t>> state,
    std::uint32_t sample_rate, std::uint64_t lap_frames, std::optional<std::chrono::nanoseconds> read_budget,
    const TransportContext& transport);
[[nodiscard]] base::Result<OpenedWorkerVoice, std::string> open_identity_worker_voice_for_class(
    const std::filesystem::path& bundle_path, const kavlo::id::ClassId& class_id,
    std::optional<std::vector<std::uint8_t>> state, std::uint32_t sample_rate, std::uint64_t lap_frames,
    std::optional<std::chrono::nanoseconds> read_budget, const TransportContext& transport);

}  // namespace quova_audio::worker_voice
