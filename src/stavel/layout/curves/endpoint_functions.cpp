/*
 * Tests the ends and obstacles of a tie or slur against a nominal arc, the curve drawn directly
 * between its candidates without a search. The contact and corridor tests answer yes or no about
 * one obstacle, while others offer a moved start, a moved pair of ends or a changed input, and
 * nothing when a condition fails. The certification and the forced pair judge a searched solution
 * instead. The caller's input is left as it was, since moved candidates go into copies with lists
 * of their own. No state is kept between calls, y grows downwards, and clearances and thicknesses
 * follow the staff scale.
 */
#include "stavel/layout/curves/endpoint_functions.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace stavel_layout::curves {

namespace {

using shape::DisplacementQueryPolicy;

// One unit in the last place above the double nearest to 0.2425: the inset of the standard slur arc's controls.
constexpr double kSlurControlInset = 0.24250000000000002;
constexpr double kTieControlInset = 0.3025;

double tie_clearance(const CurveInput& input, const LayoutStyle& style) {
    return input.staff_scale * style.tie_obstacle;
}
double slur_clearance(const CurveInput& input, const LayoutStyle& style) {
    return input.staff_scale * style.slur_obstacle;
}

// Thicknesses arrive unscaled and are multiplied by the staff scale here, so callers must not
// scale them first: 0.1 on a staff of scale 0.7 paints 0.07.
std::optional<EngravingShape> painted_shape(const CurveInput& input, const Cubic& cubic, double end_thickness,
                                            double mid_thickness) {
    const double s = input.staff_scale;
    const auto ribbons =
        styled_ribbons(cubic, input.line_style, curve_sign(input), s * end_thickness, s * mid_thickness, false);
    return paint_ribbon_shape(*ribbons);
}

std::optional<EngravingShape> tie_arc(const CurveInput& input, Point start, Point end,
                                      const EngravingDefaults& defaults) {
    return nominal_tie_shape(input, start, end, defaults.tie_endpoint_thickness, defaults.tie_midpoint_thickness);
}

// The arc passes the obstacle on the away side: it would have to move away to clear it, never towards the notes.
bool passes_on_away_side(const CurveInput& input, const EngravingShape& arc, const EngravingShape& obstacle,
                         double clearance) {
    // An arc that overlaps the obstacle has not passed it on either side, so it fails at once.
    // Otherwise a move away must be needed for the clearance and a move towards the notes must
    // not.
    return !arc.overlaps(obstacle) &&
           arc.minimum_displacement_with_query_policy(obstacle, away_direction(input),
                                                      DisplacementQueryPolicy::IgnoreApproximationError, clearance) &&
           !arc.minimum_displacement_with_query_policy(obstacle, notes_direction(input),
                                                       DisplacementQueryPolicy::IgnoreApproximationError, clearance);
}

// The sizes are tested before the owners because index 1 exists only with two or more candidates
// at that end.
bool both_second_candidates_owned(const CurveInput& input) {
    return input.start.size() >= 2 && input.end.size() >= 2 && input.start.owner(1) && input.end.owner(1);
}

}  // namespace

// Recognises a tie piece by its ends: one free, unlocked start without an owner, and owned
// candidates throughout at the end. An empty end is refused up front, as the loop over it would
// otherwise accept it.
bool is_incoming_tie_segment(const CurveInput& input) {
    if (input.is_slur || !input.is_segment || input.start.size() != 1 || input.start.owner(0) ||
        input.end.size() == 0 || input.start_locked) {
        return false;
    }
    for (std::size_t j = 0; j < input.end.size(); ++j) {
        if (!input.end.owner(j)) {
            return false;
        }
    }
    return true;
}

// The height is 0.12 of the span held between 0.55 and 1.35, plus the extra height. A span of 8
// gives 0.96, one of 3 is raised to 0.55 and one of 20 is held at 1.35. The span must run left to
// right, or there is no shape.
std::optional<EngravingShape> nominal_tie_shape(const CurveInput& input, Point p0, Point p3, double te, double tm) {
    const double span = p3.x - p0.x;
    // Written as a negated comparison so that a NaN span is refused along with zero and negative
    // ones.
    if (!(span > 1e-9)) {
        return std::nullopt;
    }
    const double h = std::clamp(0.12 * span, 0.55, 1.35) + std::fabs(input.extra_height);
    const double sigma = curve_sign(input);
    const Cubic cubic{
        p0, {p0.x + kTieControlInset * span, p0.y + sigma * h}, {p3.x - kTieControlInset * span, p3.y + sigma * h}, p3};
    return painted_shape(input, cubic, te, tm);
}

// Uses only the first candidate of each end, so both lists must hold at least one. The height
// grows with the square root of the span: at scale 1 a span of 16 rises by 2 and a span of 64 by
// 4, before the extra height and the cap.
std::optional<EngravingShape> nominal_slur_preferred_shape(const CurveInput& input, double te, double tm) {
    const Point p0 = input.start.candidate(0);
    const Point p3 = input.end.candidate(0);
    const double dx = p3.x - p0.x;
    if (!(dx > 1e-9)) {
        return std::nullopt;
    }
    const double s = input.staff_scale;
    const double h = curve_sign(input) * (std::fabs(input.extra_height) + s * std::sqrt(dx / (4.0 * s)));
    const Cubic cubic = capped_to_chord_depth(
        {p0, {p0.x + kSlurControlInset * dx, p0.y + h}, {p3.x - kSlurControlInset * dx, p3.y + h}, p3});
    return painted_shape(input, cubic, te, tm);
}

// Besides real overlap, an obstacle counts as touched when the arc would have to move away from
// the notes to keep the slur clearance. One that only calls for a move towards the notes does not
// count, and neither does any obstacle when the ends leave no arc.
bool nominal_slur_obstacle_contact(const CurveInput& input, const EngravingShape& obstacle,
                                   const EngravingDefaults& defaults, const LayoutStyle& style) {
    const auto arc =
        nominal_slur_preferred_shape(input, defaults.slur_endpoint_thickness, defaults.slur_midpoint_thickness);
    if (!arc) {
        return false;
    }
    return arc->overlaps(obstacle) ||
           arc->minimum_displacement_with_query_policy(obstacle, away_direction(input),
                                                       DisplacementQueryPolicy::WithApproximationError,
                                                       slur_clearance(input, style))
               .has_value();
}

// Looks for a start just right of the flag for a whole tie with exactly two candidates at both
// ends, the second ones owned. The arc between those second candidates decides whether the flag is
// in the way.
std::optional<Point> flag_aware_tie_start(const CurveInput& input, const EngravingShape& flag,
                                          const EngravingDefaults& defaults, const LayoutStyle& style) {
    if (input.is_slur || input.is_segment || input.start.size() != 2 || input.end.size() != 2 ||
        !both_second_candidates_owned(input)) {
        return std::nullopt;
    }
    const Point start = input.start.candidate(1);
    const Point end = input.end.candidate(1);
    const auto arc = tie_arc(input, start, end, defaults);
    if (!arc) {
        return std::nullopt;
    }
    const double k = tie_clearance(input, style);
    if (!arc->minimum_displacement_with_query_policy(flag, away_direction(input),
                                                     DisplacementQueryPolicy::IgnoreApproximationError, k)) {
        return std::nullopt;
    }
    // Only x changes. With the flag's right edge at 10.0 and a clearance of 0.2 the start becomes
    // 10.2, provided that lies right of the old start and still left of the end; the start is
    // never moved left.
    const double x = flag.bounds().max_x + k;
    if (start.x < x && x < end.x - 1e-9) {
        return Point{x, start.y};
    }
    return std::nullopt;
}

// Offers the same tie piece begun at the boundary itself, if the nominal arc to every end
// candidate gets past all the obstacles. One failing pair refuses the whole move, because the
// later solve may pick any of the ends.
std::optional<CurveInput> incoming_tie_boundary_input(const CurveInput& input,
                                                      std::span<const EngravingShape> obstacles,
                                                      const EngravingDefaults& defaults, const LayoutStyle& style,
                                                      double boundary_x) {
    // The start must stand 0.6 right of the boundary, the value of kPieceMargin: boundary 100
    // accepts a start at 100.6 and refuses 101. The two numbers have to change together. A NaN
    // boundary is refused too.
    if (!std::isfinite(boundary_x) || !is_incoming_tie_segment(input) ||
        !(std::fabs(input.start.candidate(0).x - boundary_x - 0.6) <= 1e-9)) {
        return std::nullopt;
    }
    CurveInput moved = input;
    const Point start{boundary_x, input.start.candidate(0).y};
    // A fresh list is shared instead of editing the old one, which the input still points to.
    moved.start.candidates = shape::share(std::vector<Point>{start});
    moved.is_slur = false;
    moved.is_segment = true;
    moved.start_locked = false;
    const double k = tie_clearance(input, style);
    for (std::size_t j = 0; j < input.end.size(); ++j) {
        const auto arc = tie_arc(moved, start, input.end.candidate(j), defaults);
        if (!arc) {
            return std::nullopt;
        }
        for (const EngravingShape& obstacle : obstacles) {
            if (arc->overlaps(obstacle)) {
                return std::nullopt;
            }
            const auto [up, down] = arc->minimum_vertical_displacements_with_policy(
                obstacle, DisplacementQueryPolicy::WithApproximationError, k, k);
            // Needing a move both up and down means the arc is squeezed and cannot gain its
            // clearance by going one way. A need in a single direction is accepted here.
            if (up && down) {
                return std::nullopt;
            }
        }
    }
    return moved;
}

// The obstacle must be passed on the away side whichever end candidate is chosen, so a single bad
// pairing answers no. The piece test guarantees at least one end, so the loop cannot succeed on
// nothing.
bool incoming_tie_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                     const EngravingDefaults& defaults, const LayoutStyle& style) {
    if (!is_incoming_tie_segment(input)) {
        return false;
    }
    for (std::size_t j = 0; j < input.end.size(); ++j) {
        const auto arc = tie_arc(input, input.start.candidate(0), input.end.candidate(j), defaults);
        if (!arc || !passes_on_away_side(input, *arc, obstacle, tie_clearance(input, style))) {
            return false;
        }
    }
    return true;
}

// The counterpart for a piece that leaves its note: the end is one candidate without an owner, and
// the start is judged by its owned second candidate alone.
bool outgoing_tie_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                     const EngravingDefaults& defaults, const LayoutStyle& style) {
    if (input.is_slur || !input.is_segment || input.start.size() < 2 || !input.start.owner(1) ||
        input.end.size() != 1 || input.end.owner(0)) {
        return false;
    }
    const auto arc = tie_arc(input, input.start.candidate(1), input.end.candidate(0), defaults);
    return arc && passes_on_away_side(input, *arc, obstacle, tie_clearance(input, style));
}

// For a tie in one piece, only the arc between the two owned second candidates is judged; the
// first candidates play no part.
bool tie_endpoint_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                     const EngravingDefaults& defaults, const LayoutStyle& style) {
    if (input.is_slur || input.is_segment || !both_second_candidates_owned(input)) {
        return false;
    }
    const auto arc = tie_arc(input, input.start.candidate(1), input.end.candidate(1), defaults);
    return arc && passes_on_away_side(input, *arc, obstacle, tie_clearance(input, style));
}

// Accepts whole slurs and pieces alike, and judges only the arc between the first candidates.
bool slur_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle, const EngravingDefaults& defaults,
                             const LayoutStyle& style) {
    if (!input.is_slur) {
        return false;
    }
    const auto arc =
        nominal_slur_preferred_shape(input, defaults.slur_endpoint_thickness, defaults.slur_midpoint_thickness);
    return arc && passes_on_away_side(input, *arc, obstacle, slur_clearance(input, style));
}

// Clears the uncertified mark of a solution that stopped short of its end beside a stem, if it
// passes the violation checks once that stem is treated as a local obstacle. The curve itself is
// returned unchanged.
std::optional<CurveSolution> certify_incoming_tie_end_stem(const CurveInput& input, const CurveSolution& solution,
                                                           std::span<const CurveObstacle> obstacles, ObjectId stem,
                                                           const LayoutStyle& style) {
    if (!is_incoming_tie_segment(input) || input.endpoints_locked || !solution.uncertified ||
        solution.identity != input.identity || solution.end_index >= input.end.size()) {
        return std::nullopt;
    }
    const Point start = input.start.candidate(0);
    const Point end = input.end.candidate(solution.end_index);
    const double span = end.x - start.x;
    // The solved end must lie a quarter of the span before its candidate, at the same height. From
    // a start at 0 to a candidate at 8, that is an end at 6; any other shortening is refused.
    if (solution.start_point != start || solution.end_point.y != end.y ||
        !(solution.start_point.x < solution.end_point.x) || !(span > 1e-9) ||
        !(std::fabs(end.x - solution.end_point.x - 0.25 * span) <= 1e-9) || obstacles.empty()) {
        return std::nullopt;
    }
    std::size_t stem_obstacles = 0;
    for (const CurveObstacle& o : obstacles) {
        if (o.owner == stem) {
            if (o.routing != CurveObstacleRouting::EndSide) {
                return std::nullopt;
            }
            ++stem_obstacles;
        }
    }
    // The stem must appear exactly once, routed to the end side, so that the rerouting below
    // concerns one known obstacle.
    if (stem_obstacles != 1) {
        return std::nullopt;
    }
    for (const CurveObstacle& o : obstacles) {
        if (solution.shape.overlaps(o.shape)) {
            return std::nullopt;
        }
    }
    // Rerouting happens on a copy, and the pointers gathered for the floor refer into it, so it
    // must not be resized while they are in use.
    std::vector<CurveObstacle> routed(obstacles.begin(), obstacles.end());
    std::vector<const EngravingShape*> floor_shapes;
    std::vector<CurveObstacle> corridors;
    for (CurveObstacle& o : routed) {
        if (o.owner == stem) {
            o.routing = CurveObstacleRouting::Local;
        }
        if (o.routing == CurveObstacleRouting::Floor) {
            floor_shapes.push_back(&o.shape);
        } else if (o.routing == CurveObstacleRouting::Corridor) {
            corridors.push_back(o);
        }
    }
    const auto floor = floor_shapes.empty() ? std::nullopt : EngravingShape::combined_shapes(floor_shapes);
    // Must follow the loop, so that the stem is taken with its new local routing.
    const auto compounds = individually_routed_obstacles(routed, false);
    const double k = tie_clearance(input, style);
    const std::set<std::size_t> none;
    const std::set<CurveObstacleGroup> no_groups;
    const CurveViolationContext ctx{.clearance = k,
                                    .raised_clearance = k,
                                    .floor = floor ? &*floor : nullptr,
                                    .listed = {},
                                    .ignored = &none,
                                    .compounds = compounds,
                                    .endpoints_locked = false,
                                    .away_only = &no_groups,
                                    .skip_start_owner = std::nullopt,
                                    .skip_end_owner = std::nullopt,
                                    .away = away_direction(input),
                                    .second_pass = true};
    if (curve_candidate_violation(solution.shape, ctx) || candidate_corridor_violation(solution.shape, corridors, k)) {
        return std::nullopt;
    }
    CurveSolution certified = solution;
    certified.uncertified = false;
    return certified;
}

// Lowers both ends of a slur above by one common distance, so that its arc drops below an obstacle
// it overlaps while both ends stay on their stems. It returns just the two points; using them is
// left to the caller.
std::optional<std::pair<Point, Point>> coherent_slur_stem_translation(
    const CurveInput& input, const EngravingShape& start_stem, const EngravingShape& end_stem,
    const EngravingShape& obstacle, const EngravingDefaults& defaults, const LayoutStyle& style) {
    if (!input.above || !input.is_slur || input.is_segment || input.endpoints_locked ||
        input.line_style.kind != CurveLineKind::Solid || input.start.size() == 0 || input.end.size() == 0 ||
        !input.start.owner(0) || !input.end.owner(0)) {
        return std::nullopt;
    }
    const double te = defaults.slur_endpoint_thickness;
    const double tm = defaults.slur_midpoint_thickness;
    const auto arc = nominal_slur_preferred_shape(input, te, tm);
    if (!arc || !arc->overlaps(obstacle)) {
        return std::nullopt;
    }
    const double k = slur_clearance(input, style);
    const auto plain = DisplacementQueryPolicy::WithApproximationError;
    const auto down = arc->minimum_displacement_with_query_policy(obstacle, MoveDirection::Down, plain, k);
    // The upward move is required to exist but its size is not used. The downward one must be
    // finite and positive, as it becomes the shift.
    if (!arc->minimum_displacement_with_query_policy(obstacle, MoveDirection::Up, plain, k) || !down ||
        !std::isfinite(down->distance) || !(down->distance > 0.0)) {
        return std::nullopt;
    }
    // Adding to y lowers a point: with a shift of 0.8, an end at 3.0 goes to 3.8, which a stem
    // from 2.5 to 6.0 still holds.
    const double v = down->distance;
    const Point start{input.start.candidate(0).x, input.start.candidate(0).y + v};
    const Point end{input.end.candidate(0).x, input.end.candidate(0).y + v};
    const auto on_stem = [](Point p, const EngravingShape& stem) {
        if (p.y < stem.bounds().min_y || p.y > stem.bounds().max_y) {
            return false;
        }
        const auto left = stem.horizontal_outline_intersection(p.y, false);
        const auto right = stem.horizontal_outline_intersection(p.y, true);
        return left && right && p.x >= left->x && p.x <= right->x;
    };
    if (!on_stem(start, start_stem) || !on_stem(end, end_stem)) {
        return std::nullopt;
    }
    CurveInput moved = input;
    std::vector<Point> starts(input.start.candidates->begin(), input.start.candidates->end());
    std::vector<Point> ends(input.end.candidates->begin(), input.end.candidates->end());
    starts[0] = start;
    ends[0] = end;
    moved.start.candidates = shape::share(std::move(starts));
    moved.end.candidates = shape::share(std::move(ends));
    // The arc is rebuilt from the lowered ends and tested again, since it must neither overlap the
    // obstacle nor need to go further down for its clearance.
    const auto lowered = nominal_slur_preferred_shape(moved, te, tm);
    if (!lowered || lowered->overlaps(obstacle) ||
        lowered->minimum_displacement_with_query_policy(obstacle, MoveDirection::Down, plain, k)) {
        return std::nullopt;
    }
    return std::pair{start, end};
}

// Copies the obstacles in their order and gives those whose owner is listed the new routing.
// Obstacles already marked Routed keep that, even when their owner is listed.
std::vector<CurveObstacle> curve_endpoint_retry_obstacles(std::span<const CurveObstacle> obstacles,
                                                          const std::map<ObjectId, CurveObstacleRouting>& retry) {
    std::vector<CurveObstacle> rerouted(obstacles.begin(), obstacles.end());
    for (CurveObstacle& o : rerouted) {
        if (o.routing == CurveObstacleRouting::Routed) {
            continue;
        }
        if (const auto it = retry.find(o.owner); it != retry.end()) {
            o.routing = it->second;
        }
    }
    return rerouted;
}

// Accepts a result only if it is certified and really ends on the requested pair; a solution that
// settled on other candidates is dropped, so the caller never gets a different pair than it asked
// for.
std::optional<CurveSolution> solve_curve_with_coherent_endpoint_pair(const CurveInput& input,
                                                                     std::span<const CurveObstacle> obstacles,
                                                                     const EngravingDefaults& defaults,
                                                                     const LayoutStyle& style, std::size_t start,
                                                                     std::size_t end, const CurveSearchSummary* plain) {
    auto solution =
        solve_curve_won_by_forced_pair(input, obstacles, defaults, style, CurveForcedPair{start, end}, plain);
    if (solution && solution->start_index == start && solution->end_index == end && !solution->uncertified) {
        return solution;
    }
    return std::nullopt;
}

}  // namespace stavel_layout::curves
