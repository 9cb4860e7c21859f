// Where every staff of every system stands vertically: first at the lanes' stacked positions, then pushed down,
// staff by staff, until each clears the one above by the style's gap and by its ink; the scene follows its staves.
// At the end of a pass each system gets the vertical extent of its ink.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/pages/staff_content.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::pages {

using stavel_layout::StaffGapKind;
using stavel_layout::StaffGapRecord;

/// How far each staff was moved down from its first placement, by (system, lane, staff).
using StaffOffsets = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, double>;

/// Each staff of each system at its lane's stacked position, with its scale, height, and whether it is drawn and
/// takes room; ordered by system, lane, staff.
[[nodiscard]] std::vector<SystemStaffPlacement> baseline_system_staff_placements(
    const stavel_model::score::Score& score, std::span<const LayoutSystem> systems,
    std::span<const lanes::LayoutLane> lanes, const prepare::StaffProfiles& profiles, const StaffContentIndex& content,
    const style::LayoutStyle& style);

class StaffGapMemory;

struct StaffSpacing {
    std::vector<SystemStaffPlacement> placements;
    std::vector<StaffGapRecord> gaps;
    StaffOffsets offsets;
};

/// Pushes every staff down to clear the one above, moves the scene's objects and the collision records with their
/// staves, and returns the new placements with a record of every gap. With a memory, a gap between the same ink as
/// in the pass it kept takes the shift measured there, and every gap is noted in it against the probe's skylines.
[[nodiscard]] StaffSpacing resolve_system_staff_spacing(
    scene::EngravingSceneBuilder& builder, const scene::EngravingSceneBuilder& probe,
    std::span<const LayoutSystem> systems, std::span<const lanes::LayoutLane> lanes,
    std::span<const SystemStaffPlacement> baseline, std::span<const lanes::LayoutPartGroup> part_groups,
    std::vector<collision::CollisionRecord>& collisions, const style::LayoutStyle& style,
    const metrics::EngravingMetrics& metrics, StaffGapMemory* gaps = nullptr);

/// Writes top, bottom and height of every system's ink; `fallback_height` stands in for a system without ink.
void derive_system_vertical_extents(std::vector<LayoutSystem>& systems, std::span<const scene::PlacedObject> objects,
                                    std::span<const lanes::LayoutLane> lanes,
                                    std::span<const SystemStaffPlacement> placements, double fallback_height);

/// The scale a staff is drawn at from its profile: its own size, else the style's reduced size for cue and ossia
/// staves, else 1; within 0.25 .. 2.
[[nodiscard]] double profile_scale(const prepare::StaffProfile& profile, const style::LayoutStyle& style);

}  // namespace stavel_layout::pages
