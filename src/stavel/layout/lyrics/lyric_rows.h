// The lyrics of one staff in one system form a row, and rows move as wholes: up or down so that they sit just clear
// of the ink above them, and further down where a slur cuts into them. All verses of a staff keep their stacking,
// and the placed lyric elements follow their rows.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/score.h"

namespace stavel_layout::lyrics {

/// (system, part, staff within the part).
using RowKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>;
/// How far each row's placed elements move up (negative: down), in staff spaces of the scene.
using RowShifts = std::map<RowKey, double>;
/// (part, staff within the part, voice).
using LyricLaneKey = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>;

/// Gives each placed lyric element the baseline of its syllable in the scene.
void sync_placed_lyric_baselines(std::vector<placed::PlacedElement>& elements,
                                 const scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                                 std::span<const LayoutMeasure> measures,
                                 std::span<const SystemStaffPlacement> placements);

/// The voices whose first printed lyric hangs below their staff: below the height its lane gives the staff, or
/// `staff_height` where the lane gives none.
[[nodiscard]] std::set<LyricLaneKey> lyric_below_lane_keys(const stavel_model::score::Score& score,
                                                           std::span<const lanes::LayoutLane> lanes,
                                                           double staff_height);

/// Moves each row to one staff space below the lowest ink above it, its first verse at least three staff spaces
/// below the staff, in both scenes.
RowShifts level_rows_to_drawn_ink(scene::EngravingSceneBuilder& builder, scene::EngravingSceneBuilder& probe,
                                  const stavel_model::score::Score& score,
                                  std::span<const placed::PlacedElement> elements,
                                  std::span<const SystemStaffPlacement> placements);

/// Moves the placed lyric elements with their rows.
void shift_placed_rows(std::vector<placed::PlacedElement>& elements, const RowShifts& shifts,
                       std::span<const double> system_x_starts, std::span<const SystemStaffPlacement> placements);

/// Moves each row down, round by round, until no slur of the probe cuts into it, in both scenes.
RowShifts clear_rows_from_probe_slurs(scene::EngravingSceneBuilder& builder, scene::EngravingSceneBuilder& probe,
                                      std::span<const SystemStaffPlacement> placements);

}  // namespace stavel_layout::lyrics
