#include "quova/app/frame/seek_settle.h"

#include <cmath>

#include "quova/app/shell/state.h"

namespace quova_app_frame {

SeekedView seeked_view(const quova_app_shell::ShellState& shell) {
    return {shell.center_view, shell.current_page, shell.studio_view.scroll_x};
}

SeekProgress seek_progress(const SeekSettle& seek, const SeekedView& view, std::optional<double> position,
                           std::optional<std::uint64_t> length_frames, std::chrono::steady_clock::time_point now) {
    if (view != seek.view) {
        return SeekProgress::GivenUp;
    }
    if (position && length_frames) {
        // In whole frames: the fractions carry rounding of their own.
        const double distance = std::round(std::abs(*position - seek.target) * double(*length_frames));
        if (distance <= kSeekSettleFrames) {
            return SeekProgress::Arrived;
        }
    }
    return now >= seek.deadline ? SeekProgress::GivenUp : SeekProgress::Waiting;
}

void settle_seeked_view(quova_app_shell::ShellState& shell, quova_app_shell::panels::CenterView view) {
    // The studio follows the playhead once through the same one-shot request as the page's cursor, and its
    // writes raise the shell's changed flag directly: it has no change mark of its own to spend.
    if (view == quova_app_shell::panels::CenterView::Page) {
        shell.page_user_scrolled = false;
        shell.page_view_changed = false;
    } else {
        shell.studio_follow_suspended = false;
    }
    shell.reveal_cursor_once = true;
    shell.changed = true;
}

}  // namespace quova_app_frame
