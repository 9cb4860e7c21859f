/*
 * Tests two readings of a finished scene: the vertical span of a beam at a given x, and the choice
 * of beams whose stems are to be joined to them again, with the new stem ends. Both tests build
 * the same small scene, in which two stems on different staves share two beams and a tremolo hangs
 * on one of them. The beam's span comes from its painted polygon, and the choice of beams from the
 * stem relationships. A new stem end is then put into the stem's attachments. Y grows downward, so
 * an upper edge has the smaller value.
 */
#include "stavel/layout/beams/beam_selections.h"

#include <gtest/gtest.h>

#include <memory>

#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::beams {
namespace {

using collision::ObjectClass;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceComponent;

struct BeamScene {
    scene::EngravingSceneBuilder scene = scene::EngravingSceneBuilder::with_measure_systems({0});
    ObjectId upper_stem = 0;
    ObjectId lower_stem = 0;
    ObjectId primary = 0;
    ObjectId secondary = 0;
    ObjectId tremolo = 0;

    // Every object gets the same unit box, so neither test can pass by telling objects apart by
    // their shapes.
    ObjectId insert(std::uint32_t event, SourceComponent component, ObjectClass object_class, std::uint8_t staff) {
        const auto shape = shape::EngravingShape::local(
            std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({0, 0, 1, 1})));
        return *scene.insert_object(scene::ObjectKey::source({.event = event, .component = component}), object_class,
                                    {.measure = 0, .staff = staff}, {shape, shape}, nullptr, {});
    }

    BeamScene() {
        upper_stem = insert(0, ComponentKind::Stem, ObjectClass::Stem, 0);
        lower_stem = insert(1, ComponentKind::Stem, ObjectClass::Stem, 1);
        // Both beams and the upper stem come from event 0; only the component keeps their keys
        // distinct.
        primary = insert(0, SourceComponent::beam(1), ObjectClass::Beam, 0);
        secondary = insert(0, SourceComponent::beam(2), ObjectClass::Beam, 0);
        tremolo = insert(2, ComponentKind::Tremolo, ObjectClass::Beam, 0);
        // A beam 0.5 thick falling one staff space over four: a parallelogram.
        scene.push_paint(primary, scene::PaintLayer::Rule,
                         shape::share(std::vector<Point>{{0, -0.25}, {4, -1.25}, {4, -0.75}, {0, 0.25}}));
        // The secondary beam gets the same two stems as the primary, so stems on two staves alone
        // cannot explain why it is left out of the candidates.
        for (const ObjectId beam : {primary, secondary}) {
            for (const ObjectId stem : {upper_stem, lower_stem}) {
                (void)scene.push_relationship(scene::RelationshipKind::BeamStem, beam, stem);
            }
        }
        (void)scene.push_relationship(scene::RelationshipKind::BeamStem, tremolo, upper_stem);
    }
};

TEST(BeamVerticalExtent, ReadsTheBeamsPolygonAtAnX) {
    const BeamScene beams;
    const auto middle = beam_vertical_extent_at(beams.scene, beams.primary, 2.0);
    ASSERT_TRUE(middle);
    // Halfway along, the upper edge is at -0.25 - 0.5 = -0.75 and the lower at 0.25 - 0.5 = -0.25.
    // The object's box ends at x 1, so these values can only come from the paint.
    EXPECT_DOUBLE_EQ(middle->first, -0.75);
    EXPECT_DOUBLE_EQ(middle->second, -0.25);
    // At a corner both neighbouring edges count, and a vertical edge gives both its ends; just beyond still counts.
    for (const double x : {4.0, 4.0 + 1e-9}) {
        const auto corner = beam_vertical_extent_at(beams.scene, beams.primary, x);
        ASSERT_TRUE(corner);
        EXPECT_NEAR(corner->first, -1.25, 1e-9);
        EXPECT_NEAR(corner->second, -0.75, 1e-9);
    }
    EXPECT_FALSE(beam_vertical_extent_at(beams.scene, beams.primary, 4.1));
    EXPECT_FALSE(beam_vertical_extent_at(beams.scene, beams.secondary, 2.0));  // no polygon paint
    // The scene holds five objects, so 99 names none of them, and the answer is empty.
    EXPECT_FALSE(beam_vertical_extent_at(beams.scene, 99, 2.0));
}

TEST(CrossStaffBeamSelections, OnlyPrimaryBeamsAreReconnected) {
    const BeamScene beams;
    const auto candidates = reconnection_candidates(beams.scene);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].beam, beams.primary);
    EXPECT_EQ(candidates[0].stems.size(), 2u);
    // A stem rising from below meets the beam's lower edge; one falling from above its upper edge.
    const auto rising = reconnected_stem_end(beams.scene, beams.primary, {2, 6}, {2, 1});
    // The first point is the stem's base and the second its old end; their order in y tells
    // whether the stem rises or falls.
    const auto falling = reconnected_stem_end(beams.scene, beams.primary, {2, -5}, {2, -1});
    ASSERT_TRUE(rising && falling);
    EXPECT_DOUBLE_EQ(rising->y, -0.25);
    EXPECT_DOUBLE_EQ(falling->y, -0.75);
    const std::vector<scene::Attachment> attachments{{{2, 6}, scene::AnchorRole::StemBase},
                                                     {{2, 1}, scene::AnchorRole::StemEnd}};
    // Only the StemEnd attachment moves; the base keeps its point and role, and the order stays.
    const auto rebuilt = rebuilt_stem_attachments(attachments, *rising);
    EXPECT_EQ(rebuilt[0], attachments[0]);
    EXPECT_EQ(rebuilt[1].point, *rising);
    EXPECT_EQ(rebuilt[1].role, scene::AnchorRole::StemEnd);
}

}  // namespace
}  // namespace stavel_layout::beams
