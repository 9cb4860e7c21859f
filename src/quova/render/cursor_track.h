// Where the music is on one engraved page while it plays: for every onset, the ink of the notes that sound and
// the span of the systems they stand in, and for every change of page, the time the music reaches it. Built once
// per page on the page worker; looked up during playback by binary search.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/layout/result/layout_score.h"
#include "stavel/performance/plan/performance_plan.h"

namespace quova_render {

/// Fractions of the page's width (x, width) and height (y, height), from its top-left corner.
struct CursorRect {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const CursorRect&, const CursorRect&) = default;
};

struct GlowFrame {
    std::vector<CursorRect> rects;
    double time = 0;  ///< quarter notes on the play-order timeline
};

struct CursorFrame {
    double time = 0;
    float top = 0;  ///< page-height fractions of the systems that sound
    float bottom = 0;
};

struct PlaybackPageAnchor {
    double time = 0;
    std::uint32_t page_index = 0;
};

/// Each list sorted by time, no two entries at one time.
struct CursorTrack {
    std::vector<CursorFrame> cursor_frames;
    std::vector<GlowFrame> glow_frames;
    std::vector<PlaybackPageAnchor> page_anchors;
};

struct PlaybackCursor {
    std::vector<CursorRect> rects;
    float top = 0;
    float bottom = 0;
};

inline constexpr std::size_t kMaxCursorNotes = 1'048'576;
inline constexpr std::size_t kMaxCursorRects = 1'048'576;
inline constexpr std::size_t kMaxCursorFrames = 262'144;
inline constexpr std::size_t kMaxPageAnchors = 262'144;

struct CursorCancelled {};
using CursorTrackOutcome = std::variant<CursorTrack, std::string, CursorCancelled>;

/// The track of one page from the score's performance; a score whose performance did not compile (no plan) has
/// an empty track.
[[nodiscard]] CursorTrackOutcome build_cursor_track_cancellable(const stavel_performance::plan::PerformancePlan* plan,
                                                                const stavel_layout::LayoutScore& layout,
                                                                std::size_t page_index,
                                                                const std::function<bool()>& cancelled);

/// What shows at a playback position: the frame of the last onset at or before it (the first before any).
[[nodiscard]] std::optional<PlaybackCursor> playback_cursor(const CursorTrack& track, double position);

/// The page playback at `position` is on: the last anchor at or before it, else the first; none without anchors.
[[nodiscard]] std::optional<std::uint32_t> playback_page(const std::vector<PlaybackPageAnchor>& anchors,
                                                         double position);

}  // namespace quova_render
