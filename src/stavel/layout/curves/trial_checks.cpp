/*
 * Measures how far a trial curve must move to clear what surrounds it, and prepares the obstacle
 * lists for that measurement. Obstacles are first turned into compounds, gathered by group for
 * locked ends or kept one by one for free ends, and `curve_candidate_violation` then reduces the
 * floor, the listed curves and the compounds to the one collision asking the largest move.
 * Corridors have their own check, and a last test answers only whether everything is clear. An
 * empty violation means that no counted collision was found. Distances are compared with
 * `total_less`, and how ties fall is part of the result.
 */
#include "stavel/layout/curves/trial_checks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::curves {

namespace {

using shape::DisplacementQueryPolicy;
using shape::ShapeDisplacement;
using shape::total_less;

// The witness policy of the first pass treats flattened outlines as exact; the second, plain pass counts their errors.
DisplacementQueryPolicy pass_policy(bool second_pass) {
    return second_pass ? DisplacementQueryPolicy::WithApproximationError
                       : DisplacementQueryPolicy::IgnoreApproximationError;
}

// Breaks ties between compounds asking equally large moves: the lower rank wins, so Up comes
// before Down, then Left, then Right.
int direction_rank(MoveDirection d) {
    switch (d) {
        case MoveDirection::Up:
            return 0;
        case MoveDirection::Down:
            return 1;
        case MoveDirection::Left:
            return 2;
        case MoveDirection::Right:
            return 3;
    }
    return 4;
}

}  // namespace

// Both conditions matter: a flattened curve in a group that is not single is measured with the
// ordinary clearance.
bool coarse_single(const CurveObstacle& o) {
    return o.group.is_single() && is_flattened_curve(o.shape);
}

// The floor, the listed curves and the compounds are each reduced to their own worst collision,
// and the largest of the three is returned. When `accepted_up_to` is set, the first measured move
// beyond it ends the check early, so the result then tells that the trial fails, not which
// collision is worst.
std::optional<CurveViolation> curve_candidate_violation(const EngravingShape& trial, const CurveViolationContext& ctx) {
    const DisplacementQueryPolicy policy = pass_policy(ctx.second_pass);
    // The move one obstacle asks, unless it is more than the caller accepts.
    const auto measure = [&](const EngravingShape& obstacle, MoveDirection direction,
                             double clearance) -> shape::LimitedDisplacement {
        if (!ctx.accepted_up_to) {
            return {trial.minimum_displacement_with_query_policy(obstacle, direction, policy, clearance), false};
        }
        return shape::minimum_displacement_with_policy_up_to(trial, obstacle, direction, policy, clearance,
                                                             *ctx.accepted_up_to);
    };
    const auto not_accepted = [](MoveDirection direction, CurveObstacleRouting routing) {
        // An infinite distance is larger than any finite limit, so a caller comparing it with its
        // limit rejects the trial without needing a separate flag.
        const double beyond = std::numeric_limits<double>::infinity();
        return CurveViolation{.distance = beyond, .away_distance = beyond, .direction = direction, .routing = routing};
    };
    std::optional<CurveViolation> floor_part;
    if (ctx.floor != nullptr) {
        const auto measured = measure(*ctx.floor, ctx.away, ctx.clearance);
        if (measured.beyond_limit) {
            return not_accepted(ctx.away, CurveObstacleRouting::Floor);
        }
        if (const auto& d = measured.found) {
            floor_part = CurveViolation{.distance = d->distance,
                                        .away_distance = d->distance,
                                        .witness = d->contact,
                                        .direction = ctx.away,
                                        .routing = CurveObstacleRouting::Floor};
        }
    }

    std::optional<CurveViolation> listed_part;
    for (std::size_t i = 0; i < ctx.listed.size(); ++i) {
        // `ignored` holds positions in `listed`, not object ids, so it is valid only for the same
        // list in the same order.
        if (ctx.ignored != nullptr && ctx.ignored->contains(i)) {
            continue;
        }
        const auto measured = measure(ctx.listed[i].shape, ctx.away, ctx.raised_clearance);
        if (measured.beyond_limit) {
            return not_accepted(ctx.away, CurveObstacleRouting::Floor);
        }
        const auto& d = measured.found;
        if (d && (!listed_part || total_less(listed_part->distance, d->distance))) {
            listed_part = CurveViolation{.obstacle = i,
                                         .distance = d->distance,
                                         .away_distance = d->distance,
                                         .witness = d->contact,
                                         .direction = ctx.away,
                                         .routing = CurveObstacleRouting::Floor};
        }
    }

    std::optional<CurveViolation> compound_part;
    // Keeps the compound asking the largest move. If one asks 1.5 Down and another 1.5 Up, Up is
    // kept whichever came first; when direction ties too, the earlier compound stays.
    const auto offer_compound = [&](CurveViolation v) {
        if (!compound_part || total_less(compound_part->distance, v.distance) ||
            (!total_less(v.distance, compound_part->distance) &&
             direction_rank(v.direction) < direction_rank(compound_part->direction))) {
            compound_part = v;
        }
    };
    for (const CurveObstacleCompound& compound : ctx.compounds) {
        // The owners at the two ends are skipped only as single groups. A larger group is still
        // measured even if it includes one of them.
        if (compound.group.is_single() && ((ctx.skip_start_owner && compound.group.object == *ctx.skip_start_owner) ||
                                           (ctx.skip_end_owner && compound.group.object == *ctx.skip_end_owner))) {
            continue;
        }
        const double clearance = compound.coarse ? ctx.raised_clearance : ctx.clearance;
        // With free ends these routings are left out of the compound check; with locked ends every
        // routing goes on to the vertical measurement below.
        if (!ctx.endpoints_locked &&
            (compound.routing == CurveObstacleRouting::Floor || compound.routing == CurveObstacleRouting::Routed ||
             compound.routing == CurveObstacleRouting::Corridor)) {
            continue;
        }
        if (!ctx.endpoints_locked && compound.routing != CurveObstacleRouting::Local) {
            // An obstacle beside a free end is measured along the curve first, and only where it asks no move along
            // is the move away from the notes measured; the move towards them is never read.
            const bool start_side = compound.routing == CurveObstacleRouting::StartSide;
            const MoveDirection along = start_side ? MoveDirection::Right : MoveDirection::Left;
            auto measured = measure(compound.shape, along, clearance);
            if (!measured.beyond_limit && !measured.found) {
                measured = measure(compound.shape, ctx.away, clearance);
            }
            if (measured.beyond_limit) {
                return not_accepted(along, compound.routing);
            }
            if (const auto& move = measured.found) {
                offer_compound({.distance = move->distance,
                                .away_distance = move->distance,
                                .witness = move->contact,
                                .direction = along,
                                .routing = compound.routing});
            }
            continue;
        }
        // Both vertical moves are measured in full here, without the caller's limit, so a compound
        // reaching this point reports its real distance rather than an infinite one.
        const auto [up, down] =
            trial.minimum_vertical_displacements_with_policy(compound.shape, policy, clearance, clearance);
        const std::optional<ShapeDisplacement>& away_side = ctx.away == MoveDirection::Up ? up : down;
        if (!ctx.endpoints_locked) {
            // With free ends a local obstacle counts only when it asks a move both up and down,
            // and the move away from the notes is the one reported, even if the other is shorter.
            if (up && down) {
                offer_compound({.distance = away_side->distance,
                                .away_distance = away_side->distance,
                                .witness = away_side->contact,
                                .direction = ctx.away,
                                .routing = compound.routing});
            }
            continue;
        }
        // A group in `away_only` is reported by its move away from the notes alone; a shorter move
        // the other way is not considered.
        const bool away_only = ctx.away_only != nullptr && ctx.away_only->contains(compound.group);
        if (away_only) {
            if (away_side) {
                offer_compound({.group = compound.group,
                                .distance = away_side->distance,
                                .away_distance = away_side->distance,
                                .witness = away_side->contact,
                                .direction = ctx.away,
                                .routing = compound.routing});
            }
            continue;
        }
        // The cheaper direction is proposed while the cost of the away side is kept beside it.
        // With Up as the away side, 3 up and 1 down give a distance of 1, direction Down and an
        // away distance of 3. Equal moves go Up.
        if (up && down) {
            const bool down_shorter = total_less(down->distance, up->distance);
            const ShapeDisplacement& shorter = down_shorter ? *down : *up;
            offer_compound({.group = compound.group,
                            .distance = shorter.distance,
                            .away_distance = away_side->distance,
                            .witness = shorter.contact,
                            .direction = down_shorter ? MoveDirection::Down : MoveDirection::Up,
                            .routing = compound.routing});
        }
    }

    std::optional<CurveViolation> result;
    // The strict comparison lets the earlier part win a tie: floor 2, listed 2 and compound 1
    // return the floor.
    for (const auto* part : {&floor_part, &listed_part, &compound_part}) {
        if (*part && (!result || total_less(result->distance, (*part)->distance))) {
            result = *part;
        }
    }
    return result;
}

std::optional<CurveViolation> candidate_corridor_violation(const EngravingShape& trial,
                                                           std::span<const CurveObstacle> corridors, double clearance) {
    std::optional<CurveViolation> result;
    for (const CurveObstacle& obstacle : corridors) {
        const auto [up, down] = trial.minimum_vertical_displacements_with_policy(
            obstacle.shape, DisplacementQueryPolicy::WithApproximationError, clearance, clearance);
        if (!up || !down) {
            continue;
        }
        const bool down_shorter = total_less(down->distance, up->distance);
        const ShapeDisplacement& needed = down_shorter ? *down : *up;
        // Unlike the checks above, an equal distance replaces the held one, so the last of equally
        // deep corridors wins: depths 2, 1 and 2 return the third. Reordering the corridors can
        // therefore change the witness and direction.
        if (!result || !total_less(needed.distance, result->distance)) {
            result = CurveViolation{.distance = needed.distance,
                                    .away_distance = needed.distance,
                                    .witness = needed.contact,
                                    .direction = down_shorter ? MoveDirection::Down : MoveDirection::Up,
                                    .routing = CurveObstacleRouting::Corridor};
        }
    }
    return result;
}

std::vector<CurveObstacleCompound> grouped_local_obstacles(std::span<const CurveObstacle> obstacles,
                                                           std::optional<ObjectId> skip_start,
                                                           std::optional<ObjectId> skip_end) {
    // The ordered map makes the compounds come out in group order whatever the order of the
    // obstacles. It holds pointers into `obstacles`, which are used only within this call.
    std::map<CurveObstacleGroup, std::vector<const CurveObstacle*>> groups;
    for (const CurveObstacle& o : obstacles) {
        if (o.routing == CurveObstacleRouting::Corridor || (skip_start && o.owner == *skip_start) ||
            (skip_end && o.owner == *skip_end)) {
            continue;
        }
        groups[o.group].push_back(&o);
    }
    std::vector<CurveObstacleCompound> compounds;
    for (const auto& [group, members] : groups) {
        std::vector<const EngravingShape*> shapes;
        for (const CurveObstacle* o : members) {
            shapes.push_back(&o->shape);
        }
        auto shape = EngravingShape::combined_shapes(shapes);
        if (!shape) {
            continue;
        }
        // A group is coarse only when its sole member is. Every compound is marked Local whatever
        // its members' routing was, so the violation check measures it vertically.
        compounds.push_back({.group = group,
                             .shape = std::move(*shape),
                             .coarse = members.size() == 1 && coarse_single(*members.front()),
                             .routing = CurveObstacleRouting::Local});
    }
    return compounds;
}

std::vector<CurveObstacleCompound> individually_routed_obstacles(std::span<const CurveObstacle> obstacles,
                                                                 bool is_routed_pair) {
    std::vector<CurveObstacleCompound> compounds;
    for (const CurveObstacle& o : obstacles) {
        CurveObstacleRouting routing = o.routing;
        if (routing == CurveObstacleRouting::Floor || routing == CurveObstacleRouting::Corridor) {
            continue;
        }
        if (routing == CurveObstacleRouting::Routed) {
            if (!is_routed_pair) {
                continue;
            }
            // The routed obstacle must become Local here, because `curve_candidate_violation`
            // skips Routed compounds when the ends are free.
            routing = CurveObstacleRouting::Local;
        }
        compounds.push_back({.group = CurveObstacleGroup::single(o.owner),
                             .shape = o.shape,
                             .coarse = coarse_single(o),
                             .routing = routing});
    }
    return compounds;
}

bool slur_trial_fully_clear(const EngravingShape& shape, std::span<const CurveObstacle> obstacles, double scale,
                            double factor) {
    for (const CurveObstacle& o : obstacles) {
        // Lone flattened curves get a clearance of at least half a unit of `scale`: with a factor
        // of 0.3 and a scale of 2, ordinary obstacles need 0.6 and these need 1.0. Routing is not
        // consulted, so floor and corridor obstacles count too, and an empty list is clear.
        const double k = coarse_single(o) ? std::fmax(factor, 0.5) : factor;
        if (shape.overlaps(o.shape) ||
            shape.minimum_displacement_with_query_policy(o.shape, MoveDirection::Up,
                                                         DisplacementQueryPolicy::WithApproximationError, scale * k)) {
            return false;
        }
    }
    return true;
}

}  // namespace stavel_layout::curves
