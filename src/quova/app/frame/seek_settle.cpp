#include "quova/app/frame/seek_settle.h"

#include <cmath>

#include "quova/app/shell/state.h"

namespace quova_app_frame {

SeekedView seeked_view(const quova_app_shell::ShellState& shell) {
    return {shell.center_view, shell.current_page, shell.studio_view.scroll_x};
}

bool seek_settled(const SeekSettle& seek, const SeekedView& view, std::optional<double> position,
                  std::optional<std::uint64_t> length_frames, std::chrono::steady_clock::time_point now) {
    if (view != seek.view)
        return true;
    if (position && length_frames) {
        // In whole frames: the fractions carry rounding of their own.
        const double distance = std::round(std::abs(*position - seek.target) * double(*length_frames));
        if (distance <= kSeekSettleFrames)
            return true;
    }
    return now >= seek.deadline;
}

}  // namespace quova_app_frame
