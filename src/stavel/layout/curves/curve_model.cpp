/*
 * Orders and compares obstacle groups, derives a curve's centre line from its outline, and splits
 * a curve that crosses system breaks into one input per system. The split keeps the real ends at
 * the two notes and gives every cut a single new point, whose height is worked out relative to
 * each system's origin. Slur pieces then pass through a second step that tilts the short ones; tie
 * pieces stay level.
 */
#include "stavel/layout/curves/curve_model.h"

#include <algorithm>
#include <cmath>

namespace stavel_layout::curves {

// A single group is identified by its object alone, so its other fields are ignored. For the rest,
// the measure counts only in the MeasureColumn variant.
bool operator==(const CurveObstacleGroup& a, const CurveObstacleGroup& b) {
    if (a.is_single() || b.is_single()) {
        return a.is_single() && b.is_single() && a.object == b.object;
    }
    return a.staff == b.staff && a.voice == b.voice && a.variant == b.variant &&
           (a.variant != CurveObstacleGroup::Variant::MeasureColumn || a.measure == b.measure) &&
           a.segment == b.segment;
}

// Groups that are not single sort before all single ones, whatever their fields hold.
std::strong_ordering operator<=>(const CurveObstacleGroup& a, const CurveObstacleGroup& b) {
    if (a.is_single() != b.is_single()) {
        return a.is_single() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (a.is_single()) {
        return a.object <=> b.object;
    }
    if (auto c = a.staff <=> b.staff; c != 0) {
        return c;
    }
    if (auto c = a.voice <=> b.voice; c != 0) {
        return c;
    }
    // An empty optional sorts before any value, so groups without a measure column come ahead of
    // measure 0.
    const auto measure = [](const CurveObstacleGroup& g) {
        return g.variant == CurveObstacleGroup::Variant::MeasureColumn ? std::optional<std::uint32_t>(g.measure)
                                                                       : std::nullopt;
    };
    if (auto c = measure(a) <=> measure(b); c != 0) {
        return c;
    }
    return a.segment <=> b.segment;
}

std::array<Point, 4> CurveSolution::centre() const {
    std::array<Point, 4> c{};
    // The outline runs out along one side and back along the other, so point i faces point 7 - i:
    // 0 with 7, 1 with 6, 2 with 5, 3 with 4. Each centre point is the middle of such a pair.
    for (std::size_t i = 0; i < 4; ++i) {
        const Point& a = ribbon.points[i];
        const Point& b = ribbon.points[7 - i];
        c[i] = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
    }
    return c;
}

namespace {

// The end at a cut touches no object, so it has no anchor and its one owner is empty; the owner
// list keeps the same length as the candidates.
CurveEndpoint single_point_end(const CurveEndpoint& from, Point point) {
    return {.anchor = std::nullopt,
            .reference = from.reference,
            .candidates = shape::share(std::vector<Point>{point}),
            .owners = shape::share(std::vector<std::optional<ObjectId>>{std::nullopt}),
            .staff_top = from.staff_top};
}

// A short slur piece at a break is slanted by one staff space: a flat one towards where the curve goes, a steep one,
// which would read as a stroke rather than a slur's end, the way it climbs or falls.
void slant_short_slur_piece(CurveSegmentInput& piece, double dy) {
    CurveInput& in = piece.input;
    const double s = in.staff_scale;
    const Point start = in.start.candidate(0);
    const Point end = in.end.candidate(0);
    const double width = end.x - start.x;
    // Written as a negated range so that a NaN width is turned away too. At scale 1, a piece 6
    // wide is slanted and one 8 wide is not.
    if (!(width > 1e-9 && width < 8.0 * s)) {
        return;
    }
    double tau = 0.0;
    if (std::fabs(end.y - start.y) >= s) {
        tau = end.y > start.y ? 1.0 : -1.0;
    } else if (std::fabs(dy) > 1e-9) {
        tau = dy > 0.0 ? 1.0 : -1.0;
    } else {
        // With no rise to follow, the cut end moves to smaller y for a curve above and to larger y
        // for one below. The sign flips for a last piece because its start is set by subtracting
        // d.
        tau = in.above ? -1.0 : 1.0;
        if (piece.kind == CurvePieceKind::Last) {
            tau = -tau;
        }
    }
    const double d = s * tau;
    // Only cut ends move; an end at a note stays put. At scale 1, a flat first piece at y 5 with
    // positive dy ends at y 6, and a flat middle piece there runs from 4.5 to 5.5.
    switch (piece.kind) {
        case CurvePieceKind::First:
            in.end = single_point_end(in.end, {end.x, start.y + d});
            break;
        case CurvePieceKind::Middle: {
            const double m = (start.y + end.y) / 2.0;
            in.start = single_point_end(in.start, {start.x, m - d / 2.0});
            in.end = single_point_end(in.end, {end.x, m + d / 2.0});
            break;
        }
        case CurvePieceKind::Last:
            in.start = single_point_end(in.start, {start.x, end.y - d});
            break;
        case CurvePieceKind::Whole:
            break;
    }
}

}  // namespace

std::optional<std::vector<CurveSegmentInput>> segment_curve_input(const CurveInput& input, std::uint32_t first_system,
                                                                  std::uint32_t last_system,
                                                                  std::span<const CurveSystemBounds> bounds,
                                                                  double margin) {
    // At least one break must lie between the ends, so every piece made below has a cut on one
    // side or both.
    if (last_system <= first_system || !std::isfinite(margin) || margin < 0.0 || input.start.size() == 0 ||
        input.end.size() == 0) {
        return std::nullopt;
    }
    const Point p0 = input.start.candidate(0);
    const Point p3 = input.end.candidate(0);
    if (p3.x <= p0.x + 1e-9) {
        return std::nullopt;
    }
    std::vector<const CurveSystemBounds*> used;
    for (const CurveSystemBounds& b : bounds) {
        if (b.system_index >= first_system && b.system_index <= last_system) {
            used.push_back(&b);
        }
    }
    // Systems 2 to 4 need three bounds. The pieces follow the order of bounds, which must
    // therefore ascend for front and back to be the first and last system.
    if (used.size() != std::size_t{last_system - first_system} + 1) {
        return std::nullopt;
    }
    const double span = p3.x - p0.x;
    const CurveSystemBounds& first = *used.front();
    const CurveSystemBounds& last = *used.back();
    // Each height is taken from its own system's origin, so the distance between systems drops
    // out. Heights 110 and 315 with origins 100 and 300 give 15 - 10 = 5.
    const double dy = (p3.y - last.y_origin) - (p0.y - first.y_origin);

    std::vector<CurveSegmentInput> pieces;
    pieces.reserve(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
        const CurveSystemBounds& b = *used[i];
        const bool is_first = i == 0;
        const bool is_last = i + 1 == used.size();
        const double piece_start = std::min(b.left + margin, b.right);
        const double piece_end = std::max(b.right - margin, b.left);
        const double ts = std::clamp((piece_start - p0.x) / span, 0.0, 1.0);
        const double te = std::clamp((piece_end - p0.x) / span, 0.0, 1.0);
        const double base_y = (p0.y - first.y_origin) + b.y_origin;

        CurveInput piece = input;
        // Pairs chosen for the whole curve are dropped, since at least one end of this piece is
        // about to be replaced.
        piece.linked_pair.reset();
        piece.preferred_pair.reset();
        piece.routed_pair.reset();
        piece.is_segment = true;
        piece.start_locked = is_first && input.start_locked;
        piece.end_locked = is_last && input.end_locked;
        // A slur piece follows the line from note to note; a tie piece stays level with the note it leaves or
        // reaches, even where the tied note stands on another line of the next system under another clef.
        const double start_rise = input.is_slur ? dy * ts : (is_last ? dy : 0.0);
        // For a slur with dy 5, a cut at 0.4 of the span lies 2 beyond base_y. For the last piece
        // of a tie, base_y + dy works out to exactly p3.y.
        const double end_rise = input.is_slur ? dy * te : 0.0;
        if (!is_first) {
            piece.start = single_point_end(input.start, {piece_start, base_y + start_rise});
        }
        if (!is_last) {
            piece.end = single_point_end(input.end, {piece_end, base_y + end_rise});
        }
        // One piece without width, as when the margins use up a middle system, gives up the whole
        // split and not just that piece.
        if (piece.end.candidate(0).x <= piece.start.candidate(0).x + 1e-9) {
            return std::nullopt;
        }
        const CurvePieceKind kind =
            is_first ? CurvePieceKind::First : (is_last ? CurvePieceKind::Last : CurvePieceKind::Middle);
        pieces.push_back({std::move(piece), b.system_index, kind});
    }
    if (input.is_slur) {
        for (CurveSegmentInput& piece : pieces) {
            slant_short_slur_piece(piece, dy);
        }
    }
    return pieces;
}

}  // namespace stavel_layout::curves
