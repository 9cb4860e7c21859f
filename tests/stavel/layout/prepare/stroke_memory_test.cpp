// The strokes a pass draws, taken by the next pass where it draws the very same ones.
#include "stavel/layout/prepare/stroke_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::prepare {
namespace {

using shape::EngravingShape;

// The five lines of a staff piece from x0 to x1, the top one at y.
std::vector<Stroke> staff_piece(double x0, double x1, double y) {
    constexpr int kLines = 5;
    std::vector<Stroke> lines;
    lines.reserve(kLines);
    for (int line = 0; line < kLines; ++line) {
        lines.push_back({{x0, y + line}, {x1, y + line}});
    }
    return lines;
}

void expect_made_afresh(const std::optional<EngravingShape>& taken, const std::optional<EngravingShape>& made) {
    ASSERT_TRUE(taken && made);
    EXPECT_TRUE(shape::ShapeValue::of(*made).same_as(*taken));
    EXPECT_EQ(taken->bounds(), made->bounds());
}

TEST(StrokeMemory, ALaterPassTakesTheSameStrokesAndMakesTheOthersAfresh) {
    const double thickness = 0.13;
    const auto piece = staff_piece(101.37, 104.91, 7.1);
    StrokeMemory memory;
    memory.open_pass();
    const auto first_piece = memory.strokes(piece, thickness);
    const auto first_stem = memory.stroke({3.3, 9.1}, {3.3, 5.6}, 0.12);
    expect_made_afresh(first_piece, strokes_shape(piece, thickness));
    expect_made_afresh(first_stem, stroke_shape({3.3, 9.1}, {3.3, 5.6}, 0.12));

    memory.open_pass();
    // The very same strokes take the ink made for them: one geometry for both passes.
    const auto piece_again = memory.strokes(piece, thickness);
    const auto stem_again = memory.stroke({3.3, 9.1}, {3.3, 5.6}, 0.12);
    expect_made_afresh(piece_again, strokes_shape(piece, thickness));
    EXPECT_EQ(piece_again->geometry(), first_piece->geometry());
    EXPECT_EQ(stem_again->geometry(), first_stem->geometry());
    // A piece whose first line is the same but whose others stand elsewhere, a thicker stem and a longer one are
    // made afresh.
    auto spread = piece;
    spread.back().from.y += 0.5;
    spread.back().to.y += 0.5;
    expect_made_afresh(memory.strokes(spread, thickness), strokes_shape(spread, thickness));
    expect_made_afresh(memory.stroke({3.3, 9.1}, {3.3, 5.6}, 0.13), stroke_shape({3.3, 9.1}, {3.3, 5.6}, 0.13));
    expect_made_afresh(memory.stroke({3.3, 9.1}, {3.3, 5.5}, 0.12), stroke_shape({3.3, 9.1}, {3.3, 5.5}, 0.12));
    // A stroke with no band is absent through the memory as well.
    EXPECT_FALSE(memory.stroke({1.0, 1.0}, {1.0, 1.0}, 0.12));

    // What the pass before took, it kept for the pass after it; what it did not draw is gone.
    memory.open_pass();
    EXPECT_EQ(memory.strokes(piece, thickness)->geometry(), first_piece->geometry());
    memory.open_pass();
    EXPECT_NE(memory.stroke({3.3, 9.1}, {3.3, 5.6}, 0.12)->geometry(), first_stem->geometry());
}

}  // namespace
}  // namespace stavel_layout::prepare
