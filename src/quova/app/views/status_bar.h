// The 22-point strip at the bottom of the main window: what is being worked on, the current note, and whether
// audio is ready.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui.h"
#include "quova/app/racks/voice_admission.h"
#include "quova/audio/backend_telemetry.h"
#include "quova/audio/output_selection.h"

namespace quova_app_views::status_bar {

/// One retired live-voice worker as its report tells it.
struct WorkerReport {
    std::optional<std::uint64_t> missed_reads;  // none: the worker did not report it
    std::optional<std::uint64_t> late_reads;
    std::uint64_t worker = 0;
    std::size_t part = 0;  // the part index, from 0
    std::uint8_t fault = 0;
    std::uint8_t checked = 0;
};

/// The live-voice workers: their recent reports, oldest first, and how many voices are in each phase.
struct VoiceTelemetry {
    std::vector<WorkerReport> reports;
    std::size_t opening = 0;
    std::size_t installed = 0;
    std::size_t retiring = 0;
    std::size_t over_budget = 0;
    std::uint64_t omitted_reports = 0;  // older reports left out of the list
};

using quova_app_racks::AdmissionResolution;
using quova_audio::backend::NegotiatedOutputConfig;
using quova_audio::backend_telemetry::AudioTelemetrySnapshot;

/// What the application hands the bar each frame.
struct StatusBarModel {
    std::optional<double> vovidar_spend;
    std::uint64_t vovidar_tokens = 0;
    std::optional<std::uint64_t> alignment_latency_frames;
    std::optional<std::string> note;
    /// How many parts may play live plug-ins, and why.
    std::optional<AdmissionResolution> live_capacity;
    std::optional<std::uint32_t> sample_rate;
    std::shared_ptr<const VoiceTelemetry> voice_telemetry = std::make_shared<const VoiceTelemetry>();
    std::uint64_t strip_bytes = 0;
    std::uint64_t strip_budget_bytes = 0;
    /// The output stream's callback timing, refreshed by the application at most every 250 ms.
    std::shared_ptr<const AudioTelemetrySnapshot> audio_telemetry;
    std::shared_ptr<const NegotiatedOutputConfig> output_config;
    /// A file is being read and compiled; the score shown is still the one open before.
    bool opening = false;
    bool engraving = false;
    bool rendering_audio = false;
    bool exporting = false;
    /// The note is the standing audio-recovery message (it does not expire).
    bool note_is_standing = false;
    bool show_fps = false;
};

void bottom_bar(gui::Ui& ui, const StatusBarModel& model, bool audio_ready, const std::string& status_label);

[[nodiscard]] std::string vovidar_label(std::uint64_t tokens, std::optional<double> spend);
/// "48 kHz · 512f · release".
[[nodiscard]] std::string audio_config_label(std::uint32_t sample_rate, std::optional<std::uint32_t> frames,
                                             bool release_build);
/// The configuration label from the output's telemetry, followed by the admitted live part count when known.
[[nodiscard]] std::string audio_policy_label(std::uint32_t sample_rate, const AudioTelemetrySnapshot* telemetry,
                                             const AdmissionResolution* live_capacity);
[[nodiscard]] std::string rate_text(std::uint32_t sample_rate);
/// The first lines of the audio dot's tooltip: the stream, its callbacks, and the live-voice workers.
[[nodiscard]] std::string audio_telemetry_tooltip(const AudioTelemetrySnapshot& telemetry,
                                                  const VoiceTelemetry& voices);
/// Appends the output device, the engine's alignment latency and the live plug-in capacity.
void append_output_policy_tooltip(std::string& text, const NegotiatedOutputConfig* output,
                                  const AdmissionResolution* live_capacity,
                                  std::optional<std::uint64_t> alignment_latency_frames);
/// The frames-per-second readout of a smoothed frame time.
[[nodiscard]] std::string fps_text(float smoothed_dt);
/// One step of the frame-time smoothing; none before the first frame.
[[nodiscard]] float smooth_frame_time(std::optional<float> stored, float dt);
/// The strip-memory part: "{} / {} MB".
[[nodiscard]] std::string strip_memory_text(std::uint64_t bytes, std::uint64_t budget);

}  // namespace quova_app_views::status_bar
