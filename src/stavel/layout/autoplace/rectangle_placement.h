// Placement of the placed elements as rough rectangles, before any scene object exists: marks that start at one x
// set side by side, tuplet brackets lifted off the notes, dynamics, hairpins and lower words levelled onto one line
// per staff and system, lyric verses stacked in rows, and each lane's room above and below grown to hold it all.
// Coordinates are staff spaces from the top line of each element's staff, y down.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/beams/beam_groups.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::autoplace {

struct Rect {
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// Rectangles of each (lane, staff).
using LaneRects = std::map<std::tuple<std::size_t, std::uint8_t>, std::vector<Rect>>;

struct RectanglePlacementInput {
    std::span<const std::uint8_t> lane_staves;  ///< staves per lane; 0 counts as 1
    std::span<const double> system_x_starts;    ///< ascending
    /// Notes reach to their beams (and keep a little more room at the stem end).
    bool reach_beams = false;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    std::span<const beams::BeamObstacleBox> beams;
    /// The lanes as stacked so far, for the height of each staff from its top line to its bottom one: marks below a
    /// staff of few lines stand under its own bottom line. A staff they do not give has the style's staff height.
    std::span<const lanes::LayoutLane> lanes;
};

/// The rough rectangle of an element; none for kinds that have none.
[[nodiscard]] std::optional<Rect> musical_rect(const placed::PlacedElement& element,
                                               const RectanglePlacementInput& input);

/// Grows the lane's room by the rectangle where it leaves the lane's top or bottom staff, and files it.
void add_lane_rect(LaneRects& rects, std::span<placed::LaneFlags> lanes, std::span<const std::uint8_t> lane_staves,
                   std::size_t lane, std::uint8_t staff, const Rect& rect, double staff_height);

/// Places the elements as rectangles and grows the lanes' room above and below.
void apply(std::vector<placed::PlacedElement>& elements, std::span<placed::LaneFlags> lanes,
           const RectanglePlacementInput& input);

}  // namespace stavel_layout::autoplace
