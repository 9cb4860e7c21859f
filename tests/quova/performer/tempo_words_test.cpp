/*
 * Checks the way from words written in a score to a factor on the tempo. Classifying a text gives
 * a return to tempo, a gradual change with a target scale and a span in measures, a sudden change,
 * or nothing. Marks collect such words with fermatas and dash ends by position, and the marks of
 * several parts are merged into one set. A curve built from the marks then answers with the scale
 * at any position, where 1.0 is the unchanged tempo and smaller is slower.
 */
#include <gtest/gtest.h>

#include "quova/performer/tempo_words.h"

namespace quova_performer::tempo_words {
namespace {

TEST(TempoWordClassify, ReadsTheWordsAMusicianWrites) {
    // Modifiers act on the distance from 1.0: "poco" halves it, 1 - 0.22 / 2 = 0.89, and "molto"
    // multiplies it by 1.6, giving 0.648. "Poco a poco" must not be taken for "poco": it leaves
    // the scale alone and doubles the span from 2 to 4 measures. A return to tempo wins over a
    // "rit." in the same text.
    const std::vector<std::pair<std::string_view, std::optional<TempoWord>>> cases{
        {"", std::nullopt},
        {"dolce", std::nullopt},
        {"cresc.", std::nullopt},
        {"A TEMPO", ATempo{}},
        {"a tempo (poco rit.)", ATempo{}},
        {"Tempo I", ATempo{}},
        {"Rit.", Gradual{0.78, 2.0}},
        {"poco rit.", Gradual{0.89, 2.0}},
        {"molto rit.", Gradual{1.0 - 0.22 * 1.6, 2.0}},
        {"rit. poco a poco", Gradual{0.78, 4.0}},
        {"poco a poco accel.", Gradual{1.15, 4.0}},
        {"rall. e dim.", Gradual{0.78, 2.0}},
        {"ritenuto", Sudden{0.85}},
        {"riten.", Sudden{0.85}},
        {"ritmico", std::nullopt},
        {"Più mosso", Sudden{1.12}},
        {"meno mosso", Sudden{0.88}},
        {"accel.", Gradual{1.15, 2.0}},
        {"stringendo", Gradual{1.15, 2.0}},
        {"string.", Gradual{1.15, 2.0}},
        // A cue for the string section is not a tempo word.
        {"Strings", std::nullopt},
        {"smorzando", Gradual{0.78, 2.0}},
    };
    for (const auto& [text, expected] : cases) {
        const auto got = classify(text);
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(got.has_value(), expected.has_value()) << text;
        if (!got) {
            continue;
        }
        // The kinds must match first, because std::get on the other alternative would throw. A
        // return to tempo carries no numbers, so for it this check is the whole comparison.
        ASSERT_EQ(got->index(), expected->index()) << text;
        if (const auto* g = std::get_if<Gradual>(&*got)) {
            EXPECT_NEAR(g->scale, std::get<Gradual>(*expected).scale, 1e-12) << text;
            EXPECT_EQ(g->span_measures, std::get<Gradual>(*expected).span_measures) << text;
        } else if (const auto* s = std::get_if<Sudden>(&*got)) {
            EXPECT_NEAR(s->scale, std::get<Sudden>(*expected).scale, 1e-12) << text;
        }
    }
}

// Parts often repeat the same mark. If the Gradual at 8.0 were kept twice, its slowing would
// compound to 0.78 * 0.78. The Sudden at the same position is a different word and stays, after
// the Gradual. Fermatas at 4.0 and 4.0000001 count as one, and the result is sorted.
TEST(TempoMarksMerged, SameWordAtOnePositionCountsOnce) {
    TempoMarks a;
    a.words = {{8.0, Gradual{0.78, 2.0}}};
    a.fermatas = {4.0};
    TempoMarks b;
    b.words = {{8.0, Gradual{0.78, 2.0}}, {8.0, Sudden{0.85}}};
    b.fermatas = {4.0000001, 2.0};
    const std::vector<TempoMarks> parts{a, b};
    const TempoMarks merged = TempoMarks::merged(parts);
    ASSERT_EQ(merged.words.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Gradual>(merged.words[0].second));
    EXPECT_TRUE(std::holds_alternative<Sudden>(merged.words[1].second));
    EXPECT_EQ(merged.fermatas, (std::vector<double>{2.0, 4.0}));
}

// The next mark cuts the two-measure span short, yet the ramp still reaches its full 0.78 there.
// Halfway, at 8.5, the scale is 1 - 0.22 / 2 = 0.89, and from 9.0 the return to tempo restores
// 1.0.
TEST(TempoCurve, RitardandoRampsUntilTheNextMark) {
    TempoMarks marks;
    marks.words = {{8.0, Gradual{0.78, 2.0}}, {9.0, ATempo{}}};
    const TempoCurve curve(marks, 4.0);
    ASSERT_EQ(curve.ramps().size(), 1u);
    EXPECT_EQ(curve.ramps()[0], (Segment{8.0, 9.0, 1.0, 0.78}));
    EXPECT_NEAR(curve.scale_at(8.5), 0.89, 1e-12);
    EXPECT_EQ(curve.scale_at(9.5), 1.0);
    EXPECT_EQ(curve.scale_at(7.0), 1.0);
}

TEST(TempoCurve, DashesEndARitardandoAndFactorsCompound) {
    TempoMarks marks;
    marks.words = {{8.0, Gradual{0.78, 2.0}}};
    marks.dash_ends = {10.0};
    TempoCurve curve(marks, 4.0);
    ASSERT_EQ(curve.ramps().size(), 2u);
    EXPECT_EQ(curve.ramps()[0], (Segment{8.0, 10.0, 1.0, 0.78}));
    // After the dashes the reached tempo is held by a flat segment without an end, so positions
    // far beyond the last mark still find a scale.
    EXPECT_EQ(curve.ramps()[1], (Segment{10.0, kInfinity, 0.78, 0.78}));
    EXPECT_EQ(curve.scale_at(100.0), 0.78);

    TempoMarks twice;
    twice.words = {{0.0, Gradual{0.78, 2.0}}, {16.0, Gradual{0.78, 2.0}}};
    // The second ritardando starts from the tempo the first one left, so 0.78 * 0.78 = 0.6084 once
    // both are complete.
    EXPECT_NEAR(TempoCurve(twice, 4.0).scale_at(30.0), 0.6084, 1e-12);
}

TEST(TempoCurve, SlowsIntoAFermata) {
    TempoMarks marks;
    marks.fermatas = {4.0};
    const TempoCurve curve(marks, 4.0);
    EXPECT_TRUE(curve.ramps().empty());
    EXPECT_NEAR(curve.scale_at(3.5), 0.925, 1e-12);
    EXPECT_EQ(curve.scale_at(2.9), 1.0);
    // Slowing into a fermata is not listed among the ramps. Its start and end appear only as
    // breakpoints, so code that samples the curve has to visit those as well.
    EXPECT_EQ(curve.breakpoints(), (std::vector<double>{3.0, 4.0}));
}

}  // namespace
}  // namespace quova_performer::tempo_words
