// Direction marks placed with the shifts an earlier run measured against the same ink.
#include "stavel/layout/autoplace/skyline_shift_memory.h"

#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "stavel/layout/autoplace/skyline_placement.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::autoplace {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using testing::BoxScene;

stavel_model::identity::SourceId dynamic_source(std::uint64_t ordinal) {
    stavel_model::identity::SourceId id;
    id.component = ComponentKind::Dynamic;
    id.ordinal = ordinal;
    return id;
}

// A staff with two down-stems and a dynamic beside the end of each, the second stem at `second_stem`; the boxes of
// the two dynamics once placed.
std::vector<shape::Bounds> placed_dynamics(double second_stem, SkylineShiftMemory* memory) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    scene.add(ObjectClass::Stem, {10, 1, 10.1, 6});
    scene.add(ObjectClass::Stem, {second_stem, 1, second_stem + 0.1, 6});
    const auto first = scene.add(ObjectClass::Dynamic, {10.25, 5.5, 12, 7}, {}, {}, dynamic_source(0));
    const auto second = scene.add(ObjectClass::Dynamic, {20.25, 5.5, 22, 7}, {}, {}, dynamic_source(1));
    place_direction_annotations_on_skyline(scene.builder, SkylinePlacementSettings{}, SkylinePhase::BeforeCurves,
                                           stavel_layout::testing::leland(), memory);
    return {scene.builder.objects()[first].shapes.clearance_shape.bounds(),
            scene.builder.objects()[second].shapes.clearance_shape.bounds()};
}

// Each scene is built afresh, every shape a new one: a mark meeting the same ink to the bit takes the kept shift, and
// a mark whose ink moved is measured again; either way the marks land where a run without memory puts them.
TEST(SkylineShiftMemory, MarksBesideTheSameInkTakeTheShiftsMeasuredBefore) {
    SkylineShiftMemory memory;
    const auto first = placed_dynamics(20.0, &memory);
    const std::size_t measured = memory.size();
    EXPECT_GE(measured, 2u);

    EXPECT_EQ(placed_dynamics(20.0, &memory), first);
    EXPECT_EQ(memory.size(), measured);

    const auto moved = placed_dynamics(20.05, &memory);
    EXPECT_GT(memory.size(), measured);
    EXPECT_EQ(moved, placed_dynamics(20.05, nullptr));
    EXPECT_EQ(moved[0], first[0]);
}

}  // namespace
}  // namespace stavel_layout::autoplace
