// The checks a trial curve shape must pass: its worst collision and the move that clears it, the corridor it sits
// in, the obstacles a pair of ends is measured against, and whether a slur clears everything.
#pragma once

#include <optional>
#include <set>
#include <span>
#include <vector>

#include "stavel/layout/curves/curve_model.h"
#include "stavel/layout/geometry/displacement_types.h"

namespace stavel_layout::curves {

using shape::MoveDirection;

/// A lone obstacle drawn as a flattened curve: its outline is only approximate, so it is measured coarsely.
[[nodiscard]] bool coarse_single(const CurveObstacle& obstacle);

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
    /// For a caller that only asks whether the worst collision asks a move of at most this much: an obstacle that
    /// asks more ends the check, its violation then given as infinitely far.
    std::optional<double> accepted_up_to;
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

}  // namespace stavel_layout::curves
