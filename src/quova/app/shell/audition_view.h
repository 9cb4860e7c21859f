// What the instrument audition window shows, a plain value that the editor controller builds from its session
// each frame, and what the musician did in it, which the application hands back to the controller after the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quova_app_shell::audition {

/// What the window shows, rebuilt each frame from the editor session.
struct AuditionUiView {
    std::string title;         // the part's name
    std::string sound;         // what the part plays
    bool dedicated = false;    // the part has its own instrument, not a shared rack
    bool live = false;         // dedicated, and the editor has a live output stream
    std::uint8_t channel = 1;  // 1 to 16
    std::int8_t octave = 4;
    std::uint8_t velocity = 96;
};

/// What the musician did in the window this frame; the application applies it after the frame.
struct AuditionOutput {
    std::optional<std::vector<std::uint8_t>> notes;  // the held notes, every frame the window is drawn
    std::optional<std::int8_t> octave_change;
    std::optional<std::uint8_t> velocity_change;
    bool stop = false;
};

/// The sound line when the rack's loaded instrument is not verified.
inline constexpr std::string_view kNoVerifiedSound = "Sound selected in instrument editor";

}  // namespace quova_app_shell::audition
