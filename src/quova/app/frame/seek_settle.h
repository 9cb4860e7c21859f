// After a seek, frames keep coming until the engine plays where the seek went, so that the playhead and the
// view settle there; a view the user moved meanwhile, or the deadline, ends the wait as well.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "quova/app/shell/panes.h"

namespace quova_app_shell {
struct ShellState;
}

namespace quova_app_frame {

/// How long after a seek the views wait at most for the engine.
inline constexpr std::chrono::seconds kSeekSettleTime{2};
/// The engine is where the seek went once it is this many sample frames from the target or closer.
inline constexpr double kSeekSettleFrames = 8192;

/// The view the seek was made in: the centre view and where it looked.
struct SeekedView {
    quova_app_shell::panels::CenterView center = quova_app_shell::panels::CenterView::Page;
    std::uint32_t page = 0;
    float studio_scroll_x = 0;
    bool operator==(const SeekedView&) const = default;
};

struct SeekSettle {
    std::chrono::steady_clock::time_point deadline;
    /// Where the seek went, as a fraction of the music's length (0 to 1).
    double target = 0;
    SeekedView view;
};

/// The view the shell shows now.
[[nodiscard]] SeekedView seeked_view(const quova_app_shell::ShellState& shell);

/// Where the wait after a seek stands in this frame.
enum class SeekProgress : std::uint8_t {
    /// The engine is still on its way to the target.
    Waiting,
    /// The engine plays where the seek went, and the view is still the one the seek was made in.
    Arrived,
    /// The view moved since the seek, or the deadline passed first.
    GivenUp,
};

/// How the wait stands this frame, from the view shown now and the engine's position (a fraction of the music's
/// `length_frames`; none without an output).
[[nodiscard]] SeekProgress seek_progress(const SeekSettle& seek, const SeekedView& view, std::optional<double> position,
                                         std::optional<std::uint64_t> length_frames,
                                         std::chrono::steady_clock::time_point now);

/// The view the seek was made in takes up the music from where the seek went: it follows playback again, shows
/// the cursor there once even while stopped, and the page's folded change mark is spent, the shell being marked
/// changed.
void settle_seeked_view(quova_app_shell::ShellState& shell, quova_app_shell::panels::CenterView view);

}  // namespace quova_app_frame
