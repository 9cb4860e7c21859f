// A multimeasure rest is one bar: the measures it counts after its first keep their time but take no room and draw
// no barline and no rest of their own, wherever the systems break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "stavel/layout/driver/layout_target.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout {
namespace {

using testing::leland;
using testing::note;
using testing::score_of;

const std::string kNotes = note("C5") + note("D5") + note("E5") + note("F5");
const std::string kWholeRest = testing::rest("whole", 16);

std::string rest_of(std::size_t count) {
    return testing::attributes("<measure-style><multiple-rest>" + std::to_string(count) +
                               "</multiple-rest></measure-style>") +
           kWholeRest;
}

/// `total` measures of notes, but for each rest (first measure, count) the rest and the whole rests it counts.
std::vector<std::string> bars_with_rests(std::size_t total, const std::map<std::size_t, std::size_t>& rests) {
    std::vector<std::string> bars(total, kNotes);
    for (const auto& [first, count] : rests) {
        bars[first] = rest_of(count);
        for (std::size_t m = first + 1; m < first + count && m < total; ++m) {
            bars[m] = kWholeRest;
        }
    }
    return bars;
}

LayoutScore laid_out(const std::vector<std::string>& bars, style::SystemMode mode = style::SystemMode::paged()) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(bars), style, leland(), style.horizontal, {std::nullopt, mode});
    EXPECT_TRUE(layout) << layout.error().message();
    return layout ? std::move(*layout) : LayoutScore{};
}

LayoutScore laid_out_parts(const std::vector<std::vector<std::string>>& parts) {
    const style::LayoutStyle style;
    auto layout = LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        score_of(parts), style, leland(), style.horizontal, {std::nullopt, style::SystemMode::paged()});
    EXPECT_TRUE(layout) << layout.error().message();
    return layout ? std::move(*layout) : LayoutScore{};
}

std::vector<const scene::PlacedObject*> objects_of(const LayoutScore& layout, collision::ObjectClass kind) {
    std::vector<const scene::PlacedObject*> found;
    for (const scene::PlacedObject& object : *layout.scene.objects) {
        if (object.object_class == kind) {
            found.push_back(&object);
        }
    }
    return found;
}

/// The centres of the staff's barlines, left to right.
std::vector<double> barline_xs(const LayoutScore& layout) {
    std::vector<double> xs;
    for (const scene::PlacedObject* barline : objects_of(layout, collision::ObjectClass::Barline)) {
        const auto& box = barline->shapes.shape.bounds();
        xs.push_back((box.min_x + box.max_x) / 2.0);
    }
    std::ranges::sort(xs);
    return xs;
}

double end_of(const LayoutMeasure& measure) {
    return measure.x + measure.width;
}

TEST(MultimeasureRest, IsOneBarHoldingTheRestAndItsNumber) {
    const LayoutScore layout = laid_out(bars_with_rests(6, {{1, 4}}));
    ASSERT_EQ(layout.measures.size(), 6u);
    EXPECT_GT(layout.measures[1].width, 0.0);
    for (std::size_t m = 2; m <= 4; ++m) {
        EXPECT_EQ(layout.measures[m].width, 0.0) << m;
        EXPECT_DOUBLE_EQ(layout.measures[m].x, end_of(layout.measures[1])) << m;
    }
    // Their time is kept for playback.
    EXPECT_DOUBLE_EQ(layout.measures[4].qstamp_end - layout.measures[1].qstamp_start, 16.0);

    const std::vector<double> xs = barline_xs(layout);
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_NEAR(xs[0], end_of(layout.measures[0]), 0.5);
    EXPECT_NEAR(xs[1], end_of(layout.measures[4]), 0.5);
    EXPECT_NEAR(xs[2], end_of(layout.measures[5]), 0.5);

    // One rest is drawn, the bar with the count above it, inside the rest's bar.
    const auto rests = objects_of(layout, collision::ObjectClass::Rest);
    ASSERT_EQ(rests.size(), 1u);
    const auto& ink = rests.front()->shapes.shape.bounds();
    EXPECT_GT(ink.min_x, layout.measures[1].x);
    EXPECT_LT(ink.max_x, end_of(layout.measures[1]));
    EXPECT_GT(ink.max_y - ink.min_y, 2.0) << "the number stands above the bar";
}

TEST(MultimeasureRest, NumberStandsAboveTheStaff) {
    const LayoutScore layout = laid_out(bars_with_rests(4, {{1, 12}}));
    const auto barlines = objects_of(layout, collision::ObjectClass::Barline);
    ASSERT_FALSE(barlines.empty());
    const double staff_top = barlines.front()->shapes.shape.bounds().min_y;
    const auto rests = objects_of(layout, collision::ObjectClass::Rest);
    ASSERT_EQ(rests.size(), 1u);
    // The bar stands on the middle line and reaches at most a space above it; the digits stand over the top line.
    EXPECT_LT(rests.front()->shapes.shape.bounds().min_y, staff_top - 1.0);
}

/// The counts of the drawn multimeasure rests, left to right.
std::vector<std::uint32_t> rest_counts(const LayoutScore& layout) {
    std::vector<std::pair<double, std::uint32_t>> found;
    for (const placed::PlacedElement& element : *layout.scene.placed_elements) {
        if (const auto* rest = std::get_if<placed::kind::MultiMeasureRest>(&element.kind)) {
            found.emplace_back(element.x, rest->count);
        }
    }
    std::ranges::sort(found);
    std::vector<std::uint32_t> counts;
    for (const auto& [x, count] : found) {
        counts.push_back(count);
    }
    return counts;
}

// A change of clef, key or time inside the measures a rest counts ends the rest: the change opens a bar of its own,
// where the measures left over rest on, so it is shown where it happens instead of vanishing under the rest.
TEST(MultimeasureRest, EndsWhereClefKeyOrTimeChanges) {
    struct Case {
        std::string change;
        std::size_t at;  ///< the measure that changes, inside a rest of six from measure 1
        std::vector<std::uint32_t> counts;
    };
    const std::vector<Case> cases{
        {"<key><fifths>2</fifths></key>", 3, {2, 4}},
        {"<clef><sign>F</sign><line>4</line></clef>", 2, {1, 5}},
        {"<time><beats>3</beats><beat-type>4</beat-type></time>", 5, {4, 2}},
        {"<key><fifths>-1</fifths></key>", 6, {5}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> bars = bars_with_rests(8, {{1, 6}});
        bars[c.at] = testing::attributes(c.change) + bars[c.at];
        const LayoutScore layout = laid_out(bars);
        ASSERT_EQ(layout.measures.size(), 8u);
        EXPECT_EQ(rest_counts(layout), c.counts) << c.change;
        EXPECT_GT(layout.measures[c.at].width, 0.0) << c.change;
        for (std::size_t m = 2; m <= 6; ++m) {
            if (m != c.at) {
                EXPECT_EQ(layout.measures[m].width, 0.0) << c.change << " measure " << m;
            }
        }
    }
}

// A rest whose count runs past the last measure resumes after a change over the measures that are left, not over
// measures the piece does not have.
TEST(MultimeasureRest, ResumedAfterAChangeCountsOnlyTheMeasuresLeft) {
    std::vector<std::string> bars = bars_with_rests(6, {{1, 10}});
    bars[3] = testing::attributes("<key><fifths>2</fifths></key>") + bars[3];
    const LayoutScore layout = laid_out(bars);
    ASSERT_EQ(layout.measures.size(), 6u);
    EXPECT_EQ(rest_counts(layout), (std::vector<std::uint32_t>{2, 3}));
}

TEST(MultimeasureRest, OfOneMeasureIsAnOrdinaryBar) {
    const LayoutScore layout = laid_out(bars_with_rests(3, {{1, 1}}));
    ASSERT_EQ(layout.measures.size(), 3u);
    for (const LayoutMeasure& measure : layout.measures) {
        EXPECT_GT(measure.width, 0.0) << measure.index;
    }
    EXPECT_EQ(barline_xs(layout).size(), 3u);
    EXPECT_EQ(objects_of(layout, collision::ObjectClass::Rest).size(), 1u);
}

TEST(MultimeasureRest, AtTheEndOfThePieceEndsWithTheFinalBarline) {
    const LayoutScore layout = laid_out(bars_with_rests(5, {{2, 3}}));
    ASSERT_EQ(layout.measures.size(), 5u);
    EXPECT_EQ(layout.measures[3].width, 0.0);
    EXPECT_EQ(layout.measures[4].width, 0.0);
    const std::vector<double> xs = barline_xs(layout);
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_NEAR(xs.back(), end_of(layout.measures[2]), 0.5);
    ASSERT_FALSE(layout.systems.empty());
    EXPECT_DOUBLE_EQ(layout.systems.back().x_end, end_of(layout.measures[2]));
}

// A bar of a score is one bar for every part, so a rest's measures are joined only where every part rests too; where
// another part plays, each of them shows its own whole rest, and the measures every part rests through still make one.
TEST(MultimeasureRest, JoinsOnlyTheMeasuresEveryPartRests) {
    struct Case {
        std::string_view what;
        std::map<std::size_t, std::size_t> upper, lower;  ///< each part's rests: first measure, count
        std::vector<std::uint32_t> counts;                ///< the bars drawn, left to right
        std::vector<std::size_t> joined;                  ///< the measures drawn inside an earlier bar
        std::size_t rests;                                ///< rest symbols drawn, bars and whole rests
    };
    const std::vector<Case> cases{
        {"another part plays through the rest", {}, {{1, 2}}, {}, {}, 2},
        {"every part rests", {{1, 3}}, {{1, 3}}, {3, 3}, {2, 3}, 2},
        {"the rest outlasts the other part's", {{1, 4}}, {{1, 2}}, {2, 2}, {2}, 4},
        {"the other part starts resting later", {{1, 5}}, {{2, 4}}, {4, 4}, {3, 4, 5}, 3},
    };
    for (const Case& c : cases) {
        const LayoutScore layout = laid_out_parts({bars_with_rests(6, c.upper), bars_with_rests(6, c.lower)});
        ASSERT_EQ(layout.measures.size(), 6u) << c.what;
        EXPECT_EQ(rest_counts(layout), c.counts) << c.what;
        for (const LayoutMeasure& measure : layout.measures) {
            const bool joined = std::ranges::find(c.joined, measure.index) != c.joined.end();
            EXPECT_EQ(measure.width == 0.0, joined) << c.what << " measure " << measure.index;
        }
        EXPECT_EQ(objects_of(layout, collision::ObjectClass::Rest).size(), c.rests) << c.what;
    }
}

// Across many systems, and with a new system asked for inside a rest, no system starts inside one: the break the
// score asks for waits for the next bar.
TEST(MultimeasureRest, NoSystemStartsInsideTheRest) {
    std::map<std::size_t, std::size_t> rests;
    for (std::size_t first = 3; first + 3 < 60; first += 5) {
        rests.emplace(first, 3);
    }
    std::vector<std::string> bars = bars_with_rests(60, rests);
    bars[9] = "<print new-system=\"yes\"/>" + bars[9];
    for (const style::SystemMode mode : {style::SystemMode::paged(), style::SystemMode::paged_with_source_breaks()}) {
        const LayoutScore layout = laid_out(bars, mode);
        ASSERT_GT(layout.systems.size(), 2u);
        for (const LayoutSystem& system : layout.systems) {
            EXPECT_GT(layout.measures[system.first_measure].width, 0.0) << system.index;
        }
    }
    const LayoutScore honoured = laid_out(bars, style::SystemMode::paged_with_source_breaks());
    EXPECT_TRUE(std::ranges::any_of(honoured.systems, [](const LayoutSystem& s) { return s.first_measure == 11; }));
}

}  // namespace
}  // namespace stavel_layout
