/*
 * Joins the timing of performed notes with the ink positions of the layout, giving one page's
 * cursor, glow and page-change lists, and answers playback lookups on them. Building collects
 * rectangles and system spans in maps keyed by onset time, then copies the maps out in order,
 * which is what makes the lists sorted. The lookups depend on that order, since they take the last
 * entry at or before a position by binary search. Page changes are gathered from the whole score,
 * while rectangles come from the requested page alone.
 */
#include "quova/render/cursor_track.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace quova_render {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

// The span starts inverted, so the first `min` and `max` against a real system replace both ends.
struct FrameEntry {
    std::vector<CursorRect> rects;
    float top = kLargest;
    float bottom = -kLargest;
};

// A zero denominator counts as position 0 instead of dividing.
double position_of(const stavel_model::ratio::Ratio& r) {
    return r.den == 0 ? 0.0 : static_cast<double>(r.num) / static_cast<double>(r.den);
}

/// The system of the page whose vertical span holds `y` (in the space all pages share), if any.
const stavel_layout::LayoutSystem* system_at(const stavel_layout::LayoutScore& layout, std::uint32_t page, double y) {
    // The distance is 0 inside a system's span, and otherwise the gap to its nearer edge. With
    // spans 100 to 200 and 240 to 340, y = 210 gives 10 and 30, so the first is taken. Ties keep
    // the earlier system, and the result is null when the page has no system.
    const stavel_layout::LayoutSystem* nearest = nullptr;
    double nearest_distance = std::numeric_limits<double>::infinity();
    for (const auto& system : layout.systems) {
        if (system.page != page) {
            continue;
        }
        const double top = system.page_y;
        const double bottom = system.page_y + system.height;
        const double distance = y < top ? top - y : (y > bottom ? y - bottom : 0.0);
        if (distance < nearest_distance) {
            nearest = &system;
            nearest_distance = distance;
        }
    }
    return nearest;
}

/// The system a note's ink stands in: its own, which two systems' spans may share where the low notes of the one
/// and the high notes of the next stand at different places along the line; else the one at `y`.
const stavel_layout::LayoutSystem* system_of(const stavel_layout::LayoutScore& layout,
                                             const stavel_layout::HighlightGeometry& item, double y) {
    // The owner's index is used only if it is within the list and its system is on the item's
    // page; otherwise the position decides.
    if (item.owner.system < layout.systems.size() && layout.systems[item.owner.system].page == item.page) {
        return &layout.systems[item.owner.system];
    }
    return system_at(layout, item.page, y);
}

}  // namespace

CursorTrackOutcome build_cursor_track_cancellable(const stavel_performance::plan::PerformancePlan* plan,
                                                  const stavel_layout::LayoutScore& layout, std::size_t page_index,
                                                  const std::function<bool()>& cancelled) {
    if (!plan) {
        return CursorTrack{};
    }
    const auto& notes = plan->notes;
    // Refuses an oversized plan before any geometry is looked up.
    if (notes.size() > kMaxCursorNotes) {
        return std::string("engraved page exceeds performance-note budget");
    }
    if (cancelled()) {
        return CursorCancelled{};
    }
    if (page_index >= layout.pages.size()) {
        return CursorTrack{};
    }
    const auto& page = layout.pages[page_index];
    const double page_height = page.height;
    const double page_width = layout.page_width;
    // Written as negations so that a NaN size is turned away too; both sizes are divisors below.
    if (!(page_height > 0) || !(page_width > 0)) {
        return CursorTrack{};
    }

    // Notes with the same start share one entry, and equal fractions such as 1/2 and 2/4 give the
    // same key.
    std::map<double, FrameEntry> frames;
    std::map<double, std::uint32_t> anchors;
    std::size_t rect_count = 0;
    for (const auto& note : notes) {
        if (cancelled()) {
            return CursorCancelled{};
        }
        const double time = position_of(note.start);
        auto geometry = layout.highlight_geometry(note.source, false);
        FrameEntry own;
        while (auto item = geometry.next()) {
            if (cancelled()) {
                return CursorCancelled{};
            }
            if (!item->visible) {
                continue;
            }
            // Comes before the page test because anchors cover the whole score. `emplace` keeps
            // the first page seen for a time, so a later note at the same onset does not change
            // it.
            anchors.emplace(time, item->page);
            if (item->page != page_index) {
                continue;
            }
            if (++rect_count > kMaxCursorRects) {
                return std::string("engraved page exceeds cursor rectangle budget");
            }
            // Page coordinates less the page's offset: the page's own top-left corner.
            const auto& to_page = item->translations[3];
            const double x0 = item->bounds.min_x + to_page.tx;
            const double y0 = item->bounds.min_y + to_page.ty;
            own.rects.push_back(CursorRect{float(x0 / page_width), float(y0 / page_height),
                                           float((item->bounds.max_x - item->bounds.min_x) / page_width),
                                           float((item->bounds.max_y - item->bounds.min_y) / page_height)});
            float system_top = 0;
            float system_bottom = 0;
            // `y0` is relative to the page, while systems are placed in the space shared by the
            // pages, so the offset is added back. With offset 1000 and page height 500, a system
            // at 1100 of height 100 spans 0.2 to 0.4.
            if (const auto* system = system_of(layout, *item, y0 + page.y_offset)) {
                system_top = float((system->page_y - page.y_offset) / page_height);
                system_bottom = float((system->page_y - page.y_offset + system->height) / page_height);
            }
            own.top = std::min(own.top, system_top);
            own.bottom = std::max(own.bottom, system_bottom);
        }
        // A note with no visible ink on this page makes no frame, so the cursor stays at the onset
        // before it.
        if (own.rects.empty()) {
            continue;
        }
        auto found = frames.find(time);
        if (found == frames.end()) {
            // Only a new onset time counts towards the frame budget; a further note of a chord
            // joins its frame.
            if (frames.size() >= kMaxCursorFrames) {
                return std::string("engraved page exceeds cursor frame budget");
            }
            found = frames.emplace(time, FrameEntry{}).first;
        }
        auto& entry = found->second;
        entry.rects.insert(entry.rects.end(), own.rects.begin(), own.rects.end());
        entry.top = std::min(entry.top, own.top);
        entry.bottom = std::max(entry.bottom, own.bottom);
    }

    CursorTrack track;
    track.cursor_frames.reserve(frames.size());
    track.glow_frames.reserve(frames.size());
    for (auto& [time, entry] : frames) {
        if (cancelled()) {
            return CursorCancelled{};
        }
        track.cursor_frames.push_back(CursorFrame{time, entry.top, entry.bottom});
        track.glow_frames.push_back(GlowFrame{std::move(entry.rects), time});
    }
    for (const auto& [time, anchor_page] : anchors) {
        // Runs on one page shrink to their first time, but a return gets its own anchor: pages 0,
        // 0, 1, 1, 0 give three anchors, for 0, 1 and 0.
        if (!track.page_anchors.empty() && track.page_anchors.back().page_index == anchor_page) {
            continue;
        }
        if (track.page_anchors.size() >= kMaxPageAnchors) {
            return std::string("engraved page exceeds playback page-anchor budget");
        }
        track.page_anchors.push_back(PlaybackPageAnchor{time, anchor_page});
    }
    return track;
}

std::optional<PlaybackCursor> playback_cursor(const CursorTrack& track, double position) {
    if (track.cursor_frames.empty()) {
        return std::nullopt;
    }
    const double t = std::isnan(position) ? 0.0 : std::max(position, 0.0);
    // `k` counts the frames at or before `t`: with times 0, 1 and 2, t = 1.5 gives k = 2 and so
    // the frame at index 1. When k is 0 the first frame stands in.
    const auto k = std::upper_bound(track.cursor_frames.begin(), track.cursor_frames.end(), t,
                                    [](double v, const CursorFrame& f) { return v < f.time; }) -
                   track.cursor_frames.begin();
    const auto& frame = track.cursor_frames[k == 0 ? 0 : std::size_t(k - 1)];
    PlaybackCursor cursor{{}, frame.top, frame.bottom};
    if (!track.glow_frames.empty()) {
        const auto g = std::upper_bound(track.glow_frames.begin(), track.glow_frames.end(), t,
                                        [](double v, const GlowFrame& f) { return v < f.time; }) -
                       track.glow_frames.begin();
        cursor.rects = track.glow_frames[g == 0 ? 0 : std::size_t(g - 1)].rects;
    }
    return cursor;
}

std::optional<std::uint32_t> playback_page(const std::vector<PlaybackPageAnchor>& anchors, double position) {
    if (anchors.empty()) {
        return std::nullopt;
    }
    // With anchors at 0 for page 0 and at 16 for page 1, position 15.9 gives page 0 and position
    // 16 gives page 1.
    const auto k = std::upper_bound(anchors.begin(), anchors.end(), position,
                                    [](double v, const PlaybackPageAnchor& a) { return v < a.time; }) -
                   anchors.begin();
    return anchors[k == 0 ? 0 : std::size_t(k - 1)].page_index;
}

}  // namespace quova_render
