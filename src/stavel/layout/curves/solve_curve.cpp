/*
 * Runs the shape search on one curve and, depending on whether the answer is certified, tries
 * further searches. A certified answer may be retried as an arch, and the retry replaces it only
 * if it is flatter and clears every obstacle. An uncertified slur may instead get a tight-inset
 * search and then a full-rise search, each accepted only when certified. Once the first search
 * succeeds, a failed follow-up just leaves the current answer in place. Y grows downward
 * throughout, so a smaller y is higher on the page.
 */
#include "stavel/layout/curves/solve_curve.h"

#include <cmath>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::curves {

namespace {

using shape::DisplacementQueryPolicy;

// Share of the horizontal run by which each inner control point of the probe arch stands in from
// its end: 4.85 units over a run of 20.
constexpr double kSlurControlInset = 0.24250000000000002;

CurveEndpoint lone_end(const CurveEndpoint& from, Point point) {
    return {.anchor = std::nullopt,
            .reference = from.reference,
            .candidates = shape::share(std::vector<Point>{point}),
            .owners = shape::share(std::vector<std::optional<ObjectId>>{std::nullopt}),
            .staff_top = from.staff_top};
}

double slope(const Cubic& c) {
    return std::fabs(c[3].y - c[0].y) / (c[3].x - c[0].x);
}

// A preferred slur from a beam end whose first answer climbs far above both of its ends is retried as an arch from
// the preferred start to the same end, lifting only the start.
std::optional<CurveSolution> steep_arch_retry(const CurveInput& input, std::span<const CurveObstacle> obstacles,
                                              const EngravingDefaults& defaults, const LayoutStyle& style,
                                              const CurveSolution& first) {
    const auto& preferred = input.preferred_pair;
    // The later steps compare against this answer's centre line and reuse its end point, so it
    // must be certified, end at the preferred end and have both ends free.
    if (!preferred || first.end_index != preferred->end ||
        (first.start_index != preferred->start && first.start_index != preferred->alternative_start) ||
        first.uncertified || first.chord_aligned || input.start_locked || input.end_locked) {
        return std::nullopt;
    }
    const double s = input.staff_scale;
    const Point start = input.start.candidate(preferred->start);
    const Point end = first.end_point;
    const Cubic c = first.centre();
    if (!(end.x > start.x) || !(start.y > end.y)) {
        return std::nullopt;
    }
    // The rise a span normally earns grows with its square root: with a staff scale of 1, no extra
    // height and a span of 16, it is sqrt(16 / 4) = 2. Both inner control points must stand higher
    // than that above their own ends. A negative span gives NaN, which fails the comparison and
    // ends the retry.
    const double span = input.end.candidate(preferred->end).x - input.start.candidate(first.start_index).x;
    const double rise = std::fabs(input.extra_height) + s * std::sqrt(span / (4.0 * s));
    if (!(c[0].y - c[1].y > rise) || !(c[3].y - c[2].y > rise)) {
        return std::nullopt;
    }

    CurveInput trial = input;
    trial.start = lone_end(input.start, start);
    trial.end = lone_end(input.end, end);
    // Each end now holds a single candidate, so the pair is 0 and 0. The preferred and routed
    // pairs index the original candidate lists and must be cleared.
    trial.linked_pair = CurveLinkedPair{0, 0};
    trial.preferred_pair.reset();
    trial.routed_pair.reset();
    trial.start_locked = false;
    trial.end_locked = true;

    const double dx = end.x - start.x;
    const double h = std::fabs(input.extra_height) + s * std::sqrt(dx / (4.0 * s));
    const Cubic arch = capped_to_chord_depth(
        {start, {start.x + kSlurControlInset * dx, start.y - h}, {end.x - kSlurControlInset * dx, end.y - h}, end});
    const auto ribbons = styled_ribbons(arch, trial.line_style, -1.0, s * defaults.slur_endpoint_thickness,
                                        s * defaults.slur_midpoint_thickness, false);
    const auto arch_shape = paint_ribbon_shape(*ribbons);
    if (!arch_shape) {
        return std::nullopt;
    }
    // The probe arch is only a test: the search is worth running when the obstacle asking the
    // largest upward move touches the arch strictly between its ends. With no collision at all,
    // the first answer stands.
    std::optional<shape::ShapeDisplacement> deepest;
    for (const CurveObstacle& o : obstacles) {
        const double k = o.group.is_single() && is_flattened_curve(o.shape) ? std::fmax(style.slur_obstacle, 0.5)
                                                                            : style.slur_obstacle;
        const auto d = arch_shape->minimum_displacement_with_query_policy(
            o.shape, MoveDirection::Up, DisplacementQueryPolicy::IgnoreApproximationError, s * k);
        if (d && (!deepest || shape::total_less(deepest->distance, d->distance))) {
            deepest = d;
        }
    }
    if (!deepest || !(deepest->contact.x > start.x + 1e-9 && deepest->contact.x < end.x - 1e-9)) {
        return std::nullopt;
    }
    auto retry = solve_curve_with_shape_search_and_pair(trial, obstacles, defaults, style,
                                                        {.tight_inset = false, .arch_retry = true}, std::nullopt);
    if (!retry || retry->uncertified || retry->end_point != end) {
        return std::nullopt;
    }
    const Cubic r = retry->centre();
    // Certification alone is not enough: the retry must be both less sloped and shallower than the
    // first answer, and clear every obstacle with approximation errors counted.
    if (!(slope(r) < slope(c)) || !(cubic_chord_depth(r) < cubic_chord_depth(c)) ||
        !slur_trial_fully_clear(retry->shape, obstacles, s, style.slur_obstacle)) {
        return std::nullopt;
    }
    // The trial's indices refer to its one-entry lists, so they are mapped back to the candidate
    // lists of `input`.
    retry->start_index = preferred->start;
    retry->end_index = preferred->end;
    retry->uncertified = false;
    return retry;
}

}  // namespace

std::optional<CurveSolution> solve_curve(const CurveInput& input, std::span<const CurveObstacle> obstacles,
                                         const EngravingDefaults& defaults, const LayoutStyle& style,
                                         CurveSearchSummary* first_search) {
    auto current =
        solve_curve_with_shape_search_and_pair(input, obstacles, defaults, style, {}, std::nullopt, first_search);
    if (!current) {
        return std::nullopt;
    }
    if (auto retry = steep_arch_retry(input, obstacles, defaults, style, *current)) {
        current = std::move(retry);
    }
    if (input.is_slur && input.is_segment && !input.endpoints_locked && current->uncertified) {
        // A segment shorter than 16 staff spaces keeps its uncertified answer and skips both
        // remaining searches. At exactly 16 it gets the tight search but not the full rise, which
        // needs more than 16.
        if (input.end.candidate(0).x - input.start.candidate(0).x < 16.0 * input.staff_scale) {
            return current;
        }
        auto tight = solve_curve_with_shape_search_and_pair(input, obstacles, defaults, style,
                                                            {.tight_inset = true, .arch_retry = false}, std::nullopt);
        if (tight && !tight->uncertified) {
            return tight;
        }
    }
    // A long slur kept flat and low runs through a beam or a high note near one of its ends: it may then rise as
    // far as a shorter slur would, and does so only when that clears everything.
    if (input.is_slur && !input.endpoints_locked && current->uncertified &&
        input.end.candidate(0).x - input.start.candidate(0).x > 16.0 * input.staff_scale) {
        auto risen = solve_curve_with_shape_search_and_pair(input, obstacles, defaults, style, {.full_rise = true},
                                                            std::nullopt);
        if (risen && !risen->uncertified) {
            return risen;
        }
    }
    return current;
}

}  // namespace stavel_layout::curves
