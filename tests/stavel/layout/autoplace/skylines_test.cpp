// Staff bands, the skylines direction marks are stacked on, and the scene's own skylines.
#include "stavel/layout/autoplace/staff_bands.h"

#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/scene_skylines.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using testing::BoxScene;

// The two Staff objects on the first staff, spanning x 0 to 10 and 10 to 20, merge into one band
// from 0 to 20. The notehead at y -5 belongs to the same staff but leaves the band's top at 0,
// because only Staff objects count.
TEST(StaffBands, EachStaffGetsTheUnionOfItsStaffObjects) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 10, 4});
    scene.add(ObjectClass::Staff, {10, 0, 20, 4});
    scene.add(ObjectClass::Staff, {0, 10, 20, 14}, {}, {.staff = 1});
    scene.add(ObjectClass::Notehead, {0, -5, 1, -4});
    const auto bands = staff_bands(scene.builder);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands.at({0, 0, 0}), (shape::Bounds{0, 0, 20, 4}));
}

TEST(StaffBands, ObjectsAreFiledUnderTheStavesTheyOverlapOrTheNearest) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 20, 4});
    scene.add(ObjectClass::Staff, {0, 10, 20, 14}, {}, {.staff = 1});
    const auto bands = staff_bands(scene.builder);
    struct Case {
        double min_y;
        double max_y;
        std::uint8_t own;
        std::vector<std::uint8_t> filed;
        std::vector<std::uint8_t> own_only;
    };
    // The bands span y 0 to 4 and 10 to 14, and gaps are measured to the nearer edge. The mark at
    // 6 to 8 lies 6 - 4 = 2 below the upper staff and 10 - 8 = 2 above the lower one. The mark at
    // 3 to 11 overlaps both, so it is filed under both and its own staff needs no extra entry.
    const std::vector<Case> cases{
        {-2, 0, 0, {0}, {}},     // touching the top line: no overlap, gap 0
        {-8, -6, 0, {0}, {}},    // 6 away
        {-9, -6.01, 1, {}, {}},  // beyond reach, and the own staff... has a band
        {6, 8, 1, {0}, {1}},     // equal gaps: the lower staff number, and its own staff as own-only
        {3, 11, 0, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        // The probe scene holds only the mark. The bands come from the scene above, so filing
        // depends on the bands and the y range passed in, not on staves in the mark's own scene.
        BoxScene probe;
        const auto id = probe.add(ObjectClass::Dynamic, {0, c.min_y, 1, c.max_y}, {}, {.staff = c.own});
        LaneSkylines skylines;
        insert_into_staffs(skylines, bands, 0, 0, probe.builder.objects()[id], SkylineEntryKind::Dynamic, c.min_y,
                           c.max_y);
        std::vector<std::uint8_t> filed;
        std::vector<std::uint8_t> own_only;
        for (const auto& [staff, sides] : skylines) {
            // An entry goes on both sides of a staff, so once the sizes match, reading the upper
            // side is enough to collect the staves.
            ASSERT_EQ(sides.above.size(), sides.below.size());
            for (const auto& entry : sides.above) {
                (entry.own_staff_only ? own_only : filed).push_back(staff);
            }
        }
        // This row's gap is 6.01, just past the 6 that the row before it still reaches. It is
        // checked here and skips the comparisons below, so the lists in its table row are not
        // read.
        if (c.min_y == -9) {
            // Nothing is near, but the own staff still gets its own-only entry.
            EXPECT_TRUE(filed.empty());
            EXPECT_EQ(own_only, (std::vector<std::uint8_t>{1}));
            continue;
        }
        EXPECT_EQ(filed, c.filed) << c.min_y;
        EXPECT_EQ(own_only, c.own_only) << c.min_y;
    }
    // With no bands at all, not even the own staff gets an entry: the own-only fallback needs a
    // band for that staff.
    LaneSkylines empty;
    BoxScene probe;
    const auto id = probe.add(ObjectClass::Dynamic, {0, 0, 1, 1});
    insert_into_staffs(empty, {}, 0, 0, probe.builder.objects()[id], SkylineEntryKind::Dynamic, 0, 1);
    EXPECT_TRUE(empty.empty());
}

// The flag picks the side that is kept: true keeps what lies right of the line, false what lies
// left. The triangle ends at x 1, so nothing remains right of 2 and the result is empty.
TEST(StaffBands, PolygonsAreClippedAtAVerticalLine) {
    const std::vector<Point> triangle{{0, 0}, {1, 0}, {0, 1}};
    EXPECT_FALSE(clip_polygon_half_plane(triangle, true, 2.0));
    const std::vector<Point> rectangle{{0, 0}, {4, 0}, {4, 1}, {0, 1}};
    const auto right = clip_polygon_half_plane(rectangle, true, 2.0);
    ASSERT_TRUE(right);
    // The horizontal edges are cut at x 2, and the new corners take the place of the removed ones.
    // The comparison also fixes the starting corner and the winding order.
    EXPECT_EQ(**right, (std::vector<Point>{{2, 0}, {4, 0}, {4, 1}, {2, 1}}));
    // A line exactly on the right edge removes nothing and must not add duplicate corners.
    const auto at_edge = clip_polygon_half_plane(rectangle, false, 4.0);
    EXPECT_EQ((*at_edge)->size(), 4u);
}

TEST(SceneSkylines, InkIsFiledForItsStavesOnBothSides) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 20, 4});
    scene.add(ObjectClass::Staff, {0, 10, 20, 14}, {}, {.staff = 1});
    scene.add(ObjectClass::Barline, {5, 0, 5.1, 14});
    const auto head = scene.add(ObjectClass::Notehead, {0, 20, 1, 21});
    const auto beam = scene.add(ObjectClass::Beam, {2, 3, 6, 11});
    scene.add(ObjectClass::Notehead, {0, 0, 1, 1}, {}, {.system = 1});
    rebuild_scene_skylines(scene.builder);
    std::map<std::tuple<std::uint32_t, std::uint8_t>, std::vector<collision::ObjectId>> below;
    for (const auto& skyline : scene.builder.skylines()) {
        if (skyline.key.side == collision::SkylineSide::Below) {
            for (const auto& entry : *skyline.entries) {
                below[{skyline.key.system, skyline.key.staff}].push_back(entry.participant.id);
            }
        }
    }
    // Three staves carry ink, two in system 0 and one in system 1, with two sides each. The staff
    // in system 1 holds just a notehead, so a skyline does not need a Staff object.
    EXPECT_EQ(scene.builder.skylines().size(), 6u);
    // Ids follow insertion order, so 0 and 1 are the two Staff objects. The barline is in neither
    // list. The head at y 20 stays with its own staff although the other is nearer, while the beam
    // from y 3 to 11 reaches both.
    const std::vector<collision::ObjectId> top{0, head, beam};
    EXPECT_EQ(below[std::tuple(0u, std::uint8_t{0})], top);
    const std::vector<collision::ObjectId> bottom{1, beam};
    EXPECT_EQ(below[std::tuple(0u, std::uint8_t{1})], bottom);

    // The vector holds one vertical offset per system: the notehead at y 0 in system 1 is expected
    // at 0 + 100.
    rebuild_score_space_spacing_skylines_excluding(scene.builder, {beam}, std::vector<double>{0.0, 100.0}, 0.0);
    for (const auto& skyline : scene.builder.skylines()) {
        for (const auto& entry : *skyline.entries) {
            EXPECT_NE(entry.participant.id, beam);
            if (skyline.key.system == 1) {
                EXPECT_DOUBLE_EQ(entry.shape.bounds().min_y, 100.0);
            }
        }
    }
}

TEST(SceneSkylines, StaffSpacingKeepsATextClearOfTheInkOfTheStaffAboveBesideIt) {
    // A stem of the upper staff hangs to y 7; on the lower staff a tempo mark, or a note, rises to y 6.5 a tenth of
    // a space to the right of it, and an eighth or a whole space to its right.
    const auto shift = [](ObjectClass rising, double gap) {
        BoxScene scene;
        scene.add(ObjectClass::Staff, {0, 0, 20, 4});
        scene.add(ObjectClass::Staff, {0, 10, 20, 14}, {}, {.staff = 1});
        scene.add(ObjectClass::Stem, {5, 2, 5.1, 7});
        scene.add(rising, {5.1 + gap, 6.5, 8, 9}, {}, {.staff = 1});
        rebuild_score_space_spacing_skylines_excluding(scene.builder, {}, std::vector<double>{0.0}, 0.2);
        // These point into the scene's skylines, so the shift has to be computed before the lambda
        // returns and the scene is destroyed.
        const collision::Skyline* upper = nullptr;
        const collision::Skyline* lower = nullptr;
        for (const auto& skyline : scene.builder.skylines()) {
            if (skyline.key.staff == 1 && skyline.key.side == collision::SkylineSide::Above) {
                lower = &skyline;
            } else if (skyline.key.staff == 0 && skyline.key.side == collision::SkylineSide::Below) {
                upper = &skyline;
            }
        }
        // The sides that face each other are compared: the top of the lower staff's ink against
        // the bottom of the upper staff's, with a distance of 1 to keep.
        return lower->required_score_space_shift_below(*upper, 1.0);
    };
    // The text moves down until it stands a space below the stem's end.
    const auto beside = shift(ObjectClass::Text, 0.1);
    ASSERT_TRUE(beside);
    // The stem ends at 7 and the text starts at 6.5, so keeping 1 between them takes 7 + 1 - 6.5 =
    // 1.5. They share no column; the text counts as under the stem because its gap of 0.1 is
    // within the 0.2 passed to the rebuild.
    EXPECT_NEAR(*beside, 1.5, 1e-9);
    EXPECT_NEAR(*shift(ObjectClass::Text, 0.15), 1.5, 1e-9);
    // Having no shift and having one of zero or less both mean that nothing moves, so the fallback
    // of -1 lets one check cover both.
    EXPECT_FALSE(shift(ObjectClass::Text, 1.0).value_or(-1.0) > 0.0) << "a text a space away keeps its place";
    EXPECT_FALSE(shift(ObjectClass::Notehead, 0.1).value_or(-1.0) > 0.0) << "notes of two staves interleave";
}

}  // namespace
}  // namespace stavel_layout::autoplace
