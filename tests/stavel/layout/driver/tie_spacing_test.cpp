// Ties given room by further layout passes: which notes a tie joins, which ties were left without a clear place,
// and that a layout without such ties is kept as it is.
#include <gtest/gtest.h>

#include "stavel/layout/driver/tie_spacing.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/placement/placed_element.h"

namespace stavel_layout::tie_spacing {
namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

scene::ShapePair box(double x) {
    const auto geometry =
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({x, 0.0, x + 1.0, 1.0}));
    const auto shape = shape::EngravingShape::local(geometry);
    return {shape, shape};
}

SourceId note_id(std::uint32_t event, ComponentKind component) {
    SourceId id;
    id.event = event;
    id.component = component;
    return id;
}

/// A tie starting on event 0, related to the notes of events 1 and 0 in that order.
scene::EngravingScene tie_scene(bool exhausted) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    collision::ObjectOwner owner;
    owner.measure = 0;
    const auto second = builder.insert_object(scene::ObjectKey::source(note_id(1, ComponentKind::Notehead)),
                                              collision::ObjectClass::Notehead, owner, box(4.0),
                                              shape::share<scene::Attachment>({}), {});
    const auto first = builder.insert_object(scene::ObjectKey::source(note_id(0, ComponentKind::Notehead)),
                                             collision::ObjectClass::Notehead, owner, box(0.0),
                                             shape::share<scene::Attachment>({}), {});
    const auto tie =
        builder.insert_object(scene::ObjectKey::source(note_id(0, ComponentKind::Tied)), collision::ObjectClass::Tie,
                              owner, box(1.5), shape::share<scene::Attachment>({}), {});
    EXPECT_TRUE(first && second && tie);
    (void)builder.push_relationship(scene::RelationshipKind::CurveNotehead, *tie, *second);
    (void)builder.push_relationship(scene::RelationshipKind::CurveNotehead, *tie, *first);
    if (exhausted) {
        builder.push_diagnostic(scene::finding::PlacementExhausted{*tie, 128});
    }
    return std::move(builder).finish(std::make_shared<const std::vector<placed::PlacedElement>>(),
                                     shape::share<collision::CollisionRecord>({}));
}

TEST(TieSpacing, TieJoinsTheNoteItsIdentityNamesFirst) {
    const auto scene = tie_scene(true);
    std::map<ObjectId, std::vector<ObjectId>> index{{2, {0, 1}}};
    const auto ends = endpoints(scene, index, 2);
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->first, 1u);
    EXPECT_EQ(ends->second, 0u);
    EXPECT_EQ(exhausted_keys(scene).size(), 1u);
    EXPECT_FALSE(endpoints(scene, {{2, {0}}}, 2));
}

TEST(TieSpacing, LayoutWithoutExhaustedTiesIsKept) {
    pipeline::PipelineOutput output;
    output.scene = tie_scene(false);
    bool relaid = false;
    const auto kept = resolve(
        output, stavel_model::score::Score{}, style::LayoutStyle{},
        [&](const std::vector<spacing::TieSpacingRequirement>&) -> base::Result<pipeline::PipelineOutput, LayoutError> {
            relaid = true;
            return output;
        });
    EXPECT_FALSE(relaid);
    EXPECT_EQ(kept.scene.objects, output.scene.objects);
    // A later layout in which a tie clear before is exhausted is never certified.
    pipeline::PipelineOutput worse;
    worse.scene = tie_scene(true);
    EXPECT_FALSE(certified(worse, {}, exhausted_keys(output.scene), 0.2));
    EXPECT_TRUE(certified(output, {}, exhausted_keys(output.scene), 0.2));
}

}  // namespace
}  // namespace stavel_layout::tie_spacing
