// Small decisions about where a slur or tie ends, taken before or after its shape search: the nominal tie and slur
// arcs, whether such an arc touches an obstacle or has a corridor past it, a tie start moved clear of a flag, an
// incoming tie moved to its system's edge, the certification of an incoming tie that ends at a stem, a slur slid
// down its two stems under an articulation, and the search held to one coherent pair of ends.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/curves/shape_search.h"

namespace stavel_layout::curves {

/// The standard tie arc between two points; thicknesses unscaled.
[[nodiscard]] std::optional<EngravingShape> nominal_tie_shape(const CurveInput& input, Point start, Point end,
                                                              double end_thickness, double mid_thickness);
/// The standard slur arc between the first candidates of both ends; thicknesses unscaled.
[[nodiscard]] std::optional<EngravingShape> nominal_slur_preferred_shape(const CurveInput& input, double end_thickness,
                                                                         double mid_thickness);
/// Whether the standard slur arc touches the obstacle or comes within the slur clearance of it from below.
[[nodiscard]] bool nominal_slur_obstacle_contact(const CurveInput& input, const EngravingShape& obstacle,
                                                 const EngravingDefaults& defaults, const LayoutStyle& style);

/// A tie start just right of the flag that the standard arc from the stem side would cross.
[[nodiscard]] std::optional<Point> flag_aware_tie_start(const CurveInput& input, const EngravingShape& flag,
                                                        const EngravingDefaults& defaults, const LayoutStyle& style);

/// A tie arriving at a system's first note that starts 0.6 right of the system's edge, moved to the edge when the
/// standard arcs from there clear the clef, key and time signature.
[[nodiscard]] std::optional<CurveInput> incoming_tie_boundary_input(const CurveInput& input,
                                                                    std::span<const EngravingShape> obstacles,
                                                                    const EngravingDefaults& defaults,
                                                                    const LayoutStyle& style, double boundary_x);
/// Whether every standard arc of an incoming tie passes the obstacle on the away side without touching it.
[[nodiscard]] bool incoming_tie_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                                   const EngravingDefaults& defaults, const LayoutStyle& style);
/// The same test for the first piece of a tie broken at a system's end: the arc from its start's second candidate to
/// the break.
[[nodiscard]] bool outgoing_tie_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                                   const EngravingDefaults& defaults, const LayoutStyle& style);
/// The same test for the arc between the second candidates of a tie that lies in one system.
[[nodiscard]] bool tie_endpoint_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                                   const EngravingDefaults& defaults, const LayoutStyle& style);

/// Whether the standard slur arc passes the obstacle on the away side without touching it.
[[nodiscard]] bool slur_has_local_corridor(const CurveInput& input, const EngravingShape& obstacle,
                                           const EngravingDefaults& defaults, const LayoutStyle& style);

/// An uncertified incoming tie whose only trouble was the stem at its end, certified after all.
[[nodiscard]] std::optional<CurveSolution> certify_incoming_tie_end_stem(const CurveInput& input,
                                                                         const CurveSolution& solution,
                                                                         std::span<const CurveObstacle> obstacles,
                                                                         ObjectId stem, const LayoutStyle& style);

/// For an upward slur that would pass over an obstacle between its stems: both ends slid down their stems by the
/// same amount, so that the slur passes under it.
[[nodiscard]] std::optional<std::pair<Point, Point>> coherent_slur_stem_translation(
    const CurveInput& input, const EngravingShape& start_stem, const EngravingShape& end_stem,
    const EngravingShape& obstacle, const EngravingDefaults& defaults, const LayoutStyle& style);

/// The search held to the pair (start, end); only a certified solution on exactly that pair.
/// `plain`, when given, summarises the plain search of the input without its last candidates, and (start, end) is
/// the last pair.
[[nodiscard]] std::optional<CurveSolution> solve_curve_with_coherent_endpoint_pair(
    const CurveInput& input, std::span<const CurveObstacle> obstacles, const EngravingDefaults& defaults,
    const LayoutStyle& style, std::size_t start, std::size_t end, const CurveSearchSummary* plain = nullptr);

/// The obstacles of a retry: each one whose owner has a retry routing in `retry` takes it, except an obstacle routed
/// to one pair of ends, which keeps that routing.
[[nodiscard]] std::vector<CurveObstacle> curve_endpoint_retry_obstacles(
    std::span<const CurveObstacle> obstacles, const std::map<ObjectId, CurveObstacleRouting>& retry);

/// An incoming tie piece: its start made at a system break, every end candidate on a note.
[[nodiscard]] bool is_incoming_tie_segment(const CurveInput& input);

}  // namespace stavel_layout::curves
