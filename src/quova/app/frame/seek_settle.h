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

/// Whether the wait is over this frame: the view changed since the seek, the engine's position (a fraction of
/// the music's `length_frames`, none without an output) is near the target, or the deadline has passed.
[[nodiscard]] bool seek_settled(const SeekSettle& seek, const SeekedView& view, std::optional<double> position,
                                std::optional<std::uint64_t> length_frames, std::chrono::steady_clock::time_point now);

}  // namespace quova_app_frame
