// The collision records of a pass that come from before automatic placement: the clearance findings the primary
// scene made while drawing, and the records of placed-element placement, rewritten to name the scene objects that
// now stand for the elements they describe.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

/// A finding of the primary scene: the subject was moved by (dx, dy), in units of its staff, to the side given.
struct ProvenanceMove {
    collision::ObjectId subject = 0;
    collision::ObjectId other = 0;
    double dx = 0.0;
    double dy = 0.0;
    collision::RelativePlacement side = collision::RelativePlacement::Left;
};

/// One record per finding whose objects exist and whose geometry, measured before the move, is finite.
[[nodiscard]] std::vector<collision::CollisionRecord> provenance_records(
    const scene::EngravingSceneBuilder& builder, std::span<const ProvenanceMove> moves,
    const collision::ClearanceRules& rules, std::span<const SystemStaffPlacement> placements);

/// Whether the notes of a lane's staff at an offset in a measure are not drawn, because a measure repeat, a beat
/// repeat, a multimeasure rest or slashes stand in for them.
using HiddenNotes = std::function<bool(std::uint32_t lane, std::uint32_t measure, std::uint8_t staff,
                                       const stavel_model::ratio::Ratio& offset)>;

/// The records of placed-element placement with each participant replaced by the scene object of the same class,
/// system, lane, staff, measure and column. Records on scaled staves and between accidentals and noteheads are left
/// out, and so are records of ink whose notes are not drawn.
[[nodiscard]] std::vector<collision::CollisionRecord> canonicalize_legacy_collisions(
    std::span<const collision::CollisionRecord> records, const scene::EngravingSceneBuilder& builder,
    std::span<const LayoutMeasure> measures, std::span<const SystemStaffPlacement> placements,
    const HiddenNotes& hidden);

}  // namespace stavel_layout::autoplace
