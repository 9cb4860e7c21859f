#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "stavel/layout/spacing/horizontal_model.h"
#include "stavel/layout/spacing/prepared_measure.h"

namespace stavel_layout::spacing {
namespace {

HorizontalConstraint constraint(std::size_t from, std::size_t to, HorizontalConstraintSource source, double distance) {
    return {std::move(source), from, to, distance};
}

TEST(HorizontalConstraint, StoredOrderIsColumnsThenSourceThenDistance) {
    const auto rule = [](const char* name) { return std::make_shared<const std::string>(name); };
    std::vector<HorizontalConstraint> list{
        constraint(1, 2, constraint_source::ObjectClearance{rule("horizontal-stem-dot"), 0, 1}, 0.2),
        constraint(1, 2, constraint_source::ObjectClearance{rule("horizontal-notehead-dot"), 3, 4}, 0.9),
        constraint(1, 2, constraint_source::Sequence{}, 0.5),
        constraint(1, 2, constraint_source::Sequence{}, -0.0),
        constraint(1, 2, constraint_source::Sequence{}, 0.0),
        constraint(0, 3, constraint_source::MeasureTrailing{}, 4.0),
        constraint(1, 2, constraint_source::Sequence{}, 0.25),
    };
    std::ranges::stable_sort(list, constraint_precedes);
    EXPECT_EQ(list[0].to, 3u);
    EXPECT_TRUE(std::signbit(list[1].distance));  // −0 before +0 in the total order
    EXPECT_EQ(list[2].distance, 0.0);
    EXPECT_FALSE(std::signbit(list[2].distance));
    EXPECT_EQ(list[3].distance, 0.25);
    EXPECT_EQ(list[4].distance, 0.5);
    // Clearances come after sequences, and among themselves by the rule's text.
    EXPECT_EQ(list[5].distance, 0.9);
    EXPECT_EQ(list[6].distance, 0.2);
}

TEST(HorizontalConstraint, OnlyTieAndWordRequirementsAreInjected) {
    EXPECT_TRUE(is_injected(constraint_source::TieSpacing{}));
    EXPECT_TRUE(is_injected(constraint_source::CrossWord{}));
    EXPECT_TRUE(is_injected(constraint_source::WordBarline{}));
    EXPECT_FALSE(is_injected(constraint_source::WordContinuation{}));
    EXPECT_FALSE(is_injected(constraint_source::CrossMeasureLyric{}));
}

TEST(Spring, StretchesOnlyWithUsableLengthAndCompliance) {
    EXPECT_TRUE((Spring{-0.0, 1.0}.stretches()));
    EXPECT_TRUE((Spring{2.0, 0.5}.stretches()));
    EXPECT_FALSE((Spring{-1.0, 1.0}.stretches()));
    EXPECT_FALSE((Spring{1.0, 0.0}.stretches()));
    EXPECT_FALSE((Spring{NAN, 1.0}.stretches()));
    EXPECT_FALSE((Spring{1.0, INFINITY}.stretches()));
}

}  // namespace
}  // namespace stavel_layout::spacing
