// A system stacks one lane per part from top to bottom: the part's staves with the room its marks need above and
// below. Beside them stand the brackets and braces of part groups and of multi-staff parts. Staff spaces, y down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/score.h"

namespace stavel_layout::lanes {

/// From `measure` on, a staff of the lane is `height` high: where the score changes its line count.
struct StaffHeightChange {
    std::size_t measure = 0;
    double height = 0.0;
};

/// The room one part's lane takes.
struct LaneExtents {
    double above = 0.0;   ///< above the first staff
    double staves = 0.0;  ///< the staff block: staff heights and the gaps between them
    double below = 0.0;   ///< below the last staff
};

struct LayoutLane {
    std::string part_id;
    std::vector<double> staff_offsets;  ///< y of each staff's top line
    std::optional<std::string> part_name;
    std::size_t part = 0;
    double top = 0.0;     ///< where the room above begins
    double bottom = 0.0;  ///< below its room below, including the gap to a lane of the same group
    /// Where a barline drawn through a part group continues below this lane: the next lane's first staff top.
    /// Empty for a lane that no group barline joins to the next.
    std::vector<double> group_connectors;
    /// Each staff's height from its top line to its bottom one, as `staff_offsets` lists them; a staff of few lines
    /// is shorter than the style's five-line height. Empty where the lane was built without them.
    std::vector<double> staff_heights;
    /// Each staff's height bar by bar, where the score gives its line count: from measure 0 (the five-line height
    /// where the score gives no count there), then a change per measure that gives one, in measure order. Empty
    /// where the lane was built without them, or for a staff whose score never gives a count.
    std::vector<std::vector<StaffHeightChange>> staff_height_changes;
};

/// The height of the lane's staff in the measure: its drawn lines there where the lane knows them, else its
/// height in `staff_heights`, else `fallback`.
[[nodiscard]] double staff_height_at(const LayoutLane& lane, std::uint8_t staff, std::size_t measure, double fallback);

struct LayoutPartGroup {
    std::optional<std::string> name;
    std::optional<std::string> abbreviation;
    std::optional<std::size_t> group;  ///< index in the score's part groups; absent for a part's own symbol
    std::size_t first_part = 0;
    std::size_t last_part = 0;                                 ///< inclusive
    double x = 0.0;                                            ///< the symbol's column
    double top = 0.0;                                          ///< top line of the first staff covered
    double bottom = 0.0;                                       ///< bottom line of the last staff covered
    std::optional<stavel_model::score::GroupBarline> barline;  ///< how barlines join the group; absent for a part
    /// The group's symbol, or the part's own (a part's symbol written as unknown counts as a brace).
    stavel_model::score::GroupSymbol symbol = stavel_model::score::GroupSymbol::None;
};

}  // namespace stavel_layout::lanes
