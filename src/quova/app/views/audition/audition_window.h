// The instrument audition: a small window, while a part's plug-in editor is open, that plays the very sound loaded
// in the editor from a piano keyboard, with the octave, the velocity and a key that stops every note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"

namespace quova_app_views::audition {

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

inline constexpr std::string_view kNoVerifiedSound = "Sound selected in instrument editor";

/// The fixed view that documentation screenshots draw.
[[nodiscard]] AuditionUiView screenshot_audition_ui_view();

/// Draws the window when there is a view.
void audition_window(gui::Context& ctx, const std::optional<AuditionUiView>& view, AuditionOutput& output);

}  // namespace quova_app_views::audition
