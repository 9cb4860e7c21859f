/*
 * Computes the straight strokes that draw glissando-like lines, chord lines beside a notehead and
 * bends with arrowheads. `chord_line` and `bend_line` choose end points from the notehead's box,
 * then draw either straight or through `quadratic`; a straight or wavy chord line goes through
 * `styled_line`, which hands wavy styles on to `wavy`. Nothing is kept between calls. Smaller y is
 * higher on the page, so a negative offset rises.
 */
#include "stavel/layout/lines/gesture_shapes.h"

#include <algorithm>
#include <cmath>

namespace stavel_layout::lines {
namespace {

using stavel_model::notation::ChordLineKind;
using stavel_model::notation::LineType;

constexpr double kDegenerateLength = 1e-9;
// Reached on either side of the axis, so a wave is 0.32 from peak to peak.
constexpr double kWaveAmplitude = 0.16;
constexpr double kDefaultWaveStep = 0.325;
constexpr double kDefaultDash = 0.75;
constexpr double kDefaultDashGap = 0.4;
constexpr double kDefaultDotGap = 0.28;
constexpr int kCurveStrokes = 8;

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// Samples a quadratic Bézier curve at equal steps of t. At t = 0.5 the weights of start, control
// and end are 0.25, 0.5 and 0.25; at the last step u is 0, so the curve ends on `end`. Each stroke
// starts where the previous one stopped, leaving no breaks.
std::vector<LineSegment> quadratic(Point start, Point control, Point end, double thickness) {
    std::vector<LineSegment> strokes;
    Point previous = start;
    for (int i = 1; i <= kCurveStrokes; ++i) {
        const double t = static_cast<double>(i) / kCurveStrokes;
        const double u = 1.0 - t;
        const Point next{u * u * start.x + 2.0 * u * t * control.x + t * t * end.x,
                         u * u * start.y + 2.0 * u * t * control.y + t * t * end.y};
        strokes.push_back({previous, next, thickness});
        previous = next;
    }
    return strokes;
}

// Needs a finite `length` above zero, since it divides by it; `styled_line` checks this before
// calling.
std::vector<LineSegment> wavy(const stavel_model::notation::LineStyle& style, Point start, double dx, double dy,
                              double length, double thickness) {
    // A dash length spans two strokes, one to each side, so 0.65 gives the default step of 0.325.
    // The floor of 0.25 keeps the step at 0.125 or more.
    const double step = style.dash_length ? std::max(*style.dash_length, 0.25) / 2.0 : kDefaultWaveStep;
    // An authored length of any size draws at most the step limit of zigzags: the step widens instead.
    const double wanted = std::ceil(length / step);
    // The clamp comes before the cast because converting a double beyond the range of `size_t` is
    // undefined. `std::clamp` would let a NaN through, hence the separate test.
    const auto steps = static_cast<std::size_t>(
        std::isnan(wanted) ? 2.0 : std::clamp(wanted, 2.0, static_cast<double>(kMostLineSteps)));
    // The line's unit normal scaled to the amplitude.
    const Point offset{-dy / length * kWaveAmplitude, dx / length * kWaveAmplitude};
    std::vector<LineSegment> strokes;
    strokes.reserve(steps);
    Point previous = start;
    for (std::size_t i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(steps);
        // Odd points lie on one side, even ones on the other, and the last on the axis so that the
        // line meets its end. A length of 1 at the default step gives ceil(3.08) = 4 strokes, with
        // sides 1, -1, 1, 0.
        const double side = i == steps ? 0.0 : (i % 2 == 1 ? 1.0 : -1.0);
        const Point next{start.x + t * dx + side * offset.x, start.y + t * dy + side * offset.y};
        strokes.push_back({previous, next, thickness});
        previous = next;
    }
    return strokes;
}

}  // namespace

std::vector<LineSegment> styled_line(const stavel_model::notation::LineStyle& style, Point start, Point end,
                                     double thickness) {
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const double length = std::hypot(dx, dy);
    if (!std::isfinite(length) || length <= kDegenerateLength) {
        return {};
    }
    if (style.line_type == LineType::Wavy) {
        return wavy(style, start, dx, dy, length, thickness);
    }
    double dash = 0.0;
    double gap = 0.0;
    switch (style.line_type) {
        case LineType::Solid:
            // With neither length authored, the dash is the whole line and the gap 0, which draws
            // a single stroke below.
            dash = std::max(style.dash_length.value_or(length), thickness);
            gap = style.space_length.value_or(0.0);
            break;
        case LineType::Dashed:
            dash = std::max(style.dash_length.value_or(kDefaultDash), thickness);
            gap = style.space_length.value_or(kDefaultDashGap);
            break;
        default:
            // A dot is a dash as long as the line is thick.
            dash = style.dash_length ? std::max(*style.dash_length, thickness) : thickness;
            gap = style.space_length.value_or(kDefaultDotGap);
            break;
    }
    // A negative gap would step back over the dash just drawn. A NaN gap passes through `std::max`
    // and fails the comparison below, so it too draws the line whole.
    gap = std::max(gap, 0.0);
    // Without a gap between dashes the dashes join: the line is drawn whole.
    if (!(gap > kDegenerateLength)) {
        return {{start, end, thickness}};
    }
    // A pattern too fine for the line's length is widened, dash and gap alike, to the step limit.
    const double pattern = dash + gap;
    const double wanted = length / pattern;
    if (!(wanted <= static_cast<double>(kMostLineSteps))) {
        // A pattern that would repeat ten times the limit has its dash and gap both made ten times
        // longer, which keeps their proportion.
        const double widen = wanted / static_cast<double>(kMostLineSteps);
        dash *= widen;
        gap *= widen;
    }
    std::vector<LineSegment> strokes;
    double at = 0.0;
    while (strokes.size() < kMostLineSteps) {
        // The last dash is cut at the line's end. With a dash of 0.75, a gap of 0.4 and a length
        // of 2.5 the strokes run 0 to 0.75, 1.15 to 1.9 and 2.3 to 2.5.
        const double stop = std::min(at + dash, length);
        strokes.push_back({lerp(start, end, at / length), lerp(start, end, stop / length), thickness});
        at = stop + gap;
        if (at >= length - kDegenerateLength) {
            break;
        }
    }
    return strokes;
}

std::vector<LineSegment> chord_line(const Bounds& notehead, ChordLineKind kind, bool straight,
                                    const stavel_model::notation::LineStyle& style, double thickness) {
    const double middle = (notehead.min_y + notehead.max_y) / 2.0;
    Point start;
    Point end;
    Point control;
    switch (kind) {
        case ChordLineKind::Scoop:
        case ChordLineKind::Plop: {
            // A scoop starts below the notehead's middle and a plop above it; both end just left
            // of the notehead.
            const double drop = kind == ChordLineKind::Scoop ? 1.8 : -1.8;
            start = {notehead.min_x - 2.1, middle + drop};
            end = {notehead.min_x - 0.15, middle};
            // The control point is level with the start, so the curve sets out horizontally and
            // steepens towards the notehead.
            control = {start.x + 0.72 * (end.x - start.x), start.y};
            break;
        }
        default: {
            // Only a doit rises; every other kind reaching this branch falls.
            const double rise = kind == ChordLineKind::Doit ? -1.8 : 1.8;
            start = {notehead.max_x + 0.15, middle};
            end = {notehead.max_x + 2.1, middle + rise};
            // Level with the far end this time, so the curve is steep at the notehead and flattens
            // out as it leaves.
            control = {start.x + 0.28 * (end.x - start.x), end.y};
            break;
        }
    }
    // A wavy style wins over the curve: its zigzag follows a straight axis even when `straight` is
    // false.
    if (straight || style.line_type == LineType::Wavy) {
        return styled_line(style, start, end, thickness);
    }
    return quadratic(start, control, end, thickness);
}

std::vector<LineSegment> bend_line(const Bounds& notehead, const stavel_model::notation::BendMark& bend,
                                   double thickness) {
    const double middle = (notehead.min_y + notehead.max_y) / 2.0;
    const bool downward = bend.release || bend.alter < stavel_model::ratio::Ratio{};
    Point start;
    Point end;
    // Tested before `pre_bend`, so a mark that is both released and pre-bent is drawn downward.
    if (downward) {
        start = {notehead.max_x + 0.35, middle - 2.7};
        end = {notehead.max_x + 1.35, middle - 0.15};
    } else if (bend.pre_bend) {
        start = {notehead.max_x + 0.45, middle - 0.15};
        end = {notehead.max_x + 0.45, middle - 2.7};
    } else {
        start = {notehead.max_x + 0.15, middle - 0.15};
        end = {notehead.max_x + 1.25, middle - 2.7};
    }
    std::vector<LineSegment> strokes;
    // A pre-bend is vertical: its control point would fall on its start, so a single stroke draws
    // the same path.
    if (bend.shape == stavel_model::notation::BendShape::Angled || std::fabs(start.x - end.x) <= kDegenerateLength) {
        strokes.push_back({start, end, thickness});
    } else {
        // The control point is the corner beside the start and in line with the end, so the curve
        // leaves horizontally and arrives vertically, as the arrowhead expects.
        strokes = quadratic(start, {end.x, start.y}, end, thickness);
    }
    // The barbs trail back from the tip: above it for a downward bend, below it for an upward one.
    const double barb = downward ? -0.38 : 0.38;
    strokes.push_back({end, {end.x - 0.28, end.y + barb}, thickness});
    strokes.push_back({end, {end.x + 0.28, end.y + barb}, thickness});
    return strokes;
}

}  // namespace stavel_layout::lines
