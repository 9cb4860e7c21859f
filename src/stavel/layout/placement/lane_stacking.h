// Stacks one lane per part from the top of a system: each part's staves with the room its marks need above and
// below, the lanes of one part group closer together; and the columns in which nested group symbols stand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::lanes {

/// The lines of a staff (numbered from 1): the first staff details the part gives it, in measure and time order;
/// at least 1, and 5 where none is given.
[[nodiscard]] std::uint8_t staff_line_count(std::span<const stavel_model::score::Measure> measures, std::uint8_t staff);

/// The height of a staff of `lines` lines: the style's staff height for five lines, one space per gap otherwise,
/// and 1 for a single line.
[[nodiscard]] double staff_height(std::uint8_t lines, const style::LayoutStyle& style);

/// One height per staff of the part, at least one staff.
[[nodiscard]] std::vector<double> part_staff_heights(const stavel_model::score::Part& part,
                                                     const style::LayoutStyle& style);

/// The room one part's lane takes, from what placement found in it.
[[nodiscard]] LaneExtents lane_extents(const stavel_model::score::Part& part, const placed::LaneFlags& flags,
                                       const style::LayoutStyle& style);

struct StackedLanes {
    std::vector<LayoutLane> lanes;  ///< in part order
    double height = 0.0;
};

/// The lanes from y = 0 downwards; `flags` has one entry per part.
[[nodiscard]] StackedLanes stack_lanes(const stavel_model::score::Score& score,
                                       std::span<const placed::LaneFlags> flags, const style::LayoutStyle& style);

struct GroupColumns {
    std::vector<std::optional<std::size_t>> columns;  ///< per part group; none for a group that draws nothing
    std::size_t count = 0;                            ///< column 0 stands next to the staves
};

/// Nested groups take columns outwards from the staves; disjoint groups share one.
[[nodiscard]] GroupColumns group_columns(const stavel_model::score::Score& score);

}  // namespace stavel_layout::lanes
