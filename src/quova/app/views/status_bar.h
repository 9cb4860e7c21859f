// The 22-point strip at the bottom of the main window: what is being worked on, the current note, and whether
// audio is ready.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/ui.h"

namespace quova_app_views::status_bar {

/// What the application hands the bar each frame.
struct StatusBarModel {
    std::optional<double> vovidar_spend;
    std::uint64_t vovidar_tokens = 0;
    std::optional<std::uint64_t> alignment_latency_frames;
    std::optional<std::string> note;
    std::optional<std::uint32_t> sample_rate;
    /// Frames per callback of the output stream, when the stream reports it.
    std::optional<std::uint32_t> configured_frames;
    std::uint64_t strip_bytes = 0;
    std::uint64_t strip_budget_bytes = 0;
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
[[nodiscard]] std::string rate_text(std::uint32_t sample_rate);
/// The frames-per-second readout of a smoothed frame time.
[[nodiscard]] std::string fps_text(float smoothed_dt);
/// One step of the frame-time smoothing; none before the first frame.
[[nodiscard]] float smooth_frame_time(std::optional<float> stored, float dt);
/// The strip-memory part: "{} / {} MB".
[[nodiscard]] std::string strip_memory_text(std::uint64_t bytes, std::uint64_t budget);

}  // namespace quova_app_views::status_bar
