// Stacks one lane per part from the top of a system: each part's staves with the room its marks need above and
// below, the lanes of one part group closer together; and the columns in which nested group symbols stand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::lanes {

/// The lines of a staff (numbered from 1): the first staff details the part gives it, in measure and time order;
/// at least 1, and 5 where none is given.
[[nodiscard]] std::uint8_t staff_line_count(std::span<const stavel_model::score::Measure> measures, std::uint8_t staff);

/// The height of a staff of `lines` lines: the style's staff height for five lines and for a single line, whose line
/// keeps a five-line staff's room, one space per gap otherwise.
[[nodiscard]] double staff_height(std::uint8_t lines, const style::LayoutStyle& style);

/// One height per staff of the part, at least one staff.
[[nodiscard]] std::vector<double> part_staff_heights(const stavel_model::score::Part& part,
                                                     const style::LayoutStyle& style);

/// Per staff of the part, its height bar by bar as the staff details of the score change its line count.
[[nodiscard]] std::vector<std::vector<StaffHeightChange>> part_staff_height_changes(
    const stavel_model::score::Part& part, const style::LayoutStyle& style);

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

/// The width of a group's symbol: a line, a square, a bracket from its glyphs, or a brace chosen for the height of
/// the covered lanes.
[[nodiscard]] double group_symbol_width(std::span<const stavel_model::score::Part> parts,
                                        const stavel_model::score::PartGroup& group, const style::LayoutStyle& style,
                                        const metrics::EngravingMetrics& metrics);

/// The room the columns of group symbols take left of the systems.
[[nodiscard]] double part_group_reserve(const stavel_model::score::Score& score, const style::LayoutStyle& style,
                                        const metrics::EngravingMetrics& metrics);

/// The room the widest symbol of a multi-staff part (a piano's brace) takes left of the systems.
[[nodiscard]] double staff_symbol_reserve(const stavel_model::score::Score& score, const style::LayoutStyle& style,
                                          const metrics::EngravingMetrics& metrics);

/// The symbols left of a system: the part list's groups in their columns from `origin_x` outwards, then each
/// multi-staff part's own symbol.
[[nodiscard]] std::vector<LayoutPartGroup> layout_part_groups(const stavel_model::score::Score& score,
                                                              std::span<const LayoutLane> lanes,
                                                              const style::LayoutStyle& style,
                                                              const metrics::EngravingMetrics& metrics,
                                                              double origin_x);

}  // namespace stavel_layout::lanes
