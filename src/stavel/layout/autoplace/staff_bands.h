// The vertical band each staff's lines occupy in each system, and the per-staff skylines that direction marks are
// stacked on: an object is filed under every staff it overlaps, or the nearest one within reach, on both sides.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::autoplace {

using shape::Bounds;
using shape::Point;

/// A staff of one system: (system, part, staff within the part).
struct StaffKey {
    std::uint32_t system = 0;
    std::uint32_t part = 0;
    std::uint8_t staff = 0;
    friend auto operator<=>(const StaffKey&, const StaffKey&) = default;
};

[[nodiscard]] inline StaffKey staff_key_of(const collision::ObjectOwner& owner) {
    return {owner.system, owner.lane, owner.staff};
}

using StaffBands = std::map<StaffKey, Bounds>;

/// The union of the collision boxes of each staff's staff objects.
[[nodiscard]] StaffBands staff_bands(const scene::EngravingSceneBuilder& builder);

/// How a mark on a skyline is placed; the codes are the kinds skyline placement files objects under.
enum class SkylineEntryKind : std::uint8_t {
    Notation = 0,  ///< fixed notation ink
    Dynamic = 1,
    Word = 2,
    Hairpin = 3,
    LineOrWordGroup = 4,  ///< a line segment, or words carried on by one
    StandingMark = 5,     ///< another text, or a mark registered where it stands
    Lyric = 6,
};

/// One object on one side of one staff's skyline.
struct StaffSkylineEntry {
    Bounds bounds;  ///< of the collision shape when filed
    shape::EngravingShape shape;
    std::uint8_t staff = 0;  ///< the object's own staff
    SkylineEntryKind kind = SkylineEntryKind::Notation;
    /// Filed only because the object belongs to this staff, not because it lies on or near the staff's band.
    bool own_staff_only = false;
    collision::ObjectClass object_class = collision::ObjectClass::Other;  ///< of the object filed
};

struct StaffSides {
    std::vector<StaffSkylineEntry> above;  ///< in filing order
    std::vector<StaffSkylineEntry> below;
};

/// The skylines of the staves of one part in one system, by staff.
using LaneSkylines = std::map<std::uint8_t, StaffSides>;

/// An object within this distance of a band it does not overlap is filed under that staff when it overlaps none.
inline constexpr double kNearestStaffReach = 6.0;

/// Files the object under every staff of its part whose band its vertical extent overlaps, else under the nearest
/// within reach (the lower staff number on a tie), and under its own staff as own-staff-only when that has a band
/// and was not among them.
void insert_into_staffs(LaneSkylines& skylines, const StaffBands& bands, std::uint32_t system, std::uint32_t part,
                        const scene::PlacedObject& object, SkylineEntryKind kind, double min_y, double max_y);

/// The part of a closed polygon right of x (`keep_right`) or left of it; none when fewer than three points remain.
[[nodiscard]] std::optional<shape::SharedList<Point>> clip_polygon_half_plane(std::span<const Point> points,
                                                                              bool keep_right, double x);

}  // namespace stavel_layout::autoplace
