/*
 * Checks how the parts of a score are stacked into lanes, how high staves of different line counts
 * are, and in which columns the symbols joining parts or staves stand. The tests build small
 * scores with parts and group or from the score fixture, then hand them to stack_lanes with one
 * LaneFlags per part. The lanes it returns go on to layout_part_groups, so stacking has to come
 * first. Lengths are in staff spaces with y growing downwards, and many expected values are
 * derived from a default LayoutStyle.
 */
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
    // The outer vector has one entry per part and the inner one an entry per bar, so parts(3)
    // gives three parts of a single bar each.
    return testing::score_of(std::vector<std::vector<std::string>>(count, {testing::note("C5", "whole", 16)}));
}

// Both ends are part indexes counted from zero and last is included, so group(0, 1) spans two
// parts.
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
    // Two staves of 4.0 and the one gap between them: no gap is added above the first lane or
    // below the last.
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
    // The 5.0 is the 3.0 below the upper staff plus the 2.0 above the lower one. Marks use up the
    // group gap before they widen it: a gap of 8.0 would leave 3.0, keeping the staves 8.0 apart,
    // while a gap of 4.0 would leave nothing and the staves would stand 5.0 apart.
    const double gap = std::max(style.grouped_staff_gap - 5.0, 0.0);
    EXPECT_DOUBLE_EQ(stacked.lanes[0].bottom, 4.0 + 3.0 + gap);
    EXPECT_DOUBLE_EQ(stacked.lanes[1].staff_offsets.front(), 4.0 + 3.0 + gap + 2.0);
    // A tempo mark and lyrics raise the room a lane keeps.
    flags[1].tempo = true;
    flags[1].lyrics = true;
    // flags[1].above is still 2.0 here, yet the extent equals tempo_extra alone, so the two are
    // not added together.
    const auto extents = lane_extents(score.parts[1], flags[1], style);
    EXPECT_DOUBLE_EQ(extents.above, style.tempo_extra);
    EXPECT_DOUBLE_EQ(extents.below, style.lyrics_extra);
}

TEST(StaffHeights, FollowTheLineCount) {
    const style::LayoutStyle style;
    EXPECT_DOUBLE_EQ(staff_height(1, style), style.staff_height) << "the room of the staff it is the middle of";
    // The height is the number of spaces between the lines, so four lines make 3.0. By that count
    // a single line would have no height, which is why it is treated apart.
    EXPECT_DOUBLE_EQ(staff_height(4, style), 3.0);
    EXPECT_DOUBLE_EQ(staff_height(5, style), style.staff_height);
    const auto percussion =
        testing::score_of({testing::attributes("<staff-details><staff-lines>1</staff-lines></staff-details>") +
                           testing::note("C5", "whole", 16)});
    EXPECT_THAT(part_staff_heights(percussion.parts[0], style), ElementsAre(style.staff_height));
}

TEST(StaffHeights, ReachTheLastOfTheMostStavesAPartMayHave) {
    const style::LayoutStyle style;
    const auto details = [](int staff, int lines) {
        return "<staff-details number=\"" + std::to_string(staff) + "\"><staff-lines>" + std::to_string(lines) +
               "</staff-lines></staff-details>";
    };
    // Staff 255 is described before staff 2, so the heights cannot rely on the order of the
    // details. The second bar takes staff 2 from four lines to three, which would turn heights[1]
    // into 2.0 if the later change counted.
    const auto score =
        testing::score_of({testing::attributes(details(255, 3) + details(2, 4)) + testing::note("C5", "whole", 16),
                           testing::attributes(details(2, 3)) + testing::note("C5", "whole", 16)},
                          255);
    const auto heights = part_staff_heights(score.parts[0], style);
    ASSERT_EQ(heights.size(), 255u);
    EXPECT_DOUBLE_EQ(heights[0], style.staff_height);
    EXPECT_DOUBLE_EQ(heights[1], 3.0);  // the first details of a staff decide, not a later change
    // heights is indexed from zero but staves are numbered from one, so staff 255 is entry 254.
    // staff_line_count takes the staff number itself.
    EXPECT_DOUBLE_EQ(heights[254], 2.0);
    EXPECT_EQ(staff_line_count(score.parts[0].measures, 255), 3);
}

TEST(GroupColumns, NestedGroupsStandOutwardsAndDisjointOnesShare) {
    auto nested = parts(4);
    nested.part_groups = {group(0, 3), group(1, 2, GroupSymbol::Brace)};
    const auto columns = group_columns(nested);
    EXPECT_EQ(columns.count, 2u);
    // Entries follow the order of part_groups, and column 0 is the one nearest the staves. The
    // inner group takes it and pushes the group around it out to column 1.
    EXPECT_THAT(columns.columns, ElementsAre(std::optional<std::size_t>(1), std::optional<std::size_t>(0)));

    auto disjoint = parts(4);
    // The group without a symbol overlaps both others but takes no column. Were it given one, the
    // count would rise to 2.
    disjoint.part_groups = {group(0, 1), group(2, 3), group(0, 3, GroupSymbol::None)};
    const auto shared = group_columns(disjoint);
    EXPECT_EQ(shared.count, 1u);
    EXPECT_THAT(shared.columns,
                ElementsAre(std::optional<std::size_t>(0), std::optional<std::size_t>(0), std::nullopt));
}

TEST(PartGroups, ColumnsStandOutwardsAndAPianoGetsItsOwnBrace) {
    const style::LayoutStyle style;
    const auto& font = testing::leland();
    auto score = parts(3);
    score.part_groups = {group(0, 2), group(1, 2, GroupSymbol::Line)};
    EXPECT_EQ(part_group_reserve(parts(2), style, font), 0.0);
    const double reserve = part_group_reserve(score, style, font);
    const auto bracket = font.glyph("bracketTop");
    ASSERT_TRUE(bracket.has_value());
    EXPECT_GT(reserve, 0.18 + 0.7);

    const auto stacked = stack_lanes(score, std::vector<placed::LaneFlags>(3), style);
    // Group columns are counted leftwards from the 10.0 passed in: the line stands at 9.8 and the
    // bracket at 9.8 - 0.53 = 9.27. Records keep the order of part_groups, so the bracket is
    // records[0].
    const auto records = layout_part_groups(score, stacked.lanes, style, font, 10.0);
    ASSERT_EQ(records.size(), 2u);
    // The line sits in the column next to the staves, the bracket one column further out.
    EXPECT_DOUBLE_EQ(records[1].x, 10.0 - 0.2);
    EXPECT_DOUBLE_EQ(records[0].x, 10.0 - 0.2 - (0.18 + 0.35));
    EXPECT_DOUBLE_EQ(records[0].top, stacked.lanes[0].staff_offsets.front());
    // The span ends at the foot of the last staff of the last part, measured from staff offsets
    // and not from the lane's bottom.
    EXPECT_DOUBLE_EQ(records[0].bottom, stacked.lanes[2].staff_offsets.back() + style.staff_height);

    auto piano = testing::score_of({testing::note("C5", "whole", 16)}, 2);
    // This score has no part groups. The symbol belongs to the part itself and joins its two
    // staves, so its record names no group.
    piano.parts[0].part_symbol = stavel_model::music::PartSymbol::Brace;
    const double own = staff_symbol_reserve(piano, style, font);
    EXPECT_GT(own, 0.35);
    const auto piano_lanes = stack_lanes(piano, std::vector<placed::LaneFlags>(1), style);
    const auto own_records = layout_part_groups(piano, piano_lanes.lanes, style, font, 3.0);
    ASSERT_EQ(own_records.size(), 1u);
    EXPECT_EQ(own_records[0].symbol, GroupSymbol::Brace);
    // Unlike a group's symbol, the part's own one stands to the right of the x passed in, inside
    // the width that staff_symbol_reserve keeps for it.
    EXPECT_DOUBLE_EQ(own_records[0].x, 3.0 + own - 0.18);
    EXPECT_FALSE(own_records[0].group.has_value());

    // A part that states no symbol of its own is braced; one that states none is not.
    piano.parts[0].part_symbol.reset();
    EXPECT_EQ(staff_symbol_reserve(piano, style, font), own);
    const auto defaulted = layout_part_groups(piano, piano_lanes.lanes, style, font, 3.0);
    ASSERT_EQ(defaulted.size(), 1u);
    EXPECT_EQ(defaulted[0].symbol, GroupSymbol::Brace);
    piano.parts[0].part_symbol = stavel_model::music::PartSymbol::None;
    // The reserve and the layout have to agree: without a symbol no width is kept and no record is
    // made.
    EXPECT_EQ(staff_symbol_reserve(piano, style, font), 0.0);
    EXPECT_TRUE(layout_part_groups(piano, piano_lanes.lanes, style, font, 3.0).empty());
}

}  // namespace
}  // namespace stavel_layout::lanes
