/*
 * Maps a horizontal scroll and a viewport width onto the grid's columns with one shared binary
 * search; the visible range, the request window, the refill test and the ruler marks all build on
 * it. Row layout stacks the lanes from content heights and crop factors, and painting joins those
 * rows with the visible columns, then lays gutters and playhead on top. Nothing is remembered
 * between calls, so layout, painting and ruler agree only when given the same scroll and crops.
 * The column searches run on cleaned scroll values, while painting subtracts the scroll as given.
 */
#include "quova/app/views/studio/lane_view.h"

#include <algorithm>
#include <cmath>

#include "base/unicode.h"
#include "gui/context.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_studio {
namespace {

using quova_render::ColumnGrid;
using quova_render::GridColumn;

constexpr gui::Color kStaleTint{140, 140, 140, 255};
// Both groove colours are premultiplied, so no channel exceeds alpha: 90 in every channel at alpha
// 90 is white at about 35 % opacity.
constexpr gui::Color kGrooveDark = gui::Color::premultiplied(4, 4, 4, 70);
constexpr gui::Color kGrooveLight = gui::Color::premultiplied(90, 90, 90, 90);
constexpr float kPlayheadGlowWidth = 4.5f;
constexpr float kPlayheadCoreWidth = 1.6f;
constexpr std::uint8_t kPlayheadGlowAlpha = 48;

/// A lane's drop shadow: offset down, growth on every side, corner radius and premultiplied alpha.
struct ShadowLayer {
    float offset, grow;
    std::uint8_t radius, alpha;
};
// Each further layer is larger, rounder and fainter, so the stack fades outwards. The last one
// reaches 6 + 7 = 13 below the row but only 7 - 6 = 1 above it.
constexpr ShadowLayer kLaneShadow[] = {{1, 1, 5, 42}, {3, 3, 7, 24}, {6, 7, 11, 12}};

// NaN, infinities and negative values all become 0, which keeps the comparisons in the column
// search meaningful.
float sanitised(float v) {
    return std::isfinite(v) && v > 0 ? v : 0.0f;
}

/// [first, end) of columns meeting [x0, x0 + w).
std::pair<std::size_t, std::size_t> columns_meeting(const std::vector<GridColumn>& columns, double x0, double w) {
    // Both searches need columns whose left and right edges never decrease. With columns 100 wide
    // at 0, 100 and 200, x0 = 100 and w = 100 give [1, 2): edges that merely touch do not count.
    // Zero-width columns sitting exactly at x0 with w = 0 can make first larger than end, so
    // callers take the smaller of the two.
    const auto first = static_cast<std::size_t>(
        std::partition_point(columns.begin(), columns.end(), [&](const GridColumn& c) { return c.x + c.width <= x0; }) -
        columns.begin());
    const auto end = static_cast<std::size_t>(
        std::partition_point(columns.begin(), columns.end(), [&](const GridColumn& c) { return c.x < x0 + w; }) -
        columns.begin());
    return {first, end};
}

gui::Color hex(std::uint32_t rgb) {
    return gui::Color::hex(rgb);
}

// Scales an opaque colour down to the glow's alpha to get a premultiplied one; the alpha of the
// input is ignored.
gui::Color glow_of(gui::Color c) {
    auto scale = [](std::uint8_t v) {
        // Integer division by 255, rounded to nearest: 255 becomes 48, equal to the alpha, and 128
        // becomes 24.
        const unsigned t = unsigned(v) * kPlayheadGlowAlpha + 128;
        return std::uint8_t((t + (t >> 8)) >> 8);
    };
    return gui::Color{scale(c.r), scale(c.g), scale(c.b), kPlayheadGlowAlpha};
}

/// The downward offset that centres the lane's band in its row while its content stays inside.
float content_offset(const LaneTextures& lane, float h) {
    const double c = lane.content_height;
    // Content that fills or overflows the row starts at its top, so cropping takes away the
    // bottom. Non-finite heights end here too.
    if (!(c > 0 && c < h && std::isfinite(c) && std::isfinite(h))) {
        return 0;
    }
    // s is twice the centre line to align, measured from the content's top. Without a usable band
    // it stays at c, which centres the whole content.
    double s = c;
    if (lane.band_top <= lane.band_bottom && std::isfinite(lane.band_top) && std::isfinite(lane.band_bottom)) {
        const double top = std::clamp(lane.band_top, 0.0, c);
        // Using top as the lower bound keeps the clamp's limits in order and the band from turning
        // inside out.
        const double bottom = std::clamp(lane.band_bottom, top, c);
        s = top + bottom;
    }
    // Row 200, content 100 and band 20 to 40 give s = 60 and offset 70, which puts the band's
    // centre (30) at 100, mid-row. In a row of 120 with a band 0 to 10 the wish is 55, and the
    // clamp holds it at 20 so the content's bottom stays inside.
    return static_cast<float>(std::clamp((h - s) / 2.0, 0.0, h - c));
}

// Draws shadow, paper and then the measure images of one lane. The caller passes only rows that
// touch the area, with a painter already clipped to it.
void paint_row(gui::Painter& painter, const gui::Rect& area, const gui::Rect& row, const LaneTextures& lane,
               const LaneViewState& state, std::pair<std::size_t, std::size_t> visible, float scroll_x) {
    const auto& palette = quova_app_support::theme::active_palette();
    const float t = std::max(row.top(), area.top());
    const float b = std::min(row.bottom(), area.bottom());
    const gui::Rect shown = gui::Rect::ltrb(area.left(), t, area.right(), b);
    // The shadows go first because the paper then covers their middle and leaves just the rims.
    for (const ShadowLayer& s : kLaneShadow) {
        gui::Rect r = shown;
        r.min.y += s.offset;
        r.max.y += s.offset;
        painter.rect_filled(
            gui::Rect::ltrb(r.left() - s.grow, r.top() - s.grow, r.right() + s.grow, r.bottom() + s.grow),
            gui::CornerRadius::same(s.radius), gui::Color{0, 0, 0, s.alpha});
    }
    painter.rect_filled(shown, gui::CornerRadius::same(2), hex(palette.paper));
    const float h = row.height();
    const double c = lane.content_height;
    const float offset = content_offset(lane, h);
    // The image is cut, not squeezed: a row of 96 over content of 120 draws 96 pixels from the
    // upper 0.8 of the texture. A taller row draws the content at its own height.
    const float v = static_cast<float>(std::max(std::min<double>(h, c), 0.0));
    const float v_coord = c > 0 ? static_cast<float>(std::min(v / c, 1.0)) : 0.0f;
    const auto [first, end] = visible;
    // A lane without images or visible columns still keeps its shadow and paper.
    if (end <= first || lane.textures.empty()) {
        return;
    }
    const auto& columns = state.grid.columns();
    const std::size_t m0 = columns[first].measure_index;
    const std::size_t m1 = columns[end - 1].measure_index;
    // Relies on the textures being sorted by measure index; the walk below also expects ascending
    // indices in the columns.
    auto it = std::lower_bound(lane.textures.begin(), lane.textures.end(), m0,
                               [](const LaneTexture& x, std::size_t m) { return x.measure_index < m; });
    std::size_t cursor = first;
    for (; it != lane.textures.end() && it->measure_index <= m1; ++it) {
        // Textures and columns advance together, so the cursor never moves back and the whole row
        // costs one pass over the visible part.
        while (cursor < end && columns[cursor].measure_index < it->measure_index) {
            ++cursor;
        }
        // A measure without a visible column or a valid texture is skipped, and the paper shows in
        // its place.
        if (cursor >= end || columns[cursor].measure_index != it->measure_index || !it->texture.valid()) {
            continue;
        }
        const float x = area.left() + static_cast<float>(columns[cursor].x) - scroll_x;
        const gui::Rect image = gui::Rect::ltrb(x, row.top() + offset, x + it->width, row.top() + offset + v);
        if (image.intersects(area)) {
            painter.image(it->texture.id(), image, gui::Rect({0, 0}, {1, v_coord}),
                          state.stale ? kStaleTint : gui::Color::white());
        }
    }
}

}  // namespace

// An empty result comes back as {end, end}, so first never exceeds end and a caller may subtract
// them.
std::pair<std::size_t, std::size_t> visible_column_range(const ColumnGrid& grid, float scroll_x, float width) {
    const auto [first, end] = columns_meeting(grid.columns(), sanitised(scroll_x), sanitised(width));
    return {std::min(first, end), end};
}

std::pair<std::uint32_t, std::uint32_t> request_window(const ColumnGrid& grid, float scroll_x, float width) {
    const auto& columns = grid.columns();
    if (columns.empty()) {
        // An empty grid gives the same {0, 0} as a grid of one column, so the result alone does
        // not tell them apart.
        return {0, 0};
    }
    const auto [first, end] = columns_meeting(columns, sanitised(scroll_x), sanitised(width));
    const std::size_t start = std::min(first, end);
    // With columns 10 to 12 of 40 visible the margin is 8 and the window 2 to 20; with 12 visible,
    // 20 to 31, it is 12 and the window is 8 to 39, the upper end clamped from 43.
    const std::size_t margin = first < end ? std::max<std::size_t>(end - first, kMinRequestMargin) : kMinRequestMargin;
    // Tested before subtracting because the indices are unsigned and would wrap below zero.
    const std::size_t lo = start >= margin ? start - margin : 0;
    const std::size_t last_visible = end == 0 ? 0 : end - 1;
    const std::size_t hi = std::min(columns.size() - 1, last_visible + margin);
    return {static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(std::max(lo, hi))};
}

bool window_needs_request(std::pair<std::uint32_t, std::uint32_t> window, const ColumnGrid& grid, float scroll_x,
                          float width) {
    const auto& columns = grid.columns();
    if (columns.empty()) {
        return false;
    }
    const auto [first, end] = columns_meeting(columns, sanitised(scroll_x), sanitised(width));
    const std::size_t start = std::min(first, end);
    const auto [lo, hi] = window;
    const std::size_t span = hi < lo ? 0 : hi - lo;
    // For window 2 to 20 the guard is 19 / 4 = 4, so a request falls due once column 17 or later,
    // or column 5 or earlier, is in view. A window fresh from request_window does not trigger for
    // the same view: its margin is at least the visible count, which keeps the guard below the
    // margin. Changing either formula must preserve this, or requests would repeat.
    const std::size_t guard = std::max<std::size_t>((span + 1) / 4, 1);
    const bool right = hi < columns.size() - 1 && end + guard > std::size_t(hi) + 1;
    const bool left = lo > 0 && start < std::size_t(lo) + guard;
    return right || left;
}

std::vector<RulerMark> visible_ruler_marks(const ColumnGrid& grid, float scroll_x, float width, float overscan) {
    const float m = std::isfinite(overscan) ? std::max(overscan, 0.0f) : 0.0f;
    const float scroll = std::isfinite(scroll_x) ? scroll_x : 0.0f;
    float from = std::max(scroll - m, 0.0f);
    // Measured from the clipped start to the unclipped right end. Scroll 30, width 800 and
    // overscan 50 give from = 0 and span = 880, so the overscan lost on the left is not added on
    // the right.
    float span = std::max(scroll, 0.0f) + sanitised(width) + m - from;
    if (!std::isfinite(from)) {
        from = 0;
    }
    // Very large finite inputs can still add up to infinity.
    if (!std::isfinite(span)) {
        span = 0;
    }
    const auto [first, end] = columns_meeting(grid.columns(), from, std::max(span, 0.0f));
    std::vector<RulerMark> marks;
    marks.reserve(end - std::min(first, end));
    for (std::size_t i = std::min(first, end); i < end; ++i) {
        const auto& c = grid.columns()[i];
        if (c.width <= 0) {
            continue;  // a measure inside a multimeasure rest's bar: the bar is numbered by its first measure
        }
        // The page's own number, so that a pickup is not counted as bar 1; a score without numbers counts from 1.
        marks.push_back(RulerMark{static_cast<float>(c.x),
                                  base::is_blank(c.number) ? std::to_string(c.measure_index + 1) : c.number});
    }
    return marks;
}

std::vector<float> lane_crops(const LaneViewState& state, const quova_app_shell::StudioViewState& view) {
    std::vector<float> crops;
    crops.reserve(state.lanes.size());
    for (const auto& lane : state.lanes) {
        // Matching by key ties a crop to its lane even when the lanes change order. The result
        // runs parallel to state.lanes, and the first entry wins if a key is stored twice.
        const auto it = std::find_if(view.lane_crops.begin(), view.lane_crops.end(),
                                     [&](const auto& entry) { return entry.first == lane.key; });
        crops.push_back(it == view.lane_crops.end() ? 1.0f : it->second);
    }
    return crops;
}

std::vector<LaneRow> lane_row_layout(const LaneViewState& state, const std::vector<float>& crops,
                                     float vertical_scroll) {
    std::vector<LaneRow> rows;
    rows.reserve(state.lanes.size());
    // Two lanes of content 200 with crops 1 and 0.25 and a scroll of 50 give tops -50 and 162 and
    // heights 200 and 96, the second raised from 50 to the minimum.
    float y = -vertical_scroll;
    for (std::size_t i = 0; i < state.lanes.size(); ++i) {
        const float factor = i < crops.size() ? crops[i] : 1.0f;
        const float product = factor * static_cast<float>(state.lanes[i].content_height);
        // NaN needs its own test: std::max would return it here, and it would then spoil the top
        // of every row below.
        const float height = std::isnan(product) ? kMinLaneRowHeight : std::max(product, kMinLaneRowHeight);
        rows.push_back(LaneRow{y, height});
        y += height + kLaneRowGap;
    }
    return rows;
}

float total_lanes_height_px(const LaneViewState& state, const std::vector<float>& crops) {
    if (state.lanes.empty()) {
        return 0;
    }
    float total = 0;
    for (const LaneRow& row : lane_row_layout(state, crops, 0)) {
        total += row.height;
    }
    // Gaps lie only between rows, and the early return for no lanes keeps size() - 1 from
    // wrapping. Heights 200 and 96 total 308.
    return total + kLaneRowGap * static_cast<float>(state.lanes.size() - 1);
}

std::vector<gui::Rect> paint_lanes(gui::Painter& outer, const gui::Rect& area, const LaneViewState& state,
                                   const std::vector<float>& crops, float scroll_x, float vertical_scroll,
                                   double playhead_qstamp) {
    const auto visible = visible_column_range(state.grid, scroll_x, area.right() - area.left());
    const gui::Rect clip = outer.clip_rect();
    // Intersecting the caller's clip with the area stops shadows and half-scrolled images from
    // spilling out.
    gui::Painter painter = outer.with_clip_rect(
        gui::Rect::ltrb(std::max(clip.left(), area.left()), std::max(clip.top(), area.top()),
                        std::min(clip.right(), area.right()), std::min(clip.bottom(), area.bottom())));
    const auto rows = lane_row_layout(state, crops, vertical_scroll);
    std::vector<gui::Rect> rects;
    rects.reserve(rows.size());
    const bool paintable = area.left() <= area.right();
    for (std::size_t i = 0; i < std::min(rows.size(), state.lanes.size()); ++i) {
        const gui::Rect row = gui::Rect::ltrb(area.left(), area.top() + rows[i].top, area.right(),
                                              area.top() + rows[i].top + rows[i].height);
        // Added before the visibility test, so that rects[i] belongs to lane i even when the row
        // is scrolled away.
        rects.push_back(row);
        if (paintable && row.top() <= area.bottom() && row.bottom() >= area.top()) {
            paint_row(painter, area, row, state.lanes[i], state, visible, scroll_x);
        }
    }
    const auto& palette = quova_app_support::theme::active_palette();
    if (rects.size() >= 2 && paintable) {
        // Gutters come after all rows because they must cover the shadows that spill between them.
        for (std::size_t i = 0; i + 1 < rects.size(); ++i) {
            const float a = rects[i].bottom();
            const float b = rects[i + 1].top();
            if (b - a > 0 && a <= area.bottom() && area.top() <= b) {
                painter.rect_filled(gui::Rect::ltrb(area.left(), a, area.right(), b), gui::CornerRadius{},
                                    hex(palette.canvas_bg));
                // Rounding the middle and stepping half a unit each way lets the two 1-wide lines
                // lie side by side without overlapping.
                const float mid = std::round((a + b) / 2);
                painter.hline(area.left(), area.right(), mid - 0.5f, gui::Stroke{1, kGrooveDark});
                painter.hline(area.left(), area.right(), mid + 0.5f, gui::Stroke{1, kGrooveLight});
            }
        }
    }
    const float x = area.left() + static_cast<float>(state.grid.qstamp_to_x(playhead_qstamp)) - scroll_x;
    if (area.left() <= x && x <= area.right()) {
        const gui::Color core = hex(palette.accent);
        // The glow goes under the core, and both go over everything painted so far.
        painter.vline(x, area.top(), area.bottom(), gui::Stroke{kPlayheadGlowWidth, glow_of(core)});
        painter.vline(x, area.top(), area.bottom(), gui::Stroke{kPlayheadCoreWidth, core});
    }
    return rects;
}

}  // namespace quova_app_views_studio
