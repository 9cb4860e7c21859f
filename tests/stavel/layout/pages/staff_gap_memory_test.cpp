// Staff spacing taking the shift of a gap measured before, in an earlier pass, when both sides hold the same ink.
#include "stavel/layout/pages/staff_gap_memory.h"

#include <gtest/gtest.h>

#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/pages/vertical_spacing.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::pages {
namespace {

using collision::SkylineSide;

// One piece of ink on the side of a staff, as a probe's skyline holds it.
collision::Skyline side_with_box(std::uint8_t staff, SkylineSide side, collision::ObjectId id, shape::Bounds box) {
    collision::CollisionParticipant participant;
    participant.id = id;
    participant.owner.staff = staff;
    collision::Skyline skyline;
    skyline.key = {0, 0, staff, side};
    skyline.entries.push_back({participant, *annotations::bounds_shape(box), staff});
    return skyline;
}

// A part of two staves, the upper with a note hanging `depth` below its top line and the lower with one standing
// above its own; each run builds every shape afresh. The lower staff's top once spaced.
double lower_staff_top(double depth, StaffGapMemory* memory) {
    const style::LayoutStyle style;
    std::vector<lanes::LayoutLane> lanes(1);
    lanes[0].staff_offsets = {0.0, 8.0};
    const std::vector<LayoutSystem> systems(1);
    std::vector<SystemStaffPlacement> baseline(2);
    for (std::uint8_t staff = 0; staff < 2; ++staff) {
        baseline[staff].staff = staff;
        baseline[staff].staff_height = 4.0;
        baseline[staff].staff_y = lanes[0].staff_offsets[staff];
        baseline[staff].staff_lane_y = baseline[staff].staff_y;
    }
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    auto probe = builder;
    probe.push_skyline(side_with_box(0, SkylineSide::Below, 0, {1.0, 4.0, 2.0, depth}));
    probe.push_skyline(side_with_box(1, SkylineSide::Above, 1, {1.0, 6.0, 2.0, 8.0}));
    std::vector<collision::CollisionRecord> records;
    const auto spacing = resolve_system_staff_spacing(builder, probe, systems, lanes, baseline, {}, records, style,
                                                      testing::leland(), memory);
    return spacing.placements.at(1).staff_y;
}

TEST(StaffGapMemory, AGapOfTheSameInkTakesTheShiftMeasuredBefore) {
    StaffGapMemory memory;
    const double first = lower_staff_top(14.0, &memory);
    EXPECT_EQ(memory.size(), 1u);
    EXPECT_EQ(first, lower_staff_top(14.0, nullptr));
    EXPECT_GT(first, 8.0);  // the hanging note pushed the staff down

    EXPECT_EQ(lower_staff_top(14.0, &memory), first);
    EXPECT_EQ(memory.size(), 1u);

    const double deeper = lower_staff_top(15.0, &memory);
    EXPECT_EQ(memory.size(), 2u);
    EXPECT_EQ(deeper, lower_staff_top(15.0, nullptr));
    EXPECT_GT(deeper, first);
}

}  // namespace
}  // namespace stavel_layout::pages
