/*
 * Follows the path from notes to phrases. Sounding notes are reduced to one melody line, rests in
 * that line become boundaries, and boundaries become phrases bounded by a minimum and maximum
 * length. The phrases then give an arch-shaped level over time. All positions are in quarters.
 */
#include <gtest/gtest.h>

#include "quova/performer/melody.h"
#include "quova/performer/phrase.h"

namespace quova_performer {
namespace {

using articulation::SoundNote;
using expression::PartExpression;

PartExpression part_of(std::vector<SoundNote> notes) {
    PartExpression part;
    part.notes = std::move(notes);
    return part;
}

TEST(Melody, TakesTheTopOfEachChordAndRespectsHeldUpperNotes) {
    // The chord is listed out of pitch order, so taking the first or last note would not give 67.
    const std::vector<PartExpression> single{part_of({{0, 1, 60}, {0, 1, 67}, {0, 1, 64}, {1, 1, 62}})};
    const auto one = melody::extract(single);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].pitch, 67);
    EXPECT_EQ(one[0].ioi, 1.0);
    EXPECT_EQ(one[1].ioi, 1.0);  // the last note's own duration

    // The upper part holds a whole note while the lower one moves in quarters.
    const std::vector<PartExpression> two{part_of({{0, 4, 72}, {4, 1, 74}}),
                                          part_of({{0, 1, 48}, {1, 1, 50}, {2, 1, 52}, {3, 1, 53}, {5, 1, 55}})};
    // The lower notes at 1, 2 and 3 start under the held 72 and are left out, so three notes
    // remain out of seven.
    const auto melody = melody::extract(two);
    ASSERT_EQ(melody.size(), 3u);
    EXPECT_EQ(melody[0].pitch, 72);
    EXPECT_EQ(melody[1].pitch, 74);
    EXPECT_EQ(melody[2].part, 1u);  // once the upper note ends, the lower part carries the melody
    EXPECT_EQ(melody[2].onset, 5.0);
}

TEST(Phrases, WithoutBoundariesTheFallbackLengthCuts) {
    // With no melody and no boundaries, 64 quarters are cut every 16. A piece of zero length gives
    // no phrases instead of an empty one.
    const auto split = phrase::detect_melody_phrases({}, {}, phrase::PhraseSettings{}, 4.0, 64.0);
    EXPECT_EQ(split.phrases, (std::vector<phrase::Phrase>{{0, 16}, {16, 32}, {32, 48}, {48, 64}}));
    EXPECT_TRUE(phrase::detect_melody_phrases({}, {}, phrase::PhraseSettings{}, 4.0, 0.0).phrases.empty());
}

TEST(Phrases, ARestEndsAPhraseButNotTooCloseToTheLastCut) {
    // Quarter notes, with a half-quarter rest after the note at 7 and after the note at 8.
    std::vector<SoundNote> notes;
    for (int q = 0; q < 16; ++q) {
        notes.push_back(
            {static_cast<double>(q), (q == 7 || q == 8) ? 0.5 : 1.0, static_cast<std::uint8_t>(60 + q % 3)});
    }
    const std::vector<PartExpression> parts{part_of(notes)};
    const auto melody = melody::extract(parts);
    // The notes at 7 and 8 each stop halfway to the next onset. A boundary sits where the
    // following note starts, at 8 and 9, not where the rest begins.
    const auto boundaries = phrase::melody_boundaries(melody, std::vector<std::vector<double>>(1), {});
    ASSERT_EQ(boundaries.size(), 2u);
    EXPECT_EQ(boundaries[0], (phrase::Boundary{8.0, 3}));
    EXPECT_EQ(boundaries[1], (phrase::Boundary{9.0, 3}));
    // The cut at 8 leaves 8 quarters on both sides. The one at 9 would come 1 quarter later, under
    // the minimum of 6, and is skipped.
    const auto cut = phrase::segment(boundaries, 2, 0.0, 16.0, 6.0, 32.0);
    EXPECT_EQ(cut, (std::vector<phrase::Phrase>{{0, 8}, {8, 16}}));
}

TEST(Phrases, LongStretchesAreHalvedUntilTheyFit) {
    std::vector<phrase::Phrase> out;
    // 40 is halved to 20 and then 10. That is still above the maximum of 8, but another halving
    // would give 5, below the minimum of 6, so the minimum wins.
    phrase::split_to_max({}, 0.0, 40.0, 6.0, 8.0, out);
    EXPECT_EQ(out, (std::vector<phrase::Phrase>{{0, 10}, {10, 20}, {20, 30}, {30, 40}}));
}

TEST(PhraseLevels, ArchIsCentredOnItsMean) {
    const phrase::PhraseLevels levels({{0, 10}}, {{0, 5}, {5, 10}});
    // The arch runs from 0 at the ends to 1 at the peak, with a mean of 2/3, so an end sits at
    // -2/3 and the peak at 1/3. Time 0 starts both the phrase and its sub-phrase, whose weights 1
    // and 0.5 add up to 1.5.
    EXPECT_NEAR(levels.deviation_at(0.0, 0.5, 0.4), -2.0 / 3.0 * 1.5, 1e-12);
    EXPECT_NEAR(phrase::PhraseIndex({{0, 10}}).level_at(4.0, 0.4), 1.0 / 3.0, 1e-12);
    // A phrase excludes its end, so 10.0 lies outside just as -1.0 does, and both give no
    // deviation.
    EXPECT_EQ(levels.deviation_at(10.0, 0.5, 0.4), 0.0);
    EXPECT_EQ(levels.deviation_at(-1.0, 0.5, 0.4), 0.0);
    // A peak of 0 counts as 0.05.
    EXPECT_NEAR(phrase::PhraseIndex({{0, 10}}).level_at(0.5, 0.0), 1.0 / 3.0, 1e-12);
}

}  // namespace
}  // namespace quova_performer
