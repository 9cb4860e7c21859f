// The staves of the primary scene: one object per staff and system drawn over its visible measures, a piece under
// every column, and the ink that touches a staff allowed to touch it.
#include <gtest/gtest.h>

#include "scene_fixture.h"

namespace stavel_layout::notation {
namespace {

using collision::ObjectClass;
using stavel_layout::testing::attributes;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using testing::objects_of;
using testing::SceneFixture;

std::vector<scene::LineSegment> lines_of(const scene::EngravingSceneBuilder& builder, collision::ObjectId id) {
    std::vector<scene::LineSegment> lines;
    for (const auto& paint : builder.paint(id)) {
        EXPECT_EQ(paint.layer, scene::PaintLayer::StaffLines);
        lines.push_back(std::get<scene::LineSegment>(paint.geometry));
    }
    return lines;
}

TEST(StaffLines, EachSystemDrawsEachStaffOnceWithAPieceUnderEveryColumn) {
    // Two staves, three measures, two measures a system.
    const SceneFixture fixture(
        score_of({note("C4", "whole", 16), rest("half", 8) + rest("half", 8), rest("whole", 16)}, 2), 2);
    const auto scene = fixture.build();
    const auto staves = objects_of(scene.builder, ObjectClass::Staff);
    std::vector<const scene::PlacedObject*> whole;
    std::vector<const scene::PlacedObject*> pieces;
    for (const auto* staff : staves) {
        (staff->owner.measure ? pieces : whole).push_back(staff);
    }
    ASSERT_EQ(whole.size(), 4u);  // two staves in each of two systems
    EXPECT_EQ(whole[0]->id, 0u);
    EXPECT_EQ(whole[1]->owner.system, 1u);
    EXPECT_EQ(whole[2]->owner.staff, 1u);
    const auto lines = lines_of(scene.builder, whole[0]->id);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_DOUBLE_EQ(lines[0].from.x, 0.0);
    EXPECT_DOUBLE_EQ(lines[0].to.x, fixture.measures[1].x + fixture.measures[1].width);
    EXPECT_DOUBLE_EQ(lines[4].from.y, 4.0);
    EXPECT_DOUBLE_EQ(lines_of(scene.builder, whole[2]->id)[0].from.y, testing::kStaffDistance);
    // Pieces: one column in measures 1 and 3, two in measure 2, per staff; the last piece of a measure ends at its
    // right edge, the first starts at its left.
    EXPECT_EQ(pieces.size(), 8u);
    for (const auto* piece : pieces) {
        EXPECT_TRUE(scene.builder.paint(piece->id).empty());
        EXPECT_TRUE(piece->owner.segment.has_value());
    }
    const auto& second = fixture.measures[1];
    const auto* half = pieces[1];
    EXPECT_EQ(*half->owner.measure, 1u);
    EXPECT_DOUBLE_EQ(half->attachments->front().point.x, second.x);
    EXPECT_NEAR(half->shapes.shape.bounds().max_x, second.x + 0.5 * (second.segments[0].x + second.segments[1].x), 0.1);
}

TEST(StaffLines, AHiddenMeasureLeavesAGapAndAOneLineStaffDrawsOneLine) {
    SceneFixture fixture(
        score_of({attributes("<staff-details><staff-lines>1</staff-lines></staff-details>") + note("C4", "whole", 16),
                  rest("whole", 16), rest("whole", 16)}),
        4);
    fixture.visibilities.push_back({0, 0, 1, 0, false});
    const auto scene = fixture.build();
    const auto lines = lines_of(scene.builder, 0);
    ASSERT_EQ(lines.size(), 2u);  // two runs of one line
    // The line stands where a five-line staff has its middle line, so that notes and signs centre on it.
    EXPECT_DOUBLE_EQ(lines[0].from.y, 2.0);
    EXPECT_DOUBLE_EQ(lines[1].from.y, 2.0);
    EXPECT_DOUBLE_EQ(lines[0].to.x, fixture.measures[0].x + fixture.measures[0].width);
    EXPECT_DOUBLE_EQ(lines[1].from.x, fixture.measures[2].x);
    // The hidden measure has no piece.
    for (const auto* staff : objects_of(scene.builder, ObjectClass::Staff)) {
        if (staff->owner.measure) {
            EXPECT_NE(*staff->owner.measure, 1u);
        }
    }
}

TEST(StaffLines, AllMeasuresHiddenDrawsNoStaff) {
    SceneFixture fixture(score_of({note("C4", "whole", 16)}));
    fixture.visibilities.push_back({0, 0, 0, 0, false});
    EXPECT_TRUE(objects_of(fixture.build().builder, ObjectClass::Staff).empty());
}

}  // namespace
}  // namespace stavel_layout::notation
