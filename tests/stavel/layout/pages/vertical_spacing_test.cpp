// Staves pushed apart by the style's gaps: within a part, within a group and between parts; a staff that takes no
// room sits on the one above.
#include <gtest/gtest.h>

#include "stavel/layout/pages/vertical_spacing.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::pages {
namespace {

TEST(VerticalSpacing, GapsFollowPartsGroupsAndRoom) {
    style::LayoutStyle style;
    style.inter_staff_gap = 7.0;  // capped by max-braced-staff-gap 6.5
    style.grouped_staff_gap = 5.0;
    style.inter_lane_gap = 9.0;
    std::vector<lanes::LayoutLane> lanes(3);
    lanes[0].staff_offsets = {0.0, 4.0};
    lanes[1].top = 8.0;
    lanes[1].staff_offsets = {8.0};
    lanes[2].top = 12.0;
    lanes[2].staff_offsets = {12.0, 16.0};
    std::vector<LayoutSystem> systems(1);
    std::vector<SystemStaffPlacement> baseline;
    for (std::uint32_t lane = 0; lane < 3; ++lane) {
        for (std::size_t t = 0; t < lanes[lane].staff_offsets.size(); ++t) {
            SystemStaffPlacement p;
            p.lane = lane;
            p.staff = static_cast<std::uint8_t>(t);
            p.staff_height = 4.0;
            p.staff_y = lanes[lane].staff_offsets[t];
            p.staff_lane_y = p.staff_y - lanes[lane].top;
            baseline.push_back(p);
        }
    }
    baseline[3].spaced = false;  // the first staff of the third part takes no room
    std::vector<lanes::LayoutPartGroup> groups(1);
    groups[0].first_part = 0;
    groups[0].last_part = 1;
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    const auto probe = builder;
    std::vector<collision::CollisionRecord> records;
    const auto spacing = resolve_system_staff_spacing(builder, probe, systems, lanes, baseline, groups, records, style,
                                                      testing::leland());
    ASSERT_EQ(spacing.placements.size(), 5u);
    EXPECT_DOUBLE_EQ(spacing.placements[0].staff_y, 0.0);
    EXPECT_DOUBLE_EQ(spacing.placements[1].staff_y, 4.0 + 6.5);
    EXPECT_DOUBLE_EQ(spacing.placements[2].staff_y, 10.5 + 4.0 + 5.0);
    EXPECT_DOUBLE_EQ(spacing.placements[3].staff_y, 19.5 + 4.0);  // on the bottom line above, no room
    EXPECT_DOUBLE_EQ(spacing.placements[4].staff_y, 19.5 + 4.0 + 9.0);
    ASSERT_EQ(spacing.gaps.size(), 3u);
    EXPECT_EQ(spacing.gaps[0].gap_kind, StaffGapKind::WithinPart);
    EXPECT_EQ(spacing.gaps[0].part_gap_limit, 6.5);
    EXPECT_EQ(spacing.gaps[1].gap_kind, StaffGapKind::Grouped);
    EXPECT_EQ(spacing.gaps[2].gap_kind, StaffGapKind::BetweenParts);
    EXPECT_FALSE(spacing.gaps[2].part_gap_limit);
}

TEST(VerticalSpacing, ExtentOfASystemWithoutInkFallsBack) {
    std::vector<LayoutSystem> systems(1);
    derive_system_vertical_extents(systems, {}, {}, {}, 12.0);
    EXPECT_DOUBLE_EQ(systems[0].y_origin, -0.5);
    EXPECT_DOUBLE_EQ(systems[0].bottom, 12.5);
    EXPECT_DOUBLE_EQ(systems[0].height, 13.0);
}

}  // namespace
}  // namespace stavel_layout::pages
