// Where ink certainly overlaps upright rectangles: only ever where the exact overlap test finds it, and for ink that
// plainly fills one across the height they share.
#include "stavel/layout/geometry/upright_rectangles.h"

#include <gtest/gtest.h>

#include "shape_fixtures.h"

namespace stavel_layout::shape {
namespace {

using testing::add_polygon;
using testing::box;
using testing::regular_polygon;
using testing::ring;

// The outline's geometry is dereferenced without a check, so the points must make an outline that
// from_glyph_outline accepts.
EngravingShape polygon(const std::vector<Point>& points) {
    metrics::GlyphOutline outline;
    add_polygon(outline, points);
    return EngravingShape::local(std::make_shared<const ShapeGeometry>(*ShapeGeometry::from_glyph_outline(outline)));
}

// Three lines of a staff, 0.1 thick, from x 0 to 10.
EngravingShape lines() {
    return *EngravingShape::combined(
        std::vector{box(0, -0.05, 10, 0.05), box(0, 0.95, 10, 1.05), box(0, 1.95, 10, 2.05)});
}

TEST(UprightRectangles, CertainOnlyWhereTheExactTestOverlaps) {
    struct Case {
        const char* what;
        EngravingShape ink;
        bool certain;
    };
    // The numbers sit close to each limit. The head of radius 0.53 about y 0.5 reaches about -0.03
    // and 1.03, past the lines' near edges at 0.05 and 0.95, while radius 0.4 stops at 0.1 and
    // 0.9. The triangle's box goes down to 1.2, but where the lines begin at x 0 its slanted side
    // is only at about 0.73, short of 0.95.
    const std::vector<Case> cases{
        {"a head on the middle line", ring({5, 1}, 0.6, 0.3), true},
        {"a head in a space that reaches both lines", polygon(regular_polygon({5, 0.5}, 0.53, 24, false)), true},
        {"a box across the lines' left ends", box(-1, 0.5, 0.5, 1.5), true},
        {"a stem across every line", box(3, -1, 3.1, 3), true},
        {"a head in a space clear of the lines", polygon(regular_polygon({5, 0.5}, 0.4, 24, false)), false},
        {"a triangle whose box meets a line but not its ink", polygon({{-2, 0.5}, {1, 0.5}, {-2, 1.2}}), false},
        {"a ring whose hole holds the lines' width", ring({5, 1}, 8, 6), false},
        {"a box that meets a line only within the tolerance", box(2, 0.05 - 1e-10, 3, 0.9), false},
        {"a needle thinner than the least clear width", polygon({{4, -1}, {4 + 1e-7, -1}, {4 + 1e-7, 3}, {4, 3}}),
         false},
        {"ink beyond the lines' right ends", box(10.5, -1, 12, 3), false},
    };
    // One scratch serves every case in turn, so whatever an earlier case leaves in it must not
    // change a later answer.
    UprightRectangleScratch scratch;
    const EngravingShape staff = lines();
    for (const Case& c : cases) {
        const bool certain = certainly_overlaps_upright_rectangles(c.ink, staff, scratch);
        EXPECT_EQ(certain, c.certain) << c.what;
        // The check runs one way only: a certain answer has to agree with the exact test, but an
        // uncertain one claims nothing, so ink that is refused here may still overlap.
        if (certain) {
            EXPECT_TRUE(c.ink.overlaps(staff)) << c.what;
        }
    }
}

TEST(UprightRectangles, ARegionIsAnUprightRectangleOnlyWithItsFourCorners) {
    const auto upright = box(1, 2, 3, 4);
    const auto found = upright_rectangle(*upright.prepared_collision().regions.begin());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (Bounds{1, 2, 3, 4}));
    // Four corners are not enough, as these sides are slanted.
    const auto diamond = polygon({{2, 2}, {3, 3}, {2, 4}, {1, 3}});
    EXPECT_FALSE(upright_rectangle(*diamond.prepared_collision().regions.begin()).has_value());
    // This fills the same box as the upright one, but the extra point at (2, 4) on its side makes
    // five corners, and that alone rules it out.
    const auto pentagon = polygon({{1, 2}, {3, 2}, {3, 4}, {2, 4}, {1, 4}});
    EXPECT_FALSE(upright_rectangle(*pentagon.prepared_collision().regions.begin()).has_value());
}

}  // namespace
}  // namespace stavel_layout::shape
