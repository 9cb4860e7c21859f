// The scene objects one piece of a slur or tie must clear, each with the group it is cleared in and how the search
// treats it: a tie's own dot, ledger lines, stems, beams and marks are told apart from the rest of the music, which
// the search clears as one floor. Every obstacle has a first routing and a more daring retry routing.
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "stavel/layout/curves/curve_nodes.h"
#include "stavel/layout/curves/shape_search.h"

namespace stavel_layout::curves {

/// What the gathering of one piece reads.
struct CurveObstacleQuery {
    std::uint32_t system = 0;
    std::uint32_t part = 0;
    const std::set<std::uint8_t>& staves;
    const std::set<SourceId>& excluded_direction_lines;
    double left = 0.0;
    double right = 0.0;
    std::optional<ObjectId> allowed_object;  ///< a shared tie's curve that stays an obstacle
    std::optional<ObjectId> start_tie_curve;
    std::optional<ObjectId> end_tie_curve;
    bool is_slur = false;
    bool first_piece = true;
    bool last_piece = true;
    bool last_of_broken = false;
    bool above = false;
    const CurveSceneNode& start;
    const CurveSceneNode* end = nullptr;
    std::optional<ObjectId> end_flag;           ///< with stem ends first
    std::optional<ObjectId> incoming_end_stem;  ///< for a tie arriving at a system's first note
    bool incoming = false;                      ///< the piece is an incoming tie
    std::optional<ObjectId> routed_obstacle;
    std::uint32_t identity_part = 0;
    const CurveInput& input;
    const EngravingDefaults& defaults;
    const LayoutStyle& style;
};

struct CurveObstacleGathering {
    std::vector<CurveObstacle> obstacles;  ///< by object, first routings
    std::vector<std::pair<ObjectId, CurveObstacleRouting>> retry;
};

[[nodiscard]] CurveObstacleGroup curve_obstacle_group(ObjectId id, const collision::ObjectOwner& owner);

[[nodiscard]] CurveObstacleGathering gather_curve_obstacles(const scene::EngravingSceneBuilder& builder,
                                                            const CurveObstacleQuery& query,
                                                            const CurveSparseSceneIndex* index);

}  // namespace stavel_layout::curves
