// Whole chains of dynamics and hairpins after placement has moved their members: each chain levelled to the height
// of its member farthest from the staff, optical turns shortened at a common turning point, and colliding parallel
// hairpins moved apart.
#pragma once

#include <set>
#include <vector>

#include "stavel/layout/autoplace/staff_bands.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// The objects joined by hairpin continuations, chain links and optical turns on one staff and voice, each group
/// starting with its smallest id, groups in order of their smallest id.
[[nodiscard]] std::vector<std::vector<collision::ObjectId>> groups(const scene::EngravingSceneBuilder& builder);

/// Moves every chain to one height: the chain anchor of its member farthest from the staff. True when anything
/// moved.
bool level_chains(scene::EngravingSceneBuilder& builder, const StaffBands& bands);

/// The same, where chains with a member in `contacts` (found touching other ink) may also level authored hairpins
/// above the staff.
bool level_chains_after_contacts(scene::EngravingSceneBuilder& builder, const StaffBands& bands,
                                 const std::set<collision::ObjectId>& contacts);

/// Shortens both hairpins of each recorded optical turn at a common turning point. True when a pair was shortened.
bool clear_optical_turns(scene::EngravingSceneBuilder& builder, const metrics::EngravingMetrics& metrics);

/// Moves one of two overlapping parallel hairpins, with its chain, away from the staff until it keeps `gap` from
/// the other. True when anything moved.
bool clear_parallel_hairpins(scene::EngravingSceneBuilder& builder, double gap);

}  // namespace stavel_layout::autoplace
