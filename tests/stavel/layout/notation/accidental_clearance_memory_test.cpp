// The clearances of a chord's accidentals, taken by the next pass where it asks of the very same ink.
#include "stavel/layout/notation/accidental_clearance_memory.h"

#include <gtest/gtest.h>

#include <memory>

#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::notation {
namespace {

shape::EngravingShape box(const shape::Bounds& bounds) {
    return shape::EngravingShape::local(
        std::make_shared<const shape::ShapeGeometry>(*shape::ShapeGeometry::from_bounds(bounds)));
}

TEST(AccidentalClearanceMemory, ALaterPassTakesOnlyTheAnswersOfTheSameInkAndClearance) {
    // A sharp just left of its notehead: it keeps 0.1 from it but not 0.3.
    const auto sharp = box({0.0, -1.0, 1.0, 1.0});
    const auto head = box({1.2, -0.5, 2.4, 0.5});
    AccidentalClearanceMemory memory;
    int measured = 0;
    const auto ask = [&](const shape::EngravingShape& moving, const shape::EngravingShape& fixed, double clearance) {
        return memory.keeps_clearance({moving, fixed, clearance}, [&] {
            ++measured;
            return !shape::needs_displacement(moving, fixed, shape::MoveDirection::Left, clearance);
        });
    };
    memory.open_pass();
    EXPECT_TRUE(ask(sharp, head, 0.1));
    EXPECT_FALSE(ask(sharp, head, 0.3));
    EXPECT_EQ(measured, 2);

    memory.open_pass();
    // The same ink built afresh, at the same places, takes both answers.
    EXPECT_TRUE(ask(box({0.0, -1.0, 1.0, 1.0}), box({1.2, -0.5, 2.4, 0.5}), 0.1));
    EXPECT_FALSE(ask(sharp, head, 0.3));
    EXPECT_EQ(measured, 2);
    // Another clearance, and the head closer to the sharp, are measured.
    EXPECT_TRUE(ask(sharp, head, 0.15));
    EXPECT_FALSE(ask(sharp, box({1.05, -0.5, 2.25, 0.5}), 0.1));
    EXPECT_EQ(measured, 4);

    // A pass keeps only what it asked: the question it did not ask again is measured after it.
    memory.open_pass();
    EXPECT_TRUE(ask(sharp, head, 0.1));
    EXPECT_EQ(measured, 4);
    memory.open_pass();
    EXPECT_FALSE(ask(sharp, head, 0.3));
    EXPECT_EQ(measured, 5);
}

}  // namespace
}  // namespace stavel_layout::notation
