#include "stavel/layout/breaking/system_breaks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace stavel_layout::breaking {
namespace {

using ::testing::ElementsAre;

/// A measure whose natural width is `width`, squeezable to `minimum`, with one spring of its duration width.
MeasurePackingInput measure(double width, double minimum, bool new_system = false) {
    return MeasurePackingInput{
        shape::share(std::vector{Spring{width - 2.0, width - 2.0}}), width, minimum, width * 1.5, false, new_system};
}

SystemPackingPlan pack(std::vector<MeasurePackingInput> records, PackingRules rules = {},
                       PackingTargets targets = {100.0, 100.0, 0.3}) {
    FixedMeasuresContext context;
    auto plan = pack_systems_with_targets_and_span_context(std::span(records), rules, context, targets);
    EXPECT_TRUE(plan.has_value());
    return *plan;
}

TEST(SystemBreaks, BreaksWhenTheNextMeasureNoLongerFits) {
    const std::vector three{measure(45, 40), measure(45, 40), measure(45, 40)};
    PackingRules keep_lone{true, true, false};
    EXPECT_THAT(pack(three, keep_lone).starts, ElementsAre(0, 2));
    // The lone last measure pulls the one before it down when both fit together.
    EXPECT_THAT(pack(three).starts, ElementsAre(0, 1));
    // A measure that exactly fills the rest of the target stays on the system.
    EXPECT_THAT(pack({measure(55, 50), measure(55, 50), measure(55, 50)}, keep_lone).starts, ElementsAre(0, 2));
}

TEST(SystemBreaks, ASourceBreakKeepsTheLastMeasureAlone) {
    const auto plan = pack({measure(45, 40), measure(45, 40), measure(45, 40, true)});
    EXPECT_THAT(plan.starts, ElementsAre(0, 2));
    EXPECT_TRUE(plan.systems[0].next_starts_new_system);
}

TEST(SystemBreaks, JustificationFillsEverySystemButAShortLastOne) {
    const auto plan = pack({measure(30, 22), measure(30, 22), measure(30, 22), measure(30, 22), measure(30, 22)});
    EXPECT_THAT(plan.starts, ElementsAre(0, 3));
    EXPECT_TRUE(plan.systems[0].justified);
    EXPECT_NEAR(plan.systems[0].fitted_width, 100.0, 1e-9);
    // Measures with equal springs share the stretch equally.
    EXPECT_NEAR(plan.widths[0], plan.widths[1], 1e-9);
    // 60 of 100 on the last system is above the 0.3 threshold.
    EXPECT_TRUE(plan.systems[1].justified);
    EXPECT_NEAR(plan.systems[1].fitted_width, 100.0, 1e-9);

    const auto short_last =
        pack({measure(90, 85), measure(25, 20)}, PackingRules{true, true, false}, PackingTargets{100.0, 100.0, 0.5});
    EXPECT_FALSE(short_last.systems.back().justified);
    EXPECT_DOUBLE_EQ(short_last.widths.back(), 25.0);
}

TEST(SystemBreaks, AMeasureWiderThanTheTargetStandsAloneAtItsMinimum) {
    const auto plan = pack({measure(30, 20), measure(140, 120), measure(30, 20)}, PackingRules{true, true, false});
    EXPECT_THAT(plan.starts, ElementsAre(0, 1, 2));
    EXPECT_DOUBLE_EQ(plan.widths[1], 120.0);
    EXPECT_DOUBLE_EQ(plan.systems[1].fitted_width, 120.0);
}

TEST(SystemBreaks, WithoutBreaksMeasuresKeepTheirWidths) {
    const auto continuous = pack({measure(80, 70), measure(80, 70)}, PackingRules{false, false, true});
    EXPECT_THAT(continuous.starts, ElementsAre(0));
    EXPECT_THAT(continuous.widths, ElementsAre(80.0, 80.0));
    EXPECT_FALSE(continuous.systems[0].justified);
    const auto source_only = pack({measure(20, 10), measure(20, 10, true)}, PackingRules{false, true, true});
    EXPECT_THAT(source_only.starts, ElementsAre(0, 1));
    EXPECT_THAT(pack({}).systems, ::testing::SizeIs(1));
}

TEST(SystemBreaks, BoundaryRoomEndsASystemEarlier) {
    FixedMeasuresContext words;
    const std::vector<double> boundaries{0.0, 0.0, 0.0, 12.0, 0.0};
    BoundaryPackingContext context(words, boundaries);
    std::vector records{measure(35, 30), measure(35, 30), measure(35, 30), measure(35, 30)};
    const auto plan = pack_systems_with_targets_and_span_context(std::span(records), PackingRules{true, true, false},
                                                                 context, PackingTargets{100.0, 100.0, 0.3});
    ASSERT_TRUE(plan.has_value());
    // Three measures (90) fit 100 but not 100 less the 12 a system ending before measure 3 reserves.
    EXPECT_THAT(plan->starts, ElementsAre(0, 2));
    EXPECT_DOUBLE_EQ(plan->systems[0].target_width, 100.0);
}

TEST(FitSystemWidths, FixedMeasuresNeitherStretchNorShrink) {
    std::vector records{measure(30, 20), measure(30, 20)};
    for (auto& record : records) {
        record.fixed_width = true;
    }
    std::vector widths{30.0, 30.0};
    fit_system_widths(records, widths, 100.0);
    EXPECT_THAT(widths, ElementsAre(30.0, 30.0));
    fit_system_widths(records, widths, 50.0);
    EXPECT_THAT(widths, ElementsAre(30.0, 30.0));
    // Shrinking gives up room in proportion and never passes the minimum.
    std::vector free{measure(40, 20), measure(40, 30)};
    std::vector free_widths{40.0, 40.0};
    fit_system_widths(free, free_widths, 10.0);
    EXPECT_THAT(free_widths, ElementsAre(20.0, 30.0));
}

}  // namespace
}  // namespace stavel_layout::breaking
