/*
 * Checks the spacing requirements that are added to a measure after its graph has been built:
 * ties, words that cross into another measure, and words near a barline. Each case starts from the
 * same four quarter columns, changes the prepared measure in place, and then reads the constraints
 * back by their source or solves the measure. The cases also cover what must outlive a change,
 * such as an earlier copy of the measure or a second preparation of it.
 */
#include "stavel/layout/spacing/pass_requirements.h"

#include <gtest/gtest.h>

#include "stavel/layout/spacing/measure_graph.h"
#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::spacing {
namespace {

/// Four quarter columns without ink.
PreparedMeasureX four_quarters() {
    // Columns fall at 0, 1/4, 1/2 and 3/4. With the default style and no minimum width, each gap
    // would come out at 3.5 without further requirements.
    PreparedMeasureX prepared;
    std::vector<PreparedSharedSegment> segments;
    for (std::size_t j = 0; j < 4; ++j) {
        prepared.ticks.push_back(Ratio(static_cast<std::int64_t>(j), 4));
        segments.push_back(PreparedSharedSegment{{0, j}, Ratio(1, 4), Ratio(1, 4), 0.0});
    }
    prepared.tick_widths.assign(4, 0.0);
    prepared.tick_ink_widths.assign(4, 0.0);
    auto graph =
        build_measure_graph({PreparedHorizontalMeasure{shape::share(std::move(segments)), 0, 1.0, 1.2, 0.0, 0.0},
                             {},
                             {},
                             prepared.ticks,
                             Ratio(1, 1)},
                            {});
    prepared.measures = shape::share(std::vector{graph->graph});
    prepared.diagnostics = shape::share(graph->diagnostics);
    return prepared;
}

// Only the event index varies, so two sources are equal exactly when their event numbers are.
SourceId source(std::uint32_t event) {
    return SourceId{0, 0, event, 0, stavel_model::identity::SourceComponent{}, 0};
}

// Returns copies of the matching constraints of the first measure, in graph order. They do not
// follow later changes, so a caller has to ask again after each one.
template <typename Kind>
std::vector<HorizontalConstraint> of_kind(const PreparedMeasureX& prepared) {
    std::vector<HorizontalConstraint> found;
    for (const auto& constraint : *prepared.measures->front().constraints) {
        if (std::holds_alternative<Kind>(constraint.source)) {
            found.push_back(constraint);
        }
    }
    return found;
}

TEST(PassRequirements, ATieWidensTheGapBetweenItsColumns) {
    auto prepared = four_quarters();
    // Taken before the change, so that a write into a list held by both objects would show up at
    // the end.
    const auto copy = prepared;
    add_tie_spacing_requirement(prepared, {Ratio(1, 4), Ratio(1, 2), 9.0, {source(1)}, {source(1)}, {source(2)}});
    // An end in another measure is no column here.
    add_tie_spacing_requirement(prepared, {Ratio(3, 4), Ratio(5, 4), 9.0, {source(3)}, {source(3)}, {source(4)}});
    ASSERT_EQ(of_kind<constraint_source::TieSpacing>(prepared).size(), 1u);
    // The gap from 1/4 to 1/2 is the segment at index 1, and the tie raises it from 3.5 to 9.0.
    EXPECT_DOUBLE_EQ(solve_prepared_measure_x(prepared)->segments[1].width, 9.0);
    // The copy taken before shares nothing that changed.
    EXPECT_TRUE(of_kind<constraint_source::TieSpacing>(copy).empty());
}

TEST(PassRequirements, ACrossWordRequirementIsReplacedOrRemoved) {
    auto prepared = four_quarters();
    set_cross_word_requirement(prepared, source(5), Ratio(1, 2), false, true, 4.0);
    // The same source sets its requirement again, so the 4.0 must give way to the 20.0 instead of
    // standing beside it.
    set_cross_word_requirement(prepared, source(5), Ratio(1, 2), false, true, 20.0);
    auto words = of_kind<constraint_source::CrossWord>(prepared);
    ASSERT_EQ(words.size(), 1u);
    // The column at 1/2 has tick index 2 and graph index 3. The requirement runs from there to 5,
    // past the last column.
    EXPECT_EQ(words[0].from, 3u);
    EXPECT_EQ(words[0].to, 5u);
    EXPECT_EQ(words[0].distance, 20.0);
    // No column starts at 1/3, so the requirement moves behind the columns, between 5 and 6, and
    // still replaces the earlier one.
    set_cross_word_requirement(prepared, source(5), Ratio(1, 3), false, true, 2.0);
    words = of_kind<constraint_source::CrossWord>(prepared);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].from, 5u);
    EXPECT_EQ(words[0].to, 6u);
    // With the second flag false, the requirement of this source is taken out.
    set_cross_word_requirement(prepared, source(5), Ratio(1, 2), false, false, 0.0);
    EXPECT_TRUE(of_kind<constraint_source::CrossWord>(prepared).empty());
}

TEST(PassRequirements, WordDistancesFollowTheStaffSizeAndSurviveARepreparation) {
    auto prepared = four_quarters();
    add_word_barline_requirement(prepared, {Ratio(3, 4), 0.0, -3.0, 1.0, 1.0, source(0)});
    // The word is recorded beside the graph as well as in it, which lets its distance be worked
    // out again later.
    ASSERT_EQ(prepared.word_constraints.size(), 1u);
    EXPECT_EQ(of_kind<constraint_source::WordBarline>(prepared).front().to, 6u);

    stavel_model::score::Score score;
    score.parts.resize(1);
    score.parts[0].measures.resize(1);
    // source(0) names event 0 of the first measure and part, so the score needs this one event to
    // match the word.
    score.parts[0].measures[0].events.push_back(stavel_model::score::Event{});
    const auto profiles = prepare::StaffProfiles::build(score);
    // The scale is put into the cache by hand. A deviation of 1e-13 from 1.0 counts as no change,
    // while 2.0 below makes the refresh report one and rewrite the distance.
    StaffScaleCache cache{{{0, 0, 0}, 1.0 + 1e-13}};
    EXPECT_FALSE(refresh_word_continuation_scale(prepared, score, profiles, 0, {}, cache));
    cache = {{{0, 0, 0}, 2.0}};
    EXPECT_TRUE(refresh_word_continuation_scale(prepared, score, profiles, 0, {}, cache));
    EXPECT_EQ(of_kind<constraint_source::WordBarline>(prepared).front().distance, 0.0);

    // A fresh preparation has none of the added constraints. Both kinds must be carried over,
    // along with the word record that a later refresh would need.
    auto again = four_quarters();
    add_tie_spacing_requirement(prepared, {Ratio(0, 1), Ratio(1, 4), 5.0, {source(1)}, {source(1)}, {source(2)}});
    preserve_injected_constraints(prepared, again);
    EXPECT_EQ(of_kind<constraint_source::TieSpacing>(again).size(), 1u);
    EXPECT_EQ(of_kind<constraint_source::WordBarline>(again).size(), 1u);
    EXPECT_EQ(again.word_constraints.size(), 1u);
}

}  // namespace
}  // namespace stavel_layout::spacing
