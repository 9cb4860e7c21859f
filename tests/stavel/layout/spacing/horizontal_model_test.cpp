/*
 * Checks the rules for the data that horizontal spacing works on: the order of constraints, which
 * of them are injected, the widths fixed by the caller, and which springs may stretch. Constraints
 * are compared by columns, source and distance in turn. Fixed widths pass the same checks whether
 * they come through the factory function or are filled in by hand. The tests are independent and
 * need no font or score.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "stavel/layout/spacing/fixed_widths.h"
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
    // The constraint from 0 to 3 comes first although its distance of 4.0 is the largest, because
    // columns are compared before anything else.
    EXPECT_EQ(list[0].to, 3u);
    EXPECT_TRUE(std::signbit(list[1].distance));  // −0 before +0 in the total order
    EXPECT_EQ(list[2].distance, 0.0);
    EXPECT_FALSE(std::signbit(list[2].distance));
    EXPECT_EQ(list[3].distance, 0.25);
    EXPECT_EQ(list[4].distance, 0.5);
    // Clearances come after sequences, and among themselves by the rule's text.
    EXPECT_EQ(list[5].distance, 0.9);
    // The stem rule comes last in spite of its smaller distance: "horizontal-notehead-dot"
    // precedes "horizontal-stem-dot", and distance matters only once the sources are equal.
    EXPECT_EQ(list[6].distance, 0.2);
}

TEST(HorizontalConstraint, OnlyTieAndWordRequirementsAreInjected) {
    EXPECT_TRUE(is_injected(constraint_source::TieSpacing{}));
    EXPECT_TRUE(is_injected(constraint_source::CrossWord{}));
    EXPECT_TRUE(is_injected(constraint_source::WordBarline{}));
    EXPECT_FALSE(is_injected(constraint_source::WordContinuation{}));
    EXPECT_FALSE(is_injected(constraint_source::CrossMeasureLyric{}));
}

TEST(HorizontalLayoutOptions, FixedWidthsAreSortedAndBadOnesRefused) {
    // The input is deliberately out of order, and the result is sorted by measure. A width of zero
    // is allowed.
    const auto options = horizontal_layout_options({{5, 30.0}, {1, 12.5}, {3, 0.0}}).value();
    EXPECT_EQ(*options.overrides, (std::vector<MeasureWidthOverride>{{1, 12.5}, {3, 0.0}, {5, 30.0}}));
    EXPECT_EQ(horizontal_options_fault(options, 6), std::nullopt);
    // The second argument is the number of measures, so measure 5 exists in a score of 6 but not
    // in one of 5.
    EXPECT_EQ(horizontal_options_fault(options, 5), HorizontalOptionsError(options_error::UnknownMeasure{5, 5}));

    struct Case {
        std::vector<MeasureWidthOverride> overrides;
        const char* error;
    };
    // Negative, NaN and infinite widths are refused. A measure named twice is refused even when
    // its entries differ in width and are not neighbours in the input.
    const Case cases[] = {
        {{{1, 10.0}, {4, -1.0}}, "InvalidWidth { measure: 4 }"},
        {{{2, std::nan("")}}, "InvalidWidth { measure: 2 }"},
        {{{2, HUGE_VAL}}, "InvalidWidth { measure: 2 }"},
        {{{7, 10.0}, {2, 8.0}, {7, 12.0}}, "DuplicateMeasure { measure: 7 }"},
    };
    for (const Case& c : cases) {
        const auto refused = horizontal_layout_options(c.overrides);
        ASSERT_FALSE(refused) << c.error;
        EXPECT_EQ(debug_text_of(refused.error()), c.error);
        // Options filled in by hand are refused the same way when the layout checks them.
        HorizontalLayoutOptions by_hand;
        // This skips the sorting done by the factory, so the duplicate 7 must be found with the 2
        // still between its entries. The count of 100 keeps the unknown measure error from arising
        // first.
        by_hand.overrides = std::make_shared<const std::vector<MeasureWidthOverride>>(c.overrides);
        const auto fault = horizontal_options_fault(by_hand, 100);
        ASSERT_TRUE(fault) << c.error;
        EXPECT_EQ(debug_text_of(*fault), c.error);
    }
}

TEST(Spring, StretchesOnlyWithUsableLengthAndCompliance) {
    // Negative zero compares equal to zero and counts as a usable length. Below, NaN and infinity
    // are refused along with a negative length and a compliance of zero.
    EXPECT_TRUE((Spring{-0.0, 1.0}.stretches()));
    EXPECT_TRUE((Spring{2.0, 0.5}.stretches()));
    EXPECT_FALSE((Spring{-1.0, 1.0}.stretches()));
    EXPECT_FALSE((Spring{1.0, 0.0}.stretches()));
    EXPECT_FALSE((Spring{NAN, 1.0}.stretches()));
    EXPECT_FALSE((Spring{1.0, INFINITY}.stretches()));
}

}  // namespace
}  // namespace stavel_layout::spacing
