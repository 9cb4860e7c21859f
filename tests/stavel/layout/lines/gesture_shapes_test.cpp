// The strokes of pitch gestures: dash patterns from the start with the last dash clipped, zigzags that start and
// end on the line, any authored length drawn with a bounded number of strokes, and the curves of chord lines and
// bends with their arrowheads.
#include "stavel/layout/lines/gesture_shapes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace stavel_layout::lines {
namespace {

using stavel_model::notation::BendMark;
using stavel_model::notation::ChordLineKind;
using stavel_model::notation::LineStyle;
using stavel_model::notation::LineType;
using stavel_model::ratio::Ratio;

// A dash or space left out stays empty, which leaves the choice of pattern to styled_line.
LineStyle style(LineType type, std::optional<double> dash = std::nullopt, std::optional<double> space = std::nullopt) {
    return {type, dash, space};
}

double length(const LineSegment& s) {
    return std::hypot(s.to.x - s.from.x, s.to.y - s.from.y);
}

TEST(GestureShapes, DashPatternsStartAtTheStartAndClipAtTheEnd) {
    // With nothing authored the dash is 0.75 and the gap 0.4, so dashes start every 1.15: 0 to
    // 0.75, then 1.15 to 1.9. A third would start at 2.3, beyond the end at 2, so there are two.
    const auto dashed = styled_line(style(LineType::Dashed), {0, 0}, {2, 0}, 0.1);
    ASSERT_EQ(dashed.size(), 2u);
    EXPECT_EQ(dashed[0].from.x, 0.0);
    EXPECT_DOUBLE_EQ(dashed[0].to.x, 0.75);
    EXPECT_DOUBLE_EQ(dashed[1].from.x, 1.15);
    EXPECT_DOUBLE_EQ(dashed[1].to.x, 1.9);

    // Each dot is as long as the line is thick, 0.12, and starts come every 0.4: at 0, 0.4 and
    // 0.8. The next, at 1.2, lies past the end.
    const auto dotted = styled_line(style(LineType::Dotted), {0, 0}, {1, 0}, 0.12);
    ASSERT_EQ(dotted.size(), 3u);
    for (std::size_t i = 0; i < dotted.size(); ++i) {
        EXPECT_NEAR(dotted[i].from.x, 0.4 * static_cast<double>(i), 1e-12);
        EXPECT_NEAR(length(dotted[i]), 0.12, 1e-12);
    }
    // The same pattern spelled out: the second dash would run from 1.15 to 1.9 and is cut at the
    // line's end, exactly 1.5.
    const auto clipped = styled_line(style(LineType::Dashed, 0.75, 0.4), {0, 0}, {1.5, 0}, 0.1);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_EQ(clipped[1].to.x, 1.5);
}

TEST(GestureShapes, ALineWithoutGapsIsDrawnWhole) {
    // A solid line ignores an authored dash or space, and a dashed or dotted one with a gap of
    // zero or less has nothing to leave out, so each gives a single stroke with the exact ends it
    // was given.
    for (const LineStyle& s :
         {style(LineType::Solid), style(LineType::Solid, std::nullopt, 0.5), style(LineType::Solid, 0.3),
          style(LineType::Dashed, 0.5, 0.0), style(LineType::Dotted, std::nullopt, -1.0)}) {
        const auto strokes = styled_line(s, {1, 1}, {4, 5}, 0.1);
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].from, (Point{1, 1}));
        EXPECT_EQ(strokes[0].to, (Point{4, 5}));
    }
}

TEST(GestureShapes, ALineWithoutLengthHasNoStrokes) {
    // Equal ends, a NaN or an infinite coordinate give an empty list instead of strokes that could
    // not be drawn, whatever the line type.
    EXPECT_TRUE(styled_line(style(LineType::Solid), {1, 1}, {1, 1}, 0.1).empty());
    EXPECT_TRUE(styled_line(style(LineType::Wavy), {NAN, 1}, {3, 1}, 0.1).empty());
    EXPECT_TRUE(styled_line(style(LineType::Dashed), {0, 0}, {INFINITY, 0}, 0.1).empty());
}

TEST(GestureShapes, AZigzagAlternatesAroundTheLineAndEndsOnIt) {
    // Four strokes cover a length of 1: the corners swing 0.16 to one side, the other and back,
    // and the last stroke returns to the line at its exact end.
    const auto wave = styled_line(style(LineType::Wavy), {0, 0}, {1, 0}, 0.1);
    ASSERT_EQ(wave.size(), 4u);
    EXPECT_EQ(wave[0].from, (Point{0, 0}));
    EXPECT_DOUBLE_EQ(wave[0].to.y, 0.16);
    EXPECT_DOUBLE_EQ(wave[1].to.y, -0.16);
    EXPECT_DOUBLE_EQ(wave[2].to.y, 0.16);
    EXPECT_EQ(wave[3].to, (Point{1, 0}));
    // Two is the fewest strokes that can leave the line and come back to it, and a length of 0.3
    // gets just those.
    EXPECT_EQ(styled_line(style(LineType::Wavy), {0, 0}, {0.3, 0}, 0.1).size(), 2u);
}

TEST(GestureShapes, AnyAuthoredLengthIsDrawnWithAtMostTheStepLimit) {
    // At the usual 1.15 from dash to dash this length would need some 870 million million strokes,
    // so the pattern has to widen with the length.
    const Point far{1e15, 0};
    for (const LineType type : {LineType::Dashed, LineType::Dotted, LineType::Wavy}) {
        const auto strokes = styled_line(style(type), {0, 0}, far, 0.1);
        // The lower bound keeps the widening from overshooting into a few huge strokes. The check
        // on the last stroke below shows that the pattern still reaches the far end and is not
        // simply cut off at the limit.
        EXPECT_GT(strokes.size(), kMostLineSteps / 2) << static_cast<int>(type);
        EXPECT_LE(strokes.size(), kMostLineSteps) << static_cast<int>(type);
        EXPECT_EQ(strokes.front().from, (Point{0, 0}));
        EXPECT_GT(strokes.back().to.x, 0.99e15);
    }
    // A widened pattern keeps the proportions of dash to gap.
    const auto dashes = styled_line(style(LineType::Dashed, 1.0, 1.0), {0, 0}, {1e6, 0}, 0.1);
    ASSERT_LE(dashes.size(), kMostLineSteps);
    // Dash and gap were authored equal, so after widening the first dash must be as long as the
    // gap that follows it.
    EXPECT_NEAR(length(dashes[0]), dashes[1].from.x - dashes[0].to.x, 1e-6);
}

TEST(GestureShapes, ChordLinesMeetTheirNoteheadsEdge) {
    // The expected points come from this box: its middle height is 1.5, and the line keeps 0.15
    // from the side it meets, so x is 9.85 on the left and 11.35 on the right.
    const shape::Bounds head{10, 1, 11.2, 2};
    // A scoop is drawn towards the note: its strokes start 1.95 further left and 1.8 lower, at
    // (7.9, 3.3), and the last one ends at the notehead. Y grows downwards, so lower means a
    // larger y.
    const auto scoop = chord_line(head, ChordLineKind::Scoop, false, {}, 0.1);
    ASSERT_EQ(scoop.size(), 8u);
    EXPECT_DOUBLE_EQ(scoop.front().from.x, 7.9);
    EXPECT_DOUBLE_EQ(scoop.front().from.y, 3.3);
    EXPECT_DOUBLE_EQ(scoop.back().to.x, 9.85);
    EXPECT_DOUBLE_EQ(scoop.back().to.y, 1.5);

    // A doit leaves the note instead and rises by the same 1.8, from 1.5 to -0.3.
    const auto doit = chord_line(head, ChordLineKind::Doit, false, {}, 0.1);
    EXPECT_DOUBLE_EQ(doit.front().from.x, 11.35);
    EXPECT_DOUBLE_EQ(doit.back().to.y, -0.3);

    // An authored wavy style changes the strokes but not the ends: the fall still goes from
    // (11.35, 1.5) to 1.95 further right and 1.8 lower.
    const auto fall = chord_line(head, ChordLineKind::Falloff, false, style(LineType::Wavy), 0.1);
    EXPECT_EQ(fall.front().from, (Point{11.35, 1.5}));
    EXPECT_DOUBLE_EQ(fall.back().to.x, 13.3);
    EXPECT_DOUBLE_EQ(fall.back().to.y, 3.3);
    // With the flag set the line is one straight stroke in place of the curve's eight.
    EXPECT_EQ(chord_line(head, ChordLineKind::Plop, true, {}, 0.1).size(), 1u);
}

TEST(GestureShapes, BendsCurveUpOrDownWithTheirArrowhead) {
    const shape::Bounds head{0, 0, 1.2, 1};
    BendMark up;
    up.alter = Ratio(2, 1);
    const auto rising = bend_line(head, up, 0.1);
    // The first eight strokes are the curve and the last two the arrowhead, so index 7 ends at the
    // tip and index 8 is a barb running back from it. Code that changes the number of curve
    // strokes has to move these indices too.
    ASSERT_EQ(rising.size(), 10u);
    EXPECT_DOUBLE_EQ(rising[7].to.x, 2.45);
    EXPECT_DOUBLE_EQ(rising[7].to.y, -2.2);
    EXPECT_DOUBLE_EQ(rising[8].to.y, -2.2 + 0.38);

    BendMark down;
    // The sign of the alteration picks the direction: a negative one puts the tip below, at 0.35,
    // and its barbs point back up by 0.38.
    down.alter = Ratio(-1, 1);
    const auto falling = bend_line(head, down, 0.1);
    EXPECT_DOUBLE_EQ(falling[7].to.y, 0.35);
    EXPECT_DOUBLE_EQ(falling[8].to.y, 0.35 - 0.38);

    BendMark pre = up;
    pre.pre_bend = true;
    const auto vertical = bend_line(head, pre, 0.1);
    // A pre-bend has no curve: one upright stroke and the two barbs make three.
    ASSERT_EQ(vertical.size(), 3u);
    EXPECT_EQ(vertical[0].from.x, vertical[0].to.x);
}

}  // namespace
}  // namespace stavel_layout::lines
