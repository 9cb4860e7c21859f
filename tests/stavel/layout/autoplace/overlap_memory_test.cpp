// Direction marks found touching their staff's ink with the answers an earlier run gave for the same ink.
#include "stavel/layout/autoplace/overlap_memory.h"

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

// A staff with two down-stems and a dynamic across the end of each, the second stem at `stem`: a mark that touches
// its staff's ink stays where it was written. The boxes of the two dynamics once placed.
std::vector<shape::Bounds> placed_dynamics(double stem, OverlapMemory* memory) {
    BoxScene scene;
    scene.add(ObjectClass::Staff, {0, 0, 40, 4});
    scene.add(ObjectClass::Stem, {10, 1, 10.1, 6});
    scene.add(ObjectClass::Stem, {stem, 1, stem + 0.1, 6});
    const auto first = scene.add(ObjectClass::Dynamic, {9.5, 5.5, 11, 7}, {}, {}, dynamic_source(0));
    const auto second = scene.add(ObjectClass::Dynamic, {19.5, 5.5, 21, 7}, {}, {}, dynamic_source(1));
    place_direction_annotations_on_skyline(scene.builder, SkylinePlacementSettings{}, SkylinePhase::BeforeCurves,
                                           stavel_layout::testing::leland(), nullptr, memory);
    return {scene.builder.objects()[first].shapes.clearance_shape.bounds(),
            scene.builder.objects()[second].shapes.clearance_shape.bounds()};
}

// Each scene is built afresh, every shape a new one: a mark over the same ink to the bit takes the kept answer, and a
// mark whose ink moved is asked again; either way the marks land where a run without memory puts them.
TEST(OverlapMemory, MarksOverTheSameInkTakeTheAnswersFoundBefore) {
    OverlapMemory memory;
    const auto first = placed_dynamics(20.0, &memory);
    const std::size_t asked = memory.size();
    EXPECT_GE(asked, 2u);
    EXPECT_EQ(first, placed_dynamics(20.0, nullptr));

    EXPECT_EQ(placed_dynamics(20.0, &memory), first);
    EXPECT_EQ(memory.size(), asked);

    const auto moved = placed_dynamics(std::nextafter(20.0, 21.0), &memory);
    EXPECT_GT(memory.size(), asked);
    EXPECT_EQ(moved, placed_dynamics(std::nextafter(20.0, 21.0), nullptr));
    EXPECT_EQ(moved[0], first[0]);
}

}  // namespace
}  // namespace stavel_layout::autoplace
