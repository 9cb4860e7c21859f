// Hyphens and extenders between placed lyric syllables, and the shifts that keep verses apart.
#include "stavel/layout/lyrics/lyric_lines.h"

#include <gtest/gtest.h>

#include <cmath>

#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::lyrics {
namespace {

using testing::leland;

// Every object in these tests shares this key, which works because they are only prepared and
// never put into a scene together.
annotations::ObjectKey key() {
    return annotations::ObjectKey::synthetic({std::nullopt, 0, 0, 1, scene::SyntheticKind::Continuation});
}

// The metrics are worked out once from the font and shared by every test, so a test that needs
// other values changes a copy.
const LyricLineMetrics& line() {
    static const LyricLineMetrics metrics = standard_lyric_line_metrics(leland());
    return metrics;
}

std::vector<double> hyphen_centres(const PreparedTextObject& object) {
    std::vector<double> centres;
    for (const auto& primitive : *object.primitives) {
        const auto& run = *std::get<annotations::PreparedRunPrimitive>(primitive).run;
        // The width is the larger of the advance and the ink, with no ink counting as zero. The
        // centre found here is right only while the hyphens are placed by that same width.
        const double width =
            std::max(std::abs(run.shaped->advance_x),
                     run.shaped->ink ? run.shaped->ink->bounds().max_x - run.shaped->ink->bounds().min_x : 0);
        centres.push_back(run.origin.x + width / 2.0);
    }
    return centres;
}

TEST(LyricHyphens, GapsGetUpToTwoEvenlySpreadHyphensAndRecordWhatDidNotFit) {
    annotations::StyledText syllable;
    syllable.text = "Glo";
    struct Case {
        double gap;
        std::vector<double> centres;  ///< as fractions of the gap
        std::optional<std::uint64_t> requested;
    };
    // Each pair of gaps sits on either side of a threshold: 0.39 has no room for a hyphen and 0.4
    // has, 9.7 gets one and 9.8 two. At 22 the spacing asks for four but only two are placed, at
    // 10 + 22 / 3 and 10 + 44 / 3, and the four are recorded.
    const std::vector<Case> cases{
        {0.39, {}, {}},
        {0.4, {0.5}, {}},
        {9.7, {0.5}, {}},
        {9.8, {1.0 / 3, 2.0 / 3}, {}},
        {22.0, {1.0 / 3, 2.0 / 3}, 4},
    };
    for (const Case& c : cases) {
        const auto hyphens = prepare_lyric_hyphens(leland(), key(), {}, syllable, line(), 2.2, 8.0, 10.0, 10.0 + c.gap);
        // The result has two layers: the outer one says the input was valid, the inner one whether
        // there is anything to draw. A gap that is too small is a valid input with an empty
        // answer, not an error.
        ASSERT_TRUE(hyphens) << c.gap;
        if (c.centres.empty()) {
            EXPECT_FALSE(*hyphens) << c.gap;
            continue;
        }
        ASSERT_TRUE(*hyphens) << c.gap;
        const auto centres = hyphen_centres(**hyphens);
        ASSERT_EQ(centres.size(), c.centres.size()) << c.gap;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            EXPECT_NEAR(centres[i], 10.0 + c.centres[i] * c.gap, 1e-9) << c.gap;
        }
        EXPECT_EQ((*hyphens)->kind, annotations::TextObjectKind::LyricHyphen);
        // Checked with an assertion that stops the test, as the lines below read the overflow when
        // one is expected.
        ASSERT_EQ((*hyphens)->hyphen_overflow.has_value(), c.requested.has_value()) << c.gap;
        if (c.requested) {
            EXPECT_EQ((*hyphens)->hyphen_overflow->requested, *c.requested);
            EXPECT_EQ((*hyphens)->hyphen_overflow->placed, 2);
        }
    }
}

TEST(LyricHyphens, BadSpansAndMetricsAreErrors) {
    annotations::StyledText syllable;
    syllable.text = "a";
    // A span that starts where it ends, 5 to 5, is refused outright, unlike the short but real
    // gaps above, which give no hyphen and no error.
    EXPECT_EQ(prepare_lyric_hyphens(leland(), key(), {}, syllable, line(), 2.2, 0, 5, 5).error(),
              TextSceneError::InvalidSpan);
    EXPECT_EQ(prepare_lyric_hyphens(leland(), key(), {}, syllable, line(), 2.2, NAN, 0, 5).error(),
              TextSceneError::InvalidGeometry);
    // The extender does not draw hyphens, yet a hyphen spacing of zero is still an error for it:
    // the metrics have to be valid as a whole.
    LyricLineMetrics broken = line();
    broken.hyphen_spacing = 0.0;
    EXPECT_EQ(prepare_lyric_extender(key(), {}, {}, broken, 0, 0, 5).error(), TextSceneError::InvalidLyricMetrics);
    EXPECT_EQ(prepare_lyric_hyphens(leland(), key(), {}, syllable, line(), 0.0, 0, 0, 5).error(),
              TextSceneError::InvalidRun);
}

TEST(LyricExtender, TheLineIsInsetFromBothEndsBelowTheBaseline) {
    // The insets take 0.55 together, so a span of 0.55 leaves no line and a span of 1.0 leaves
    // 0.45. The line lies 0.2 below the baseline at 8.
    EXPECT_FALSE(*prepare_lyric_extender(key(), {}, {}, line(), 8.0, 0.0, 0.55));
    const auto extender = prepare_lyric_extender(key(), {}, {}, line(), 8.0, 0.0, 1.0);
    ASSERT_TRUE(extender && *extender);
    const auto& segment = std::get<annotations::PreparedTextLine>((**extender).primitives->at(0)).segment;
    EXPECT_NEAR(segment.to.x - segment.from.x, 0.45, 1e-12);
    EXPECT_DOUBLE_EQ(segment.from.y, 8.2);
    EXPECT_DOUBLE_EQ(segment.thickness, line().extender_thickness);
    EXPECT_NEAR((**extender).shape->bounds().max_y - (**extender).shape->bounds().min_y, line().extender_thickness,
                1e-12);
}

TEST(LyricVerseBlocks, LaterVersesDropToClearTheVerseAboveAndNeverRise) {
    // Verse 2 sits too close under verse 1; verse 3 already lies far lower and keeps verse 2's shift.
    const std::vector<LyricVerseSpan> spans{
        {"1", 0, 10.0, 1.5, 0.5, 0}, {"1", 0, 10.0, 1.5, 0.6, 0}, {"2", 0, 11.0, 1.5, 0.5, 0},
        {"3", 0, 30.0, 1.5, 0.5, 0}, {"1", 1, 10.0, 1.5, 0.5, 0},
    };
    const auto shifts = lyric_verse_block_shifts(spans);
    // The deepest line of verse 1 counts, 0.6 rather than 0.5. Its bottom at 10.6, a gap of 0.25
    // and the 1.5 that verse 2 reaches above its baseline ask for 12.35, so verse 2 moves by 1.35
    // from 11. The last span has no verse above it in its own group and stays.
    const double second = 10.0 + 0.6 + 0.25 + 1.5 - 11.0;
    EXPECT_EQ(shifts, (std::vector<double>{0.0, 0.0, second, second, 0.0}));
}

TEST(LyricVerseBlocks, ANonFiniteLineIsSkipped) {
    const std::vector<LyricVerseSpan> spans{
        {"1", 0, 10.0, 1.0, 1.0, 0}, {"2", 0, NAN, 1.0, 1.0, 0}, {"3", 0, 10.0, 1.0, 1.0, 0}};
    // The skipped verse keeps a shift of zero and does not count as the verse above, so verse 3 is
    // measured from verse 1: 10 + 1 + 0.25 + 1 - 10 = 2.25. Letting the NaN through would spoil
    // every shift after it.
    const auto shifts = lyric_verse_block_shifts(spans);
    EXPECT_EQ(shifts[1], 0.0);
    EXPECT_DOUBLE_EQ(shifts[2], 2.25);
}

}  // namespace
}  // namespace stavel_layout::lyrics
