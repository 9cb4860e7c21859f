// Staves pushed apart by the style's gaps: within a part, within a group and between parts; a staff that takes no
// room sits on the one above; a mark between two staves clear of the other staff's marks and notes beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavel/layout/pages/vertical_spacing.h"
#include "stavel/layout/result/layout_score.h"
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

// Two parts, a mark under a low note of the upper staff at a high note of the lower: the sforzando written a little
// before its note beside the trill over the lower note, at one height, or the forte over a high F on three ledger
// lines, its tail beside the head. Each keeps half the clearance of ink above ink, box to box, from what it meets.
TEST(VerticalSpacing, AMarkBetweenTwoStavesStandsClearOfTheOtherStaffsMarksAndNotesBesideIt) {
    using collision::ObjectClass;
    using testing::note;
    const std::string sforzando =
        "<direction placement=\"below\"><direction-type><dynamics><sf/></dynamics></direction-type>"
        "<offset>-2</offset></direction>";
    const std::string forte =
        "<direction placement=\"below\"><direction-type><dynamics><f/></dynamics></direction-type></direction>";
    const std::string trill = "<notations><ornaments><trill-mark placement=\"above\"/></ornaments></notations>";
    struct Case {
        std::string upper;
        std::string lower;
    };
    for (const Case& c :
         {Case{note("C5", "half", 8) + sforzando + note("A3", "half", 8),
               note("C5", "half", 8) + note("A5", "half", 8, trill)},
          Case{note("C5", "half", 8) + forte + note("C4", "half", 8), note("C5", "half", 8) + note("F6", "half", 8)}}) {
        const style::LayoutStyle style;
        const auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
            testing::score_of(std::vector<std::vector<std::string>>{{c.upper}, {c.lower}}), style, testing::leland(),
            style.horizontal, {std::nullopt, style::SystemMode::paged()});
        ASSERT_TRUE(layout) << layout.error().message();
        // Objects stand in their lanes; the first placement of a lane gives its origin in the system.
        const auto origin = [&](std::uint32_t lane) {
            for (const SystemStaffPlacement& p : layout->staff_placements) {
                if (p.lane == lane) {
                    return p.staff_y - p.staff_lane_y;
                }
            }
            return 0.0;
        };
        std::vector<shape::Bounds> marks;
        std::vector<shape::Bounds> below;
        for (const scene::PlacedObject& object : *layout->scene.objects) {
            shape::Bounds box = object.shapes.clearance_shape.bounds();
            box.min_y += origin(object.owner.lane);
            box.max_y += origin(object.owner.lane);
            const ObjectClass k = object.object_class;
            if (object.owner.lane == 0 && k == ObjectClass::Dynamic) {
                marks.push_back(box);
            } else if (object.owner.lane == 1 &&
                       (k == ObjectClass::Articulation || k == ObjectClass::Notehead || k == ObjectClass::LedgerLine)) {
                below.push_back(box);
            }
        }
        ASSERT_EQ(marks.size(), 1u) << c.lower;
        ASSERT_GE(below.size(), 2u) << c.lower;
        // Boxes side by side nearer than a space read as one mark.
        const double beside = style.minimum_vertical_clearance;
        for (const shape::Bounds& box : below) {
            if (box.min_x < marks[0].max_x + beside && box.max_x > marks[0].min_x - beside) {
                EXPECT_GE(box.min_y - marks[0].max_y, style.minimum_vertical_clearance / 2 - 1e-6) << c.lower;
            }
        }
    }
}

}  // namespace
}  // namespace stavel_layout::pages
