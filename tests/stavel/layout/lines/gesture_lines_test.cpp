// A line of strokes entering the scene: its shape and paint, its label over the strokes, and the relationships to
// the notes it belongs to and the piece before it; nothing at all for a line with nothing to show.
#include "stavel/layout/lines/gesture_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::lines {
namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

ObjectKey key(std::uint32_t event) {
    return ObjectKey::source({0, 0, event, 0, ComponentKind::Bend, 0});
}

ObjectId note(scene::EngravingSceneBuilder& builder, std::uint32_t event) {
    const auto box = shape::EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds({0, 0, 1, 1})));
    return *builder.insert_object(ObjectKey::source({0, 0, event, 0, ComponentKind::Notehead, 0}),
                                  ObjectClass::Notehead, {}, {box, box}, {}, {});
}

TEST(GestureLines, ALabelStandsCentredAboveTheStrokes) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    const ObjectId head = note(builder, 0);
    GestureLine line;
    line.key = key(1);
    line.strokes = {{{2, 0}, {4, -2}, 0.1}};
    line.label = "full";
    line.related = {head, head, 99};
    line.anchor = {{scene::RelationshipKind::GlissandoContinuation, head}};
    const auto id = insert_gesture_lines_keyed(builder, line, testing::leland());
    ASSERT_TRUE(id);
    const auto& paint = builder.paint(*id);
    ASSERT_EQ(paint.size(), 2u);
    EXPECT_EQ(paint[0].layer, scene::PaintLayer::Attached);
    EXPECT_EQ(paint[1].layer, scene::PaintLayer::Text);
    const auto& text = std::get<scene::TextRun>(paint[1].geometry);
    const double stroke_top = -2.0 - 0.05 / std::sqrt(2.0);  // the top of the slanted stroke's band
    EXPECT_NEAR(text.glyphs->front().origin.y, stroke_top - 0.35, 1e-9);
    const double width = testing::leland().shape_text("full", kGestureLabelSize).advance_x;
    EXPECT_NEAR(text.glyphs->front().origin.x + width / 2.0, 3.0, 0.01);
    // One link to the note however often it is named, none to an object the scene lacks, and the anchor's.
    EXPECT_EQ(builder.relationships().size(), 2u);
    EXPECT_EQ(builder.relationships()[0].kind, scene::RelationshipKind::AttachedTo);
    EXPECT_EQ(builder.relationships()[1].kind, scene::RelationshipKind::GlissandoContinuation);
    EXPECT_TRUE(builder.contact_allowances().empty());
    const auto& object = builder.objects()[*id];
    EXPECT_EQ(object.attachments->at(0).role, scene::AnchorRole::Start);
    EXPECT_EQ(object.attachments->at(1).point.x, object.shapes.shape.bounds().max_x);
}

TEST(GestureLines, ALineWithNothingToShowLeavesTheSceneAsItWas) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    GestureLine empty;
    empty.key = key(1);
    EXPECT_FALSE(insert_gesture_lines_keyed(builder, empty, testing::leland()));
    GestureLine degenerate = empty;
    degenerate.strokes = {{{2, 2}, {2, 2}, 0.1}};
    degenerate.label = "1/2";
    EXPECT_FALSE(insert_gesture_lines_keyed(builder, degenerate, testing::leland()));
    EXPECT_TRUE(builder.objects().empty());
    // A degenerate stroke keeps its paint when another stroke gives the shape.
    GestureLine mixed = empty;
    mixed.strokes = {{{2, 2}, {2, 2}, 0.1}, {{2, 2}, {3, 2}, 0.1}};
    const auto id = insert_gesture_lines_keyed(builder, mixed, testing::leland());
    ASSERT_TRUE(id);
    EXPECT_EQ(builder.paint(*id).size(), 2u);
    EXPECT_FALSE(insert_gesture_lines_keyed(builder, mixed, testing::leland()));  // the key is taken
}

}  // namespace
}  // namespace stavel_layout::lines
