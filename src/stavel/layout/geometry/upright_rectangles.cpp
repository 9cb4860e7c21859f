#include "stavel/layout/geometry/upright_rectangles.h"

#include <algorithm>
#include <cmath>

#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {

namespace {

// Boxes overlap where they share more than this along both axes, as in the exact overlap test (staff spaces).
constexpr double kOverlapTolerance = kTolerance;
// How far every edge keeps from a rectangle of ink found clear of them, a margin over the rounding of any crossing
// worked out on either edge: 1e-8 staff spaces and 1e-10 of the edge's coordinates.
constexpr double kEdgeMargin = 1e-8;
constexpr double kEdgeMarginPerUnit = 1e-10;
// The least height a region and a rectangle share, and the least width of the clear rectangle within, for the test
// below to claim an overlap (staff spaces): far above every tolerance of the exact test.
constexpr double kLeastSharedHeight = 1e-6;
constexpr double kLeastClearWidth = 1e-6;
// The part of the shared height kept at either end of the clear rectangle's height: less than a quarter, so that
// the rectangle holds the middle half of the shared height.
constexpr double kSharedHeightInset = 0.2;

bool boxes_overlap(const Bounds& a, const Bounds& b) {
    return a.min_x < b.max_x - kOverlapTolerance && a.max_x > b.min_x + kOverlapTolerance &&
           a.min_y < b.max_y - kOverlapTolerance && a.max_y > b.min_y + kOverlapTolerance;
}

// Whether the ink of the region fills a rectangle within the upright rectangle's width, clear of every edge of the
// region, across the middle half of the height the region's box and the rectangle share. The exact overlap test of
// two regions samples their shared height halfway between consecutive vertex heights of either, and the sample
// between the two levels around the middle of that height lies in its middle half; there the ink filling the
// clear rectangle meets the upright one, so the exact test finds the overlap.
bool fills_across(const PreparedCollisionRegion& ink, const Bounds& band, UprightRectangleScratch& scratch) {
    const Bounds& box = ink.bounds();
    const double lo = std::max(box.min_y, band.min_y);
    const double hi = std::min(box.max_y, band.max_y);
    if (!boxes_overlap(box, band) || !(hi - lo > kLeastSharedHeight)) {
        return false;
    }
    const double y0 = lo + kSharedHeightInset * (hi - lo);
    const double y1 = hi - kSharedHeightInset * (hi - lo);
    // Where each edge runs across the rectangle's height, widened by the margin.
    std::vector<Interval>& blocked = scratch.blocked;
    blocked.clear();
    for (const auto& contour : ink.contours()) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const Point& p = contour[i];
            const Point& q = contour[i + 1 < contour.size() ? i + 1 : 0];
            if (std::max(p.y, q.y) < y0 || std::min(p.y, q.y) > y1) {
                continue;
            }
            double from = std::min(p.x, q.x);
            double to = std::max(p.x, q.x);
            if (p.y != q.y) {
                const auto x_at = [&](double y) {
                    return p.x + (std::clamp(y, y0, y1) - p.y) * (q.x - p.x) / (q.y - p.y);
                };
                const double at_p = x_at(p.y);
                const double at_q = x_at(q.y);
                from = std::min(at_p, at_q);
                to = std::max(at_p, at_q);
            }
            const double margin = kEdgeMargin + kEdgeMarginPerUnit * (std::fabs(p.x) + std::fabs(q.x));
            blocked.push_back({from - margin, to + margin});
        }
    }
    std::ranges::sort(blocked, {}, &Interval::lo);
    // No edge runs through a clear stretch across the rectangle's height, so its winding is that of any of its
    // points, read at the middle height.
    contour_crossings_at(ink, Axis::Y, 0.5 * (y0 + y1), scratch.crossings);
    double clear_from = band.min_x;
    const auto fills_up_to = [&](double clear_to) {
        if (!(clear_to - clear_from > kLeastClearWidth)) {
            return false;
        }
        const double inside = 0.5 * (clear_from + clear_to);
        std::int32_t winding = 0;
        for (const Crossing& crossing : scratch.crossings) {
            winding += crossing.value < inside ? crossing.winding : 0;
        }
        return winding != 0;
    };
    for (const Interval& edge : blocked) {
        if (fills_up_to(std::min(edge.lo, band.max_x))) {
            return true;
        }
        clear_from = std::max(clear_from, edge.hi);
        if (!(clear_from < band.max_x)) {
            return false;
        }
    }
    return fills_up_to(band.max_x);
}

}  // namespace

std::optional<Bounds> upright_rectangle(const PreparedCollisionRegion& region) {
    return region.four_corners_on_box() ? std::optional(region.bounds()) : std::nullopt;
}

std::optional<Interval> upright_rectangle_across(const PreparedCollisionRegion& region, Axis axis) {
    // Shorter sides are left to the walk: its two crossings of them might lie within the tolerance that groups
    // crossings, and its samples 8e-9 inside a band's ends might reach past them.
    constexpr double kShortestSide = 1e-7;
    const auto box = upright_rectangle(region);
    if (!box || !(box->max_x - box->min_x > kShortestSide) || !(box->max_y - box->min_y > kShortestSide)) {
        return std::nullopt;
    }
    return axis == Axis::X ? Interval{box->min_y, box->max_y} : Interval{box->min_x, box->max_x};
}

std::optional<SweptRectangle> swept_rectangle(const PreparedCollisionRegion& region, Axis axis) {
    const auto across = upright_rectangle_across(region, axis);
    if (!across || across->lo == 0.0 || across->hi == 0.0) {
        return std::nullopt;
    }
    const Bounds& box = region.bounds();
    for (const Point& corner : region.contours().front()) {
        const bool on_x = same_bits(corner.x, box.min_x) || same_bits(corner.x, box.max_x);
        const bool on_y = same_bits(corner.y, box.min_y) || same_bits(corner.y, box.max_y);
        if (!on_x || !on_y) {
            return std::nullopt;
        }
    }
    const bool x = axis == Axis::X;
    return SweptRectangle{{x ? box.min_x : box.min_y, x ? box.max_x : box.max_y}, *across};
}

std::optional<Interval> SweptRectangle::extent_at(double level) const {
    const auto [start, end] = ends;
    if ((start <= level && level < end) || same_bits(level, start) || same_bits(level, end)) {
        return across;
    }
    return std::nullopt;
}

bool certainly_overlaps_upright_rectangles(const EngravingShape& ink, const EngravingShape& rectangles,
                                           UprightRectangleScratch& scratch) {
    if (!boxes_overlap(ink.bounds(), rectangles.bounds())) {
        return false;
    }
    for (const PreparedCollisionRegion& rectangle : rectangles.prepared_collision().regions) {
        const auto band = upright_rectangle(rectangle);
        if (!band) {
            continue;
        }
        for (const PreparedCollisionRegion& region : ink.prepared_collision().regions) {
            if (fills_across(region, *band, scratch)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace stavel_layout::shape
