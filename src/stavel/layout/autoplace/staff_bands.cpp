/*
 * Works out the vertical band of each staff, files objects on the skylines of the staves they lie
 * on or near, and cuts polygons at a vertical line. The bands must be built first, since an object
 * is filed only under staves that have one. Each filing appends the same entry to both sides of a
 * staff.
 */
#include "stavel/layout/autoplace/staff_bands.h"

#include <cmath>
#include <limits>

namespace stavel_layout::autoplace {

namespace {

constexpr double kTolerance = 1e-9;

}  // namespace

StaffBands staff_bands(const scene::EngravingSceneBuilder& builder) {
    StaffBands bands;
    for (const scene::PlacedObject& object : builder.objects()) {
        if (object.object_class != collision::ObjectClass::Staff) {
            continue;
        }
        const Bounds& box = object.shapes.clearance_shape.bounds();
        const auto [it, inserted] = bands.try_emplace(staff_key_of(object.owner), box);
        if (!inserted) {
            it->second = it->second.united(box);
        }
    }
    return bands;
}

// The extent passed in only chooses the staves; the entry itself keeps the bounds and shape of the
// clearance shape.
void insert_into_staffs(LaneSkylines& skylines, const StaffBands& bands, std::uint32_t system, std::uint32_t part,
                        const scene::PlacedObject& object, SkylineEntryKind kind, double min_y, double max_y) {
    const Bounds& bounds = object.shapes.clearance_shape.bounds();
    const std::uint8_t own = object.owner.staff;
    const auto file = [&](std::uint8_t staff, bool own_only) {
        StaffSides& sides = skylines[staff];
        StaffSkylineEntry entry{bounds, object.shapes.clearance_shape, own, kind, own_only, object.object_class};
        sides.above.push_back(entry);
        sides.below.push_back(std::move(entry));
    };
    // Filed as the bands are met, so that no list of the staves is kept.
    bool filed = false;
    bool own_filed = false;
    std::optional<std::pair<double, std::uint8_t>> nearest;
    // Keys sort by system, part, then staff, so the staves of this part are one run starting at
    // staff 0.
    const auto first = bands.lower_bound(StaffKey{system, part, 0});
    for (auto it = first; it != bands.end() && it->first.system == system && it->first.part == part; ++it) {
        const Bounds& band = it->second;
        const std::uint8_t staff = it->first.staff;
        // Touching is not overlapping: with a band from 0 to 4, an object from 4 to 5 fails this
        // test and becomes a nearest candidate with gap 0, while one from 3 to 5 is filed here.
        if (max_y > band.min_y + kTolerance && min_y < band.max_y - kTolerance) {
            file(staff, false);
            filed = true;
            own_filed = own_filed || staff == own;
            continue;
        }
        const double gap = min_y >= band.max_y ? min_y - band.max_y : band.min_y - max_y;
        if (gap <= kNearestStaffReach && (!nearest || gap < nearest->first)) {
            nearest = std::pair{gap, staff};
        }
    }
    if (!filed && nearest) {
        file(nearest->second, false);
        own_filed = nearest->second == own;
    }
    if (!own_filed && bands.contains(StaffKey{system, part, own})) {
        file(own, true);
    }
}

std::optional<shape::SharedList<Point>> clip_polygon_half_plane(std::span<const Point> points, bool keep_right,
                                                                double x) {
    if (points.size() < 3) {
        return std::nullopt;
    }
    const auto inside = [&](const Point& p) { return keep_right ? x <= p.x : x >= p.x; };
    std::vector<Point> clipped;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const Point& q = points[i == 0 ? points.size() - 1 : i - 1];
        const double run = p.x - q.x;
        // Walks each edge from the previous point q to p and adds the point where it crosses x.
        // Cutting (0,0), (4,0), (0,4) at x = 2 and keeping the right gives (2,0), (4,0), (2,2).
        // The check on the run keeps a nearly vertical edge from dividing by almost zero.
        if (inside(p) != inside(q) && std::abs(run) > std::numeric_limits<double>::epsilon()) {
            clipped.push_back({x, q.y + (p.y - q.y) * (x - q.x) / run});
        }
        if (inside(p)) {
            clipped.push_back(p);
        }
    }
    if (clipped.size() <= 2) {
        return std::nullopt;
    }
    return shape::share(std::move(clipped));
}

}  // namespace stavel_layout::autoplace
