#include "stavel/layout/placement/lane_stacking.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::lanes {
namespace {

using stavel_model::score::GroupSymbol;
using stavel_model::score::PartGroup;
using ::testing::ElementsAre;

stavel_model::score::Score parts(std::size_t count) {
    return testing::score_of(std::vector<std::vector<std::string>>(count, {testing::note("C5", "whole", 16)}));
}

PartGroup group(std::size_t first, std::size_t last, GroupSymbol symbol = GroupSymbol::Bracket) {
    PartGroup made;
    made.first_part = first;
    made.last_part = last;
    made.symbol = symbol;
    return made;
}

TEST(StackLanes, UngroupedLanesAreSeparatedByTheLaneGap) {
    const style::LayoutStyle style;
    const auto stacked = stack_lanes(parts(2), std::vector<placed::LaneFlags>(2), style);
    ASSERT_EQ(stacked.lanes.size(), 2u);
    EXPECT_DOUBLE_EQ(stacked.lanes[0].bottom, 4.0);
    EXPECT_DOUBLE_EQ(stacked.lanes[1].top, 4.0 + style.inter_lane_gap);
    EXPECT_DOUBLE_EQ(stacked.height, 8.0 + style.inter_lane_gap);
}

TEST(StackLanes, GroupedLanesShareTheGroupGapWithTheirMarks) {
    const style::LayoutStyle style;
    auto score = parts(2);
    score.part_groups.push_back(group(0, 1));
    std::vector<placed::LaneFlags> flags(2);
    flags[0].below = 3.0;
    flags[1].above = 2.0;
    const auto stacked = stack_lanes(score, flags, style);
    const double gap = std::max(style.grouped_staff_gap - 5.0, 0.0);
    EXPECT_DOUBLE_EQ(stacked.lanes[0].bottom, 4.0 + 3.0 + gap);
    EXPECT_DOUBLE_EQ(stacked.lanes[1].staff_offsets.front(), 4.0 + 3.0 + gap + 2.0);
    // A tempo mark and lyrics raise the room a lane keeps.
    flags[1].tempo = true;
    flags[1].lyrics = true;
    const auto extents = lane_extents(score.parts[1], flags[1], style);
    EXPECT_DOUBLE_EQ(extents.above, style.tempo_extra);
    EXPECT_DOUBLE_EQ(extents.below, style.lyrics_extra);
}

TEST(StaffHeights, FollowTheLineCount) {
    const style::LayoutStyle style;
    EXPECT_DOUBLE_EQ(staff_height(1, style), 1.0);
    EXPECT_DOUBLE_EQ(staff_height(4, style), 3.0);
    EXPECT_DOUBLE_EQ(staff_height(5, style), style.staff_height);
    const auto percussion =
        testing::score_of({testing::attributes("<staff-details><staff-lines>1</staff-lines></staff-details>") +
                           testing::note("C5", "whole", 16)});
    EXPECT_THAT(part_staff_heights(percussion.parts[0], style), ElementsAre(1.0));
}

TEST(GroupColumns, NestedGroupsStandOutwardsAndDisjointOnesShare) {
    auto nested = parts(4);
    nested.part_groups = {group(0, 3), group(1, 2, GroupSymbol::Brace)};
    const auto columns = group_columns(nested);
    EXPECT_EQ(columns.count, 2u);
    EXPECT_THAT(columns.columns, ElementsAre(std::optional<std::size_t>(1), std::optional<std::size_t>(0)));

    auto disjoint = parts(4);
    disjoint.part_groups = {group(0, 1), group(2, 3), group(0, 3, GroupSymbol::None)};
    const auto shared = group_columns(disjoint);
    EXPECT_EQ(shared.count, 1u);
    EXPECT_THAT(shared.columns,
                ElementsAre(std::optional<std::size_t>(0), std::optional<std::size_t>(0), std::nullopt));
}

}  // namespace
}  // namespace stavel_layout::lanes
