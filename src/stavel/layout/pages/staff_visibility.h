// Which staves show where once every staff of every system has its placement: per measure (empty measures may be
// cut away), the stretches a barline or group mark must cover, the scaling of the ink of smaller and larger
// staves, the final extents of the lanes, and the room between each system's ink and its outer staves.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// The placements of a layout by (system, lane, staff), and each staff's visibility per measure, for lookups.
class PlacementIndex {
  public:
    PlacementIndex(std::span<const SystemStaffPlacement> placements,
                   std::span<const StaffMeasureVisibility> visibilities);

    [[nodiscard]] const SystemStaffPlacement* find(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const;
    /// The first placement of the lane in the system, in list order.
    [[nodiscard]] const SystemStaffPlacement* first_of_lane(std::uint32_t system, std::uint32_t lane) const;
    /// Every placement of the lane in the system, in list order.
    [[nodiscard]] std::span<const SystemStaffPlacement* const> of_lane(std::uint32_t system, std::uint32_t lane) const;
    /// False only where a record says the staff is hidden in the measure.
    [[nodiscard]] bool shown_in_measure(std::uint32_t system, std::uint32_t lane, std::uint8_t staff,
                                        std::uint32_t measure) const;
    [[nodiscard]] std::span<const SystemStaffPlacement> placements() const { return placements_; }

  private:
    using StaffKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>;
    using LaneKey = std::pair<std::uint32_t, std::uint32_t>;
    using MeasureKey = std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t>;

    // Lists sorted by key rather than trees: the stages build the index again and again, and a tree took an
    // allocation for every placement and for every measure of every staff.
    std::span<const SystemStaffPlacement> placements_;
    std::vector<std::pair<StaffKey, const SystemStaffPlacement*>> by_staff_;  ///< the first placement of each staff
    std::vector<LaneKey> lane_keys_;                            ///< ascending, one for each entry of `lane_placements_`
    std::vector<const SystemStaffPlacement*> lane_placements_;  ///< each lane's placements in list order
    std::vector<std::pair<MeasureKey, bool>> measure_visible_;  ///< the first record of each staff's measure
};

/// A vertical stretch of a lane's visible staves that one barline covers, lane-relative.
struct VisibleStaffSpan {
    double top = 0.0;
    double bottom = 0.0;
    std::uint8_t first_staff = 0;
    std::uint8_t last_staff = 0;
};

struct SystemStaffInsets {
    double top_inset = 0.0;     ///< from the top of the system's ink to its first spaced staff
    double bottom_inset = 0.0;  ///< from its last spaced staff to the bottom of its ink
};

/// One record per placement and measure of its system: whether the staff shows in that measure.
[[nodiscard]] std::vector<StaffMeasureVisibility> staff_measure_visibilities(
    const stavel_model::score::Score& score, std::span<const LayoutSystem> systems,
    std::span<const SystemStaffPlacement> placements, const prepare::StaffProfiles& profiles,
    const StaffContentIndex& content, bool cutaway_empty_staves);

/// The placements of the lane in the system that are drawn and take room and, with a measure, show in it; by
/// staff.
[[nodiscard]] std::vector<const SystemStaffPlacement*> visible_staff_placements(const PlacementIndex& index,
                                                                                std::uint32_t system,
                                                                                std::uint32_t lane,
                                                                                std::optional<std::uint32_t> measure);

/// The stretches of the lane's visible staves in the measure: a hidden staff that takes room splits them, one
/// that takes none does not. Without any placement of the lane, one span of four spaces per staff of the lane.
[[nodiscard]] std::vector<VisibleStaffSpan> visible_staff_spans(const PlacementIndex& index, std::uint32_t system,
                                                                std::uint32_t lane, std::uint32_t measure,
                                                                std::size_t staff_count,
                                                                std::span<const lanes::LayoutLane> lanes);

/// Scales the objects from `first_object` on about their anchors by the scale of their staff; barlines, curves and
/// symbols spanning several staves keep their size, and horizontal marks keep their length.
void scale_system_staff_scene(scene::EngravingSceneBuilder& builder, const PlacementIndex& index,
                              std::size_t first_object);

/// Grows every lane by the ink sticking out of it, restacks the lanes and moves their contents; the bottom of the
/// last lane.
double finalize_lane_extents(scene::EngravingSceneBuilder& builder, std::vector<lanes::LayoutLane>& lanes,
                             std::vector<lanes::LayoutPartGroup>& part_groups,
                             std::vector<collision::CollisionRecord>& collisions,
                             const stavel_model::score::Score& score, const style::LayoutStyle& style,
                             double group_origin_x, const metrics::EngravingMetrics& metrics,
                             std::vector<SystemStaffPlacement>& placements, bool restack_lanes_on_ink);

/// Per system, the room between its ink and its outer spaced staves.
[[nodiscard]] std::vector<SystemStaffInsets> system_staff_insets(std::span<const LayoutSystem> systems,
                                                                 std::span<const SystemStaffPlacement> placements);

}  // namespace stavel_layout::pages
