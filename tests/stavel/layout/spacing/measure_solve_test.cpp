/*
 * Checks how the columns of a measure are spaced, from building its constraint graph to solving it
 * at its natural or a requested width. The solver cases send the ticks of measure_of through
 * build_measure_graph and hand the result to solve_prepared_measure_x, so a change in either stage
 * can show here. Their numbers rest on a lead of 1.0, a trail of 1.2 and the default style, which
 * gives a quarter 3.5 of space. The spring, anchor and pair rule helpers are called directly, and
 * the last case covers what the graph builder refuses.
 */
#include "stavel/layout/spacing/measure_solve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "stavel/layout/spacing/measure_graph.h"
#include "stavel/layout/spacing/pair_rules.h"

namespace stavel_layout::spacing {
namespace {

/// A measure of ticks at the given times and durations, without ink, prepared through the graph builder.
PreparedMeasureX measure_of(const std::vector<std::pair<Ratio, Ratio>>& ticks, double minimum_width = 0.0,
                            const style::LayoutStyle& style = {}) {
    PreparedMeasureX prepared;
    std::vector<PreparedSharedSegment> segments;
    for (std::size_t j = 0; j < ticks.size(); ++j) {
        prepared.ticks.push_back(ticks[j].first);
        // The index j keeps the segment ids distinct, because the graph builder refuses a measure
        // that repeats one.
        segments.push_back(PreparedSharedSegment{{0, j}, ticks[j].second, ticks[j].second, 0.0});
    }
    // There must be one width per tick, and zeros leave the gaps to the durations alone.
    prepared.tick_widths.assign(ticks.size(), 0.0);
    prepared.tick_ink_widths.assign(ticks.size(), 0.0);
    MeasureGraphInput input{
        PreparedHorizontalMeasure{shape::share(std::move(segments)), 0, 1.0, 1.2, minimum_width, 0.0},
        {},
        {},
        prepared.ticks,
        Ratio(1, 1)};
    auto graph = build_measure_graph(std::move(input), style);
    EXPECT_TRUE(graph.has_value());
    prepared.measures = shape::share(std::vector{graph->graph});
    prepared.diagnostics = shape::share(graph->diagnostics);
    // The solver is given no style, so the four spring values travel with the prepared measure and
    // must come from the same style as the graph.
    prepared.spacing = {style.quarter_space, style.duration_stretch_base, style.horizontal_squeeze_limit,
                        style.horizontal_stretch_limit};
    return prepared;
}

const Ratio kQuarter(1, 4);
const Ratio kHalf(1, 2);

TEST(MeasureSolve, LongerNotesTakeMoreRoomByTheStretchBase) {
    // A half is two quarters, so its gap is 3.5 * 1.5 = 5.25, while a quarter keeps 3.5. The three
    // gaps add up to 12.25 and the natural width to 14.45.
    const auto solved =
        solve_prepared_measure_x(measure_of({{Ratio(0, 1), kHalf}, {kHalf, kQuarter}, {Ratio(3, 4), kQuarter}}));
    ASSERT_TRUE(solved.has_value());
    ASSERT_EQ(solved->segments.size(), 3u);
    EXPECT_DOUBLE_EQ(solved->segments[0].width, 3.5 * 1.5);
    EXPECT_DOUBLE_EQ(solved->segments[1].width, 3.5);
    EXPECT_DOUBLE_EQ(solved->first_column_x, 1.0);
    EXPECT_DOUBLE_EQ(solved->width, 1.0 + 3.5 * 1.5 + 3.5 + 3.5 + 1.2);
    // Only the gaps are squeezed or stretched, never the lead and the trail: 0.75 * 12.25 + 2.2 =
    // 11.3875 at the least, and 1.5 * 12.25 + 2.2 = 20.575 when stretched.
    EXPECT_DOUBLE_EQ(solved->minimum_width, 1.0 + 0.75 * (3.5 * 1.5 + 7.0) + 1.2);
    EXPECT_DOUBLE_EQ(solved->stretched_width, 1.0 + 1.5 * (3.5 * 1.5 + 7.0) + 1.2);
    // A dotted quarter: the stretch base to the power of log2 of its length in quarters.
    const auto dotted = solve_prepared_measure_x(measure_of({{Ratio(0, 1), Ratio(3, 8)}}));
    // 3/8 is 1.5 quarters and log2(1.5) is about 0.585, which gives 3.5 * 1.268, or about 4.44.
    EXPECT_DOUBLE_EQ(dotted->segments[0].width, 3.5 * std::pow(1.5, std::log2(1.5)));
}

TEST(MeasureSolve, RequestsStretchThroughSpringsAndSqueezeToTheMinimum) {
    const auto prepared = measure_of({{Ratio(0, 1), kHalf}, {kHalf, kQuarter}, {Ratio(3, 4), kQuarter}});
    const double natural = solve_prepared_measure_x(prepared)->width;
    const auto wider = solve_prepared_measure_x(prepared, MeasureWidthRequest{0, natural + 6.0});
    ASSERT_TRUE(wider.has_value());
    EXPECT_DOUBLE_EQ(wider->width, natural + 6.0);
    // Equal force: each gap grows in proportion to its duration width.
    const double force = (natural + 6.0 - 2.2) / (3.5 * 1.5 + 7.0);
    EXPECT_NEAR(wider->segments[0].width, force * 3.5 * 1.5, 1e-12);
    EXPECT_NEAR(wider->segments[2].width, force * 3.5, 1e-12);
    EXPECT_NEAR(wider->content_end_x + 1.2, wider->width, 1e-12);

    // 13.45 still lies above the minimum of 11.3875, so the gaps give way and nothing is reported.
    const auto narrower = solve_prepared_measure_x(prepared, MeasureWidthRequest{0, natural - 1.0});
    EXPECT_NEAR(narrower->content_end_x + 1.2, natural - 1.0, 1e-12);
    EXPECT_EQ(narrower->diagnostics->size(), 0u);

    // A request below the minimum is not an error: the width is raised to 11.3875 and a single
    // finding records it.
    const auto floor = solve_prepared_measure_x(prepared, MeasureWidthRequest{0, 1.0});
    EXPECT_DOUBLE_EQ(floor->width, floor->minimum_width);
    ASSERT_EQ(floor->diagnostics->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<horizontal_finding::WidthOverrideRaised>(floor->diagnostics->front()));
    // Negative, infinite and NaN widths are refused outright, unlike a width that is merely too
    // small.
    for (const double bad : {-1.0, double(INFINITY), double(NAN)}) {
        EXPECT_EQ(solve_prepared_measure_x(prepared, MeasureWidthRequest{0, bad}).error(),
                  HorizontalError::InvalidMeasureGeometry);
    }
}

TEST(MeasureSolve, EmptyMeasureTakesItsLeadingTrailingAndMinimum) {
    // Lead and trail alone come to 2.2, so the minimum width of 8.0 decides.
    const auto solved = solve_prepared_measure_x(measure_of({}, 8.0));
    ASSERT_TRUE(solved.has_value());
    EXPECT_TRUE(solved->segments.empty());
    EXPECT_DOUBLE_EQ(solved->width, 8.0);
    EXPECT_DOUBLE_EQ(solved->first_column_x, 1.0);
    // Even without ticks the graph keeps two constraints.
    EXPECT_EQ(measure_of({}).measures->front().constraints->size(), 2u);
}

TEST(StretchSprings, FindsTheForceThatAbsorbsTheExtra) {
    // A result exists only for a positive, finite amount that some spring can take up: zero, NaN
    // and a spring whose second value is 0.0 each give nullopt.
    EXPECT_EQ(stretch_springs(std::vector{Spring{1.0, 2.0}}, 0.0), std::nullopt);
    EXPECT_EQ(stretch_springs(std::vector{Spring{1.0, 2.0}}, double(NAN)), std::nullopt);
    EXPECT_EQ(stretch_springs(std::vector{Spring{1.0, 0.0}}, 1.0), std::nullopt);
    // The spring reaches its second value times the force, less its first value beyond rest: 2.0 *
    // 2.0 - 1.0 = 3.0. It starts to give at 1.0 / 2.0 = 0.5.
    EXPECT_DOUBLE_EQ(*stretch_springs(std::vector{Spring{1.0, 2.0}}, 3.0), 2.0);
    // A long spring with a high threshold stays out until the force reaches it.
    const std::vector springs{Spring{1.0, 1.0}, Spring{10.0, 1.0}};
    // At force 3.0 the first spring alone yields 3.0 - 1.0 = 2.0, since the second needs a force
    // of 10.0.
    EXPECT_DOUBLE_EQ(*stretch_springs(springs, 2.0), 3.0);
    // The first spring takes 9.0 on the way to force 10.0. The remaining 3.0 is split between
    // both, which adds 1.5.
    EXPECT_DOUBLE_EQ(*stretch_springs(springs, 12.0), 11.5);
}

TEST(TickToRelative, InterpolatesBetweenAnchorsAndClampsOutside) {
    // Two anchors at one half make a jump. Times before it aim at 5.0 and times after it start
    // from 6.0, so a quarter lands at 3.0 and three quarters at 7.5.
    const std::vector<TimeAnchor> anchors{{Ratio(0, 1), 1.0}, {kHalf, 5.0}, {kHalf, 6.0}, {Ratio(1, 1), 9.0}};
    EXPECT_DOUBLE_EQ(tick_to_relative(anchors, Ratio(-1, 4)), 1.0);
    EXPECT_DOUBLE_EQ(tick_to_relative(anchors, kQuarter), 3.0);
    EXPECT_DOUBLE_EQ(tick_to_relative(anchors, Ratio(3, 4)), 7.5);
    EXPECT_DOUBLE_EQ(tick_to_relative(anchors, Ratio(2, 1)), 9.0);
}

TEST(BuildAnchors, AddsTheMeasureStartAndEnd) {
    MeasureX measure;
    // The only segment starts at a quarter, so the anchors at time 0 and at the measure's end have
    // to be added around it.
    measure.segments = {Segment{kQuarter, 4.0, 3.0, 0.0, 0.0}};
    measure.content_end_x = 12.0;
    const auto anchors = build_anchors(measure, Ratio(1, 1));
    ASSERT_EQ(anchors.size(), 3u);
    EXPECT_EQ(anchors[0], TimeAnchor(Ratio(0, 1), 0.0));
    EXPECT_EQ(anchors[2], TimeAnchor(Ratio(1, 1), 12.0));
}

TEST(PairRules, FollowTheClassTable) {
    const style::LayoutStyle style;
    // Rules are looked up by ordered pair: notehead before dot and dot before notehead share a
    // clearance but carry different names.
    const auto rules = engraving_horizontal_pair_rules(style);
    EXPECT_EQ(rules.rules.size(), 400u);
    struct Case {
        ObjectClass left, right;
        double clearance;
        std::string_view name;
    };
    using C = ObjectClass;
    // Expected clearances are mostly written as style fields, so a new default does not break
    // them. The tremolo row shows that a pair can end at the fallback rule, which has the plain
    // segment padding.
    for (const Case& c : std::vector<Case>{
             {C::Notehead, C::Dot, style.notehead_dot, "horizontal-notehead-dot"},
             {C::Dot, C::Notehead, style.notehead_dot, "horizontal-dot-notehead"},
             {C::Stem, C::Dot, style.segment_padding / 4, "horizontal-stem-dot"},
             {C::Beam, C::Tie, style.beam_obstacle, "horizontal-beam-tie"},
             {C::Slur, C::Tie, style.tie_obstacle, "horizontal-slur-tie"},
             {C::LedgerLine, C::Notehead, style.notehead_notehead, "horizontal-ledger-line-notehead"},
             {C::Stem, C::Notehead, style.notehead_notehead, "horizontal-stem-notehead"},
             {C::LedgerLine, C::LedgerLine, style.ledger_ledger, "horizontal-ledger-line-ledger-line"},
             {C::Accidental, C::Notehead, style.accidental_notehead, "horizontal-accidental-notehead"},
             {C::Stem, C::Accidental, style.notehead_notehead, "horizontal-stem-accidental"},
             {C::Accidental, C::LedgerLine, style.accidental_ledger, "horizontal-accidental-ledger-line"},
             {C::Arpeggio, C::Barline, 0.0, "horizontal-arpeggio-barline"},
             {C::Arpeggio, C::Notehead, 0.5, "horizontal-arpeggio-notehead"},
             {C::Lyric, C::Notehead, style.segment_padding / 2, "horizontal-lyric-notehead"},
             {C::Tremolo, C::Notehead, style.segment_padding, "unreachable-horizontal-fallback"},
         }) {
        const auto& rule = find_pair_rule(rules, c.left, c.right);
        EXPECT_DOUBLE_EQ(rule.clearance, c.clearance) << c.name;
        EXPECT_EQ(*rule.name, c.name);
    }
    // The rule for tied noteheads is held apart from the list and is not found through a class
    // lookup here.
    EXPECT_DOUBLE_EQ(rules.tied_noteheads.clearance, style.segment_padding);
}

TEST(MeasureGraph, RefusesBrokenSpringStylesAndGeometry) {
    // Each pair breaks one limit and keeps squeeze below stretch, so the refusal comes from the
    // natural width of 1.0 not lying between them.
    for (const auto& [squeeze, stretch] : std::vector<std::pair<double, double>>{{1.2, 1.5}, {0.75, 0.9}}) {
        style::LayoutStyle style;
        style.horizontal_squeeze_limit = squeeze;
        style.horizontal_stretch_limit = stretch;
        MeasureGraphInput input{
            PreparedHorizontalMeasure{shape::share(std::vector<PreparedSharedSegment>{})}, {}, {}, {}, Ratio(1, 1)};
        EXPECT_EQ(build_measure_graph(input, style).error(), HorizontalError::InvalidSpringStyle);
    }
    // Both segments carry the id {0, 1}, which is enough for a refusal although their durations
    // are valid.
    const std::vector<PreparedSharedSegment> repeated{{{0, 1}, kQuarter, kQuarter, 0.0},
                                                      {{0, 1}, kQuarter, kQuarter, 0.0}};
    MeasureGraphInput input{PreparedHorizontalMeasure{shape::share(repeated)}, {}, {}, {}, Ratio(1, 1)};
    EXPECT_EQ(build_measure_graph(input, {}).error(), HorizontalError::DuplicateSegment);
    // The repeated ids are still there, so this also fixes the order of the checks: geometry is
    // judged before duplicates.
    input.measure.leading = -1.0;
    EXPECT_EQ(build_measure_graph(input, {}).error(), HorizontalError::InvalidMeasureGeometry);
}

}  // namespace
}  // namespace stavel_layout::spacing
