// Which parts may play through live plug-in voices now: resolved once per frame against the measured audio
// profiles while the real-time engine runs, and recomputed only when the running stream, the document or the
// machine's power mode changed. The answer goes to the voice manager as its parts and to the rack manager as its
// racks; without a real-time engine both get nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "quova/app/control/plugins/binary_fingerprints.h"
#include "quova/app/racks/audio_profile.h"
#include "quova/app/racks/runtime_fingerprint.h"
#include "quova/app/racks/voice_admission.h"
#include "quova/app/shell/state.h"

namespace quova_app_playback {
class AppAudio;
}  // namespace quova_app_playback
namespace quova_app_racks_voices {
class VoiceManager;
}  // namespace quova_app_racks_voices
namespace quova_app_racks_manager {
class RackManager;
}  // namespace quova_app_racks_manager

namespace quova_app_control_plugins {

using Clock = std::chrono::steady_clock;

/// The power mode is read again at most this often.
inline constexpr std::chrono::seconds kPowerModeRefresh{1};

/// What the last admission was computed for; any change asks for a new one. The racks' revision is part of it
/// because the workload is made of the parts' instruments: a part given a plug-in while the same engine keeps
/// running must be admitted too.
struct AdmissionKey {
    std::uint64_t audio_session = 0;
    std::uint64_t racks_revision = 0;
    std::uint64_t lap_frames = 0;
    std::uint64_t source_revision = 0;
    std::uint64_t freeze_epoch = 0;
    std::uint64_t document_generation = 0;
    std::uint64_t power_mode_digest = 0;
    friend bool operator==(const AdmissionKey&, const AdmissionKey&) = default;
};

struct AdmissionState {
    quova_app_racks::LoadedAudioProfiles profiles;
    /// Measured the first time a real-time engine asks, since it reads the whole worker executable.
    std::optional<quova_app_racks::RuntimeFingerprint> runtime;
    std::optional<std::filesystem::path> worker_executable;
    quova_app_racks::SystemCommands system_commands;
    std::uint64_t power_mode_digest = 0;
    std::optional<Clock::time_point> power_read_at;
    /// Absent: admission is not resolved for the running engine.
    std::optional<AdmissionKey> key;
    std::optional<quova_app_racks::AdmissionResolution> answer;
    BinaryFingerprints binaries;
};

/// The profiles read from the audio profiles file (none without one) and the executable the plug-in workers run.
[[nodiscard]] AdmissionState make_admission_state(const std::optional<std::filesystem::path>& profiles_file);

struct AdmissionInputs {
    const quova_app_shell::ShellState& shell;
    const quova_app_playback::AppAudio* audio = nullptr;
    quova_app_racks_voices::VoiceManager& voices;
    quova_app_racks_manager::RackManager& racks;
    std::uint64_t document_generation = 0;
    Clock::time_point now;
};

/// The frame's admission step.
void refresh_voice_admission(AdmissionState& state, const AdmissionInputs& in);

/// Admission must be resolved again (the output's geometry changed): both managers admit nothing until then.
void invalidate_voice_admission(AdmissionState& state, quova_app_racks_voices::VoiceManager& voices,
                                quova_app_racks_manager::RackManager& racks);

/// The three items of the musical workload: the score's MusicXML text, the playback style's name and the
/// interpretation layers' debug line.
[[nodiscard]] std::uint64_t musical_workload_digest(const quova_app_shell::ShellState& shell);

}  // namespace quova_app_control_plugins
