// The velocity stage of the identity transforms: the structural profile's velocity offsets, the contour's
// multiplier and the keyed velocity variation, cohort by cohort, clamped to [0, 1].
#pragma once

#include <vector>

#include "stavel/performance/plan/notation_stages.h"
#include "stavel/performance/transforms/identity_transforms.h"
#include "stavel/performance/transforms/swing_map.h"

namespace stavel_performance::transforms {

/// A cohort as the velocity stage reads it.
struct VelocityCohort {
    const TransformCohort& cohort;
    Ratio onset;                ///< its first member's base start
    std::uint32_t note_id = 0;  ///< the smallest id among its members
};

void apply_velocity_transforms(const plan::TransformContext& context, std::vector<plan::PerformedNote>& notes,
                               std::span<const VelocityCohort> cohorts, std::span<const Ratio> base_onsets,
                               const AuthoredSwingMap& authored, std::vector<PerformanceDiagnostic>& kept);

}  // namespace stavel_performance::transforms
