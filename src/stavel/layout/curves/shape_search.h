// The engine of the slur and tie solver: for each pair of candidate ends, a bounded repair loop over the arc's
// height, lift, squeeze and end shifts that nudges the parameter the worst collision names until the curve clears
// every obstacle. The cheapest clear shape wins; otherwise the best one that still touches is kept, uncertified.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/curves/ribbons.h"
#include "stavel/layout/geometry/displacement_types.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::curves {

using metrics::EngravingDefaults;
using shape::MoveDirection;
using style::LayoutStyle;

/// The thicknesses, clearances and trial budget of a tie or a slur at its staff's scale.
struct CurveSettings {
    double end_thickness = 0.0;
    double mid_thickness = 0.0;
    double clearance = 0.0;
    double raised_clearance = 0.0;  ///< kept from other curves: a slur keeps at least half a staff space
    std::uint16_t trial_budget = 0;

    [[nodiscard]] static CurveSettings of(const CurveInput& input, const EngravingDefaults& defaults,
                                          const LayoutStyle& style);
};

/// −1 for a curve that bends upward, +1 for one that bends downward.
[[nodiscard]] inline double curve_sign(const CurveInput& input) {
    return input.above ? -1.0 : 1.0;
}
/// The direction in which the curve moves away from its notes.
[[nodiscard]] inline MoveDirection away_direction(const CurveInput& input) {
    return input.above ? MoveDirection::Up : MoveDirection::Down;
}
/// The direction towards its notes.
[[nodiscard]] inline MoveDirection notes_direction(const CurveInput& input) {
    return input.above ? MoveDirection::Down : MoveDirection::Up;
}

/// Slurs up to 16 staff spaces long are capped between 4 and 6 staff spaces high, never above their span; from 16
/// to 24 the cap moves linearly to max(height, 3 staff spaces).
[[nodiscard]] double slur_arc_height_cap(double nominal_height, double span, double scale);

/// The worst collision of one trial shape, and the move that would clear it.
struct CurveViolation {
    std::optional<std::size_t> obstacle;  ///< a listed curve obstacle that caused it
    std::optional<CurveObstacleGroup> group;
    double distance = 0.0;
    double away_distance =
        0.0;  ///< the move on the away side, when a locked compound clears cheaper on the notes' side
    Point witness;
    MoveDirection direction = MoveDirection::Up;
    CurveObstacleRouting routing = CurveObstacleRouting::Floor;
};

/// What `curve_candidate_violation` checks a trial shape against.
struct CurveViolationContext {
    double clearance = 0.0;
    double raised_clearance = 0.0;
    const EngravingShape* floor = nullptr;
    std::span<const CurveObstacle> listed;  ///< other curves, each checked with the raised clearance
    const std::set<std::size_t>* ignored = nullptr;
    std::span<const CurveObstacleCompound> compounds;
    bool endpoints_locked = false;
    const std::set<CurveObstacleGroup>* away_only = nullptr;
    std::optional<ObjectId> skip_start_owner;
    std::optional<ObjectId> skip_end_owner;
    MoveDirection away = MoveDirection::Up;
    bool second_pass = false;  ///< the pass that counts approximation errors
};

[[nodiscard]] std::optional<CurveViolation> curve_candidate_violation(const EngravingShape& trial,
                                                                      const CurveViolationContext& context);
/// The corridor obstacle the trial sits deepest inside, clearing by the shorter vertical move.
[[nodiscard]] std::optional<CurveViolation> candidate_corridor_violation(const EngravingShape& trial,
                                                                         std::span<const CurveObstacle> corridors,
                                                                         double clearance);

/// The local obstacles of a pair with locked ends: corridor obstacles and those of the skipped owners dropped, the
/// rest gathered by group, in group order.
[[nodiscard]] std::vector<CurveObstacleCompound> grouped_local_obstacles(std::span<const CurveObstacle> obstacles,
                                                                         std::optional<ObjectId> skip_start,
                                                                         std::optional<ObjectId> skip_end);
/// The local obstacles of a pair with free ends, each its own compound; the routed obstacle only for the routed pair.
[[nodiscard]] std::vector<CurveObstacleCompound> individually_routed_obstacles(std::span<const CurveObstacle> obstacles,
                                                                               bool is_routed_pair);

/// Whether the shape clears every obstacle, overlap and clearance both.
[[nodiscard]] bool slur_trial_fully_clear(const EngravingShape& shape, std::span<const CurveObstacle> obstacles,
                                          double scale, double clearance_factor);

/// A tie whose two ends sit at the same height relative to the candidates they chose, or any curve drawn level.
[[nodiscard]] bool is_coherent_pair(const CurveInput& input, const CurveSolution& solution);

struct CurveSearchFlags {
    bool tight_inset = false;  ///< every trial uses the smallest inset and the ends never squeeze
    bool arch_retry = false;   ///< only lifting the start, against one violation above the chord
};

struct CurveForcedPair {
    std::size_t start = 0;
    std::size_t end = 0;
};

[[nodiscard]] std::optional<CurveSolution> solve_curve_with_shape_search_and_pair(
    const CurveInput& input, std::span<const CurveObstacle> obstacles, const EngravingDefaults& defaults,
    const LayoutStyle& style, CurveSearchFlags flags, std::optional<CurveForcedPair> forced);

/// For a tie blocked by a corridor obstacle: the same ends, searched again with the corridor obstacles as ordinary
/// local ones; the new shape replaces the old only when it is certified on exactly the same ends.
[[nodiscard]] CurveSolution retry_tie_body_with_fixed_ports(const CurveInput& input,
                                                            std::span<const CurveObstacle> obstacles,
                                                            const EngravingDefaults& defaults, const LayoutStyle& style,
                                                            const CurveSolution& solution);

/// The solid band, painted bands and shape of a centre cubic; absent when the shape cannot be built.
struct PaintedCurve {
    CubicRibbon ribbon;
    SharedList<CubicRibbon> ribbons;
    EngravingShape shape;
};
[[nodiscard]] std::optional<PaintedCurve> paint_curve(const Cubic& centre, const CurveLineStyle& style, double sign,
                                                      double end_thickness, double mid_thickness, bool chord_normal);

}  // namespace stavel_layout::curves
