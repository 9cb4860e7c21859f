/*
 * Turns the two edges of a hairpin into filled four-point outlines, one per dash, or a single one
 * per edge when the line has no gap. The opening at each end is split evenly about the centre line
 * to place the edges. Each edge then gets a dash and gap length from its line style and is walked
 * from start to end, emitting a rectangle per dash.
 */
#include "stavel/layout/annotations/hairpin_profile.h"

#include <algorithm>
#include <cmath>

namespace stavel_layout::annotations {

namespace {

namespace model_text = stavel_model::notation;

constexpr double kTolerance = 1e-9;
constexpr double kDashedLength = 0.8;
constexpr double kDashedGap = 0.45;
constexpr double kDottedGap = 0.35;

// Maxima that ignore a NaN operand.
double at_least(double value, double floor) {
    // NaN needs its own test because every comparison with it is false, so it would otherwise pass
    // through. Infinity is not caught here; edge_profiles checks for it.
    return std::isnan(value) || value < floor ? floor : value;
}

struct DashPattern {
    double dash = 0.0;
    double gap = 0.0;
};

DashPattern dash_pattern(const model_text::LineStyle& line, double length, double thickness) {
    DashPattern pattern;
    switch (line.line_type) {
        case model_text::LineType::Dashed:
            // A dash is never shorter than the stroke is thick.
            pattern = {at_least(line.dash_length.value_or(kDashedLength), thickness),
                       line.space_length.value_or(kDashedGap)};
            break;
        case model_text::LineType::Dotted:
            pattern = {line.dash_length ? at_least(*line.dash_length, thickness) : thickness,
                       line.space_length.value_or(kDottedGap)};
            break;
        case model_text::LineType::Solid:
        case model_text::LineType::Wavy:
            // With no authored dash length the dash spans the whole edge, so one stroke results
            // even if a gap is given.
            pattern = {at_least(line.dash_length.value_or(length), thickness), line.space_length.value_or(0.0)};
            break;
    }
    pattern.gap = at_least(pattern.gap, 0.0);
    return pattern;
}

SharedList<Point> dash_rectangle(Point a, Point b, double thickness) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    // Half the thickness along the edge's normal; a horizontal edge of thickness 0.2 gets corners
    // 0.1 to either side in y. A zero length would divide by zero, so it takes a vertical normal.
    const double nx = length > 0.0 ? -dy / length * thickness / 2.0 : 0.0;
    const double ny = length > 0.0 ? dx / length * thickness / 2.0 : thickness / 2.0;
    return shape::share<Point>(
        {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
}

}  // namespace

std::vector<SharedList<Point>> edge_profiles(const model_text::LineStyle& line, Point from, Point to,
                                             double thickness) {
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    std::vector<SharedList<Point>> dashes;
    if (!std::isfinite(length) || length - kTolerance <= 0.0) {
        return dashes;
    }
    DashPattern pattern = dash_pattern(line, length, thickness);
    if (!std::isfinite(pattern.dash) || !std::isfinite(pattern.gap) || !(pattern.dash > 0.0) ||
        pattern.gap <= kTolerance) {
        // Without a gap the dashes join into one stroke over the whole edge.
        dashes.push_back(dash_rectangle(from, to, thickness));
        return dashes;
    }
    // A pattern finer than the dash limit allows is stretched, keeping the ratio of dash to gap.
    const double period = pattern.dash + pattern.gap;
    const double needed = std::ceil(length / period);
    if (needed > static_cast<double>(kMaximumDashesPerEdge)) {
        // The widened period is length divided by the limit, so the permitted dashes still reach
        // the far end. The tiny extra factor keeps rounding from calling for one more.
        const double widen = length / (period * static_cast<double>(kMaximumDashesPerEdge)) * (1.0 + 1e-12);
        pattern.dash *= widen;
        pattern.gap *= widen;
    }
    const double ux = dx / length;
    const double uy = dy / length;
    double t = 0.0;
    while (t < length - kTolerance && dashes.size() < kMaximumDashesPerEdge) {
        // The last dash is cut at the edge's end: with dash 0.8 and gap 0.45, a length of 3 gives
        // 0 to 0.8, 1.25 to 2.05 and 2.5 to 3.
        const double end = std::min(t + pattern.dash, length);
        dashes.push_back(
            dash_rectangle({from.x + ux * t, from.y + uy * t}, {from.x + ux * end, from.y + uy * end}, thickness));
        t = end + pattern.gap;
    }
    return dashes;
}

std::vector<SharedList<Point>> hairpin_profiles(const model_text::LineStyle& line, Point start, Point end,
                                                double start_opening, double end_opening, double thickness) {
    // Written as negations so that NaN coordinates or thickness also give an empty result.
    if (!(end.x > start.x) || !(thickness > 0.0)) {
        return {};
    }
    const double start_half = at_least(start_opening, 0.0) / 2.0;
    const double end_half = at_least(end_opening, 0.0) / 2.0;
    // Openings 0 and 1.2 start both edges at one point and end them 0.6 either side of end.y.
    auto edges = edge_profiles(line, {start.x, start.y - start_half}, {end.x, end.y - end_half}, thickness);
    auto lower = edge_profiles(line, {start.x, start.y + start_half}, {end.x, end.y + end_half}, thickness);
    edges.insert(edges.end(), lower.begin(), lower.end());
    return edges;
}

}  // namespace stavel_layout::annotations
