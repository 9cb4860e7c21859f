// Texts shaped into prepared objects with their frames, moved, painted and inserted into the scene.
#include "stavel/layout/annotations/text_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::annotations {
namespace {

namespace model = stavel_model::notation;
using testing::FilteredFont;
using testing::leland;

// Only the text and its enclosure are set. Leaving the frame out passes nullopt, while
// TextEnclosure::None states outright that there is no frame.
StyledText text_of(std::string text, std::optional<TextEnclosure> frame = {}) {
    StyledText styled;
    styled.text = std::move(text);
    styled.style.resolved.enclosure = frame;
    return styled;
}

// The ordinal is the one part that varies, so equal ordinals give equal keys. Objects that share a
// scene need different ordinals.
ObjectKey key_of(std::uint32_t ordinal) {
    return ObjectKey::synthetic({std::nullopt, 0, 0, ordinal, scene::SyntheticKind::BaseSymbol});
}

// Shapes one plain run from x 3 on baseline 10. The result comes back unchecked, so a caller that
// expects success has to assert it before dereferencing.
base::Result<PreparedTextObject, TextSceneError> prepare(const StyledText& text, double size = kStandardTextSize,
                                                         const metrics::EngravingMetrics& font = leland()) {
    const TextRunRequest run{text, size, TextRunKind::Plain};
    return prepare_text_object(font, key_of(1), {}, TextObjectKind::Words, {&run, 1}, 3.0, 10.0);
}

// Finds the first frame, which is enough for the one-run objects passed here. The reference points
// into the object's primitives, so keep the object alive while using it. Throwing makes a missing
// frame fail the test.
const PreparedTextEnclosure& frame_of(const PreparedTextObject& object) {
    for (const auto& primitive : *object.primitives) {
        if (const auto* frame = std::get_if<PreparedTextEnclosure>(&primitive)) {
            return *frame;
        }
    }
    throw std::runtime_error("no frame");
}

TEST(TextObject, RunsThatCannotBeShapedFailTheWholeText) {
    const StyledText word = text_of("Allegro");
    for (const double size : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(prepare(word, size).error(), TextSceneError::InvalidRun) << size;
    }
    EXPECT_EQ(prepare_text_object(leland(), key_of(1), {}, TextObjectKind::Words, {}, 0, 0).error(),
              TextSceneError::NoRuns);
    // The run itself is good here, so the NaN x is the one thing left to refuse.
    const TextRunRequest run{word, 2.49, TextRunKind::Plain};
    EXPECT_EQ(prepare_text_object(leland(), key_of(1), {}, TextObjectKind::Words, {&run, 1}, NAN, 0).error(),
              TextSceneError::InvalidGeometry);
}

TEST(TextObject, RunsFollowEachOtherAndTextWithoutInkStillHasAShape) {
    const StyledText first = text_of("dolce");
    const StyledText second = text_of("   ");
    const std::vector<TextRunRequest> runs{{first, 2.49, TextRunKind::Plain}, {second, 2.49, TextRunKind::Plain}};
    const auto object = prepare_text_object(leland(), key_of(1), {}, TextObjectKind::Words, runs, 3.0, 10.0);
    ASSERT_TRUE(object);
    ASSERT_EQ(object->primitives->size(), 2u);
    const auto& a = *std::get<PreparedRunPrimitive>((*object->primitives)[0]).run;
    const auto& b = *std::get<PreparedRunPrimitive>((*object->primitives)[1]).run;
    // The second run starts where the advance of the first ends, which may differ from the edge of
    // its ink.
    EXPECT_DOUBLE_EQ(b.origin.x, 3.0 + a.shaped->advance_x);
    EXPECT_DOUBLE_EQ(object->baseline, 10.0);
    ASSERT_TRUE(b.ink);
    // Blanks have no outline to measure, so their ink box is taken from the ascent and descent
    // around the baseline. With y growing downward, the top is 10 minus the ascent and the bottom
    // 10 plus the descent.
    EXPECT_NEAR(b.ink->bounds().min_y, 10.0 - b.shaped->ascent, 1e-9);
    EXPECT_NEAR(b.ink->bounds().max_y, 10.0 + b.shaped->descent, 1e-9);
    EXPECT_GE(object->shape->bounds().max_x, b.ink->bounds().max_x);
}

TEST(TextObject, FramesFollowTheirShapeRules) {
    const double t = leland().engraving_defaults().text_enclosure_thickness;
    ASSERT_GT(t, 0.0);
    // Square and circle frames on a wide word are squares as wide as the padded word.
    for (const TextEnclosure frame : {TextEnclosure::Square, TextEnclosure::Circle}) {
        const auto object = prepare(text_of("Maestoso", frame));
        ASSERT_TRUE(object);
        const Bounds box = frame_of(*object).bounds;
        EXPECT_NEAR(box.max_x - box.min_x, box.max_y - box.min_y, 1e-9);
        const auto& run = *std::get<PreparedRunPrimitive>((*object->primitives)[0]).run;
        // The side is the ink width plus, at both ends, a padding of 0.18 of the text size and
        // half the stroke. A stroke of 0.1 would add 2 * (0.4482 + 0.05) = 0.9964. The 2.49 has to
        // agree with kStandardTextSize, which prepare uses by default.
        EXPECT_NEAR(box.max_x - box.min_x,
                    run.ink->bounds().max_x - run.ink->bounds().min_x + 2 * (0.18 * 2.49 + t / 2), 1e-9);
    }
    struct Case {
        TextEnclosure frame;
        std::size_t segments;
    };
    // An oval is drawn as 32 straight segments, and None gives an empty outline.
    for (const Case c :
         {Case{TextEnclosure::Rectangle, 4}, Case{TextEnclosure::Oval, 32}, Case{TextEnclosure::Bracket, 6},
          Case{TextEnclosure::Triangle, 3}, Case{TextEnclosure::Diamond, 4}, Case{TextEnclosure::Pentagon, 5},
          Case{TextEnclosure::Decagon, 10}, Case{TextEnclosure::None, 0}}) {
        EXPECT_EQ(enclosure_outline(c.frame, {0, 0, 10, 2}, 0.1).size(), c.segments) << int(c.frame);
    }
    // The first corner of a polygon stands at the top centre of the box.
    const auto triangle = enclosure_outline(TextEnclosure::Triangle, {0, 0, 10, 2}, 0.1);
    // The middle of 0 to 10 is 5. The corner lies 0.05 below the top edge, half the stroke of 0.1,
    // because the outline is the centre line of the stroke.
    EXPECT_NEAR(triangle[0].from.x, 5.0, 1e-12);
    EXPECT_NEAR(triangle[0].from.y, 0.05, 1e-12);
    // Bracket arms are the shorter of a fifth of the width and two fifths of the height.
    const auto bracket = enclosure_outline(TextEnclosure::Bracket, {-0.05, -0.05, 10.05, 2.05}, 0.1);
    // Half the stroke off each side leaves a box 10 wide and 2 high. A fifth of the width is 2 and
    // two fifths of the height are 0.8, so the height decides.
    EXPECT_NEAR(bracket[0].from.x - bracket[0].to.x, 0.8, 1e-12);
}

TEST(TextObject, PolygonFramesHoldTheirWholeText) {
    // Each corner of the text's ink lies on the inner side of every edge of its frame.
    const auto inside = [](const std::vector<LineSegment>& outline, const Bounds& ink) {
        const Point centre{(ink.min_x + ink.max_x) / 2.0, (ink.min_y + ink.max_y) / 2.0};
        for (const LineSegment& edge : outline) {
            // The sign of the cross product tells on which side of the edge a point lies. For an
            // edge from (0, 0) to (4, 0), the point (2, 1) gives 4 and (1, -1) gives -4.
            const auto side = [&](Point p) {
                return (edge.to.x - edge.from.x) * (p.y - edge.from.y) -
                       (edge.to.y - edge.from.y) * (p.x - edge.from.x);
            };
            for (const Point corner : {Point{ink.min_x, ink.min_y}, Point{ink.max_x, ink.min_y},
                                       Point{ink.max_x, ink.max_y}, Point{ink.min_x, ink.max_y}}) {
                // Comparing with the centre of the ink makes the direction of the outline
                // irrelevant. Opposite signs give a negative product, such as 4 * -4 = -16, and
                // the corner is outside. The tolerance lets a corner touch the edge. The method
                // needs a convex outline, so it would not do for a bracket.
                if (side(corner) * side(centre) < -1e-9) {
                    return false;
                }
            }
        }
        return true;
    };
    for (const TextEnclosure frame :
         {TextEnclosure::Oval, TextEnclosure::Circle, TextEnclosure::Triangle, TextEnclosure::Diamond,
          TextEnclosure::Pentagon, TextEnclosure::Hexagon, TextEnclosure::Heptagon, TextEnclosure::Octagon,
          TextEnclosure::Nonagon, TextEnclosure::Decagon}) {
        const auto object = prepare(text_of("tria", frame));
        ASSERT_TRUE(object);
        const auto& frame_primitive = frame_of(*object);
        const auto& run = *std::get<PreparedRunPrimitive>((*object->primitives)[0]).run;
        EXPECT_TRUE(inside(*frame_primitive.segments, run.ink->bounds())) << int(frame);
        const auto around_box = prepare_bounds_enclosure(frame, {0, 0, 3, 1}, {}, 2.49, 0.1);
        ASSERT_TRUE(around_box);
        EXPECT_TRUE(inside(*around_box->segments, {0, 0, 3, 1})) << int(frame);
    }
}

TEST(TextObject, AFrameThatCannotBeDrawnFailsTheTextButNotAMeasuredBox) {
    FilteredFont thin(leland());
    // The other defaults are Leland's own, so the zero thickness alone accounts for the failure
    // below.
    thin.defaults = leland().engraving_defaults();
    thin.defaults->text_enclosure_thickness = 0.0;
    EXPECT_EQ(prepare(text_of("ff", TextEnclosure::Rectangle), 2.49, thin).error(), TextSceneError::InvalidGeometry);
    EXPECT_TRUE(prepare(text_of("ff", TextEnclosure::None), 2.49, thin));
    // Around a bare box, a zero stroke, a frame of None and a box whose min_x lies beyond its
    // max_x all give no frame.
    EXPECT_FALSE(prepare_bounds_enclosure(TextEnclosure::Rectangle, {0, 0, 2, 1}, {}, 2.49, 0.0));
    EXPECT_FALSE(prepare_bounds_enclosure(TextEnclosure::None, {0, 0, 2, 1}, {}, 2.49, 0.1));
    EXPECT_FALSE(prepare_bounds_enclosure(TextEnclosure::Rectangle, {2, 0, 0, 1}, {}, 2.49, 0.1));
    const auto box = prepare_bounds_enclosure(TextEnclosure::Rectangle, {0, 0, 2, 1}, {}, 2.49, 0.1);
    ASSERT_TRUE(box);
    // Sideways the padding is 0.18 of the size, so the left edge is at -(0.4482 + 0.05) = -0.4982.
    // Vertically it is 0.12, so the bottom is at 1 + 0.2988 + 0.05 = 1.3488.
    EXPECT_NEAR(box->bounds.min_x, -(0.18 * 2.49 + 0.05), 1e-12);
    EXPECT_NEAR(box->bounds.max_y, 1.0 + 0.12 * 2.49 + 0.05, 1e-12);
}

TEST(TextObject, MovingAnObjectMovesEveryPrimitive) {
    const auto object = prepare(text_of("Coda", TextEnclosure::Rectangle));
    ASSERT_TRUE(object);
    EXPECT_EQ(translate_text_object(*object, NAN, 0).error(), TextSceneError::InvalidGeometry);
    const auto moved = translate_text_object(*object, 2.0, -1.0);
    ASSERT_TRUE(moved);
    EXPECT_DOUBLE_EQ(moved->baseline, object->baseline - 1.0);
    EXPECT_NEAR(moved->shape->bounds().min_x, object->shape->bounds().min_x + 2.0, 1e-9);
    EXPECT_NEAR(frame_of(*moved).bounds.min_y, frame_of(*object).bounds.min_y - 1.0, 1e-12);
    // Glyph positions are absolute, so a move has to reach each glyph and not just the origin of
    // its run.
    const auto& glyph = (*std::get<PreparedRunPrimitive>((*moved->primitives)[0]).run->glyphs)[0];
    const auto& before = (*std::get<PreparedRunPrimitive>((*object->primitives)[0]).run->glyphs)[0];
    EXPECT_EQ(glyph.position, (Point{before.position.x + 2.0, before.position.y - 1.0}));
    // A move by zero has to keep the bounds exactly, hence no tolerance.
    const auto still = translate_text_object(*object, 0, 0);
    EXPECT_EQ(still->shape->bounds(), object->shape->bounds());
}

TEST(TextObject, InsertionPaintsOnTheTextLayerAndReportsEachFallbackOnce) {
    StyledText bold = text_of("Fine", TextEnclosure::Rectangle);
    // Both runs carry this fallback, but the object keeps it once, so the scene receives one
    // diagnostic and not one per run.
    bold.style.fallbacks = {model::fallback::FontWeight{}};
    const std::vector<TextRunRequest> runs{{bold, 2.49, TextRunKind::Plain}, {bold, 2.49, TextRunKind::Plain}};
    const auto object = prepare_text_object(leland(), key_of(7), {}, TextObjectKind::Words, runs, 0.0, 5.0);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->fallbacks->size(), 1u);

    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    const auto id = insert_prepared_text_scene_keyed(builder, key_of(7), *object, collision::ObjectClass::Text, {},
                                                     scene::AnchorSource::Automatic);
    ASSERT_TRUE(id);
    // A key can be placed once in a scene. The refused second insertion leaves the paint and
    // diagnostics counted below unchanged.
    EXPECT_FALSE(insert_prepared_text_scene_keyed(builder, key_of(7), *object, collision::ObjectClass::Text, {},
                                                  scene::AnchorSource::Automatic));
    const auto& placed = builder.objects()[*id];
    EXPECT_EQ((*placed.attachments)[0].point, (Point{object->shape->bounds().min_x, 5.0}));
    // Two runs and the four sides of each frame.
    ASSERT_EQ(builder.paint(*id).size(), 10u);
    for (const auto& paint : builder.paint(*id)) {
        EXPECT_EQ(paint.layer, scene::PaintLayer::Text);
    }
    EXPECT_EQ(builder.diagnostics().size(), 1u);
}

TEST(TextObject, SingleTextsAlignTheirInkOnTheirX) {
    auto builder = scene::EngravingSceneBuilder::with_measure_systems({0});
    const StyledText word = text_of("rit.");
    // All three texts go into one builder, so each needs its own ordinal.
    for (const auto& [alignment, ordinal] : {std::pair{TextAlignment::Left, 1u}, std::pair{TextAlignment::Centre, 2u},
                                             std::pair{TextAlignment::Right, 3u}}) {
        const auto id = prepare_align_and_insert_single_text(builder, leland(), key_of(ordinal), {},
                                                             TextObjectKind::Words, word, alignment, 20.0, 4.0);
        ASSERT_TRUE(id);
        // The box is read back from the scene, so the check covers both alignment and insertion. A
        // box 4 wide would span 20 to 24 when left aligned, 18 to 22 when centred and 16 to 20
        // when right aligned.
        const Bounds box = builder.objects()[*id].shapes.shape.bounds();
        const double at = alignment == TextAlignment::Left     ? box.min_x
                          : alignment == TextAlignment::Centre ? (box.min_x + box.max_x) / 2
                                                               : box.max_x;
        EXPECT_NEAR(at, 20.0, 1e-9);
    }
}

}  // namespace
}  // namespace stavel_layout::annotations
