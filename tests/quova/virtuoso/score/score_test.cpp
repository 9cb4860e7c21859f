/*
 * Checks how Score::parse turns MusicXML into playable notes, and how it merges, numbers, sorts
 * and marks them. Small helpers build single note elements as text, one_measure wraps them in a
 * complete document, and parsed hands that to the parser and unwraps the result. Durations are in
 * divisions, two to a quarter, so the notes and rests of one voice add up to eight. The last test
 * reads real scores from a folder instead and is skipped where that folder is absent.
 */
#include "quova/virtuoso/score/score.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quova_virtuoso::score {
namespace {

// A one-part, one-measure 4/4 score (divisions 2) of the given notes.
std::string one_measure(const std::string& notes) {
    return "<score-partwise><part id=\"P1\"><measure><attributes><divisions>2</divisions><time><beats>4</beats>"
           "<beat-type>4</beat-type></time></attributes>" +
           notes + "</measure></part></score-partwise>";
}

// Octave 4 makes C 60, D 62 and E 64 as MIDI pitches, the numbers the tests compare with. The
// extra text goes after the voice, where notations belong.
std::string n(const std::string& step, int duration, const std::string& extra = "", int voice = 1) {
    return "<note><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
           "</duration><voice>" + std::to_string(voice) + "</voice>" + extra + "</note>";
}
// The chord element makes this note share the onset of the note before it, so it takes no further
// time in the measure.
std::string chord(const std::string& step, int duration, const std::string& extra = "", int voice = 1) {
    return "<note><chord/><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>" +
           std::to_string(duration) + "</duration><voice>" + std::to_string(voice) + "</voice>" + extra + "</note>";
}
// A grace note has no duration element and takes no time from the measure. It sits in octave 5, so
// a grace C has pitch 72 and can't be confused with the main C at 60.
std::string grace(const std::string& step, bool in_chord = false) {
    return std::string("<note>") + (in_chord ? "<chord/>" : "") + "<grace/><pitch><step>" + step +
           "</step><octave>5</octave></pitch><voice>1</voice></note>";
}
std::string rest(int duration, const std::string& extra = "") {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration><voice>1</voice>" + extra + "</note>";
}
// Moves the cursor back half a measure. Two in a row rewind all eight divisions, so that a second
// voice starts at the measure's beginning.
const std::string backup4 = "<backup><duration>4</duration></backup>";

// A failed parse is recorded without ending the test, and the caller gets an empty score. A size
// ASSERT in the caller then stops the test before any note is indexed. The error is only read on
// failure, because the streamed message isn't evaluated when the expectation holds.
Score parsed(const std::string& text) {
    auto score = Score::parse(text);
    EXPECT_TRUE(score.has_value()) << score.error().message();
    return score.value_or(Score{});
}

TEST(PlayableNotes, ScoreWithoutPlayableNotesFails) {
    const auto score = Score::parse(one_measure(rest(8)));
    // This has to be fatal, since error() may only be read when there is no value.
    ASSERT_FALSE(score.has_value());
    EXPECT_EQ(score.error().message(), "unsupported MusicXML: the score has no playable note");
}

TEST(PlayableNotes, TiesMergeOntoTheFirstNote) {
    const auto tie_start = "<notations><tied type=\"start\"/></notations>";
    const auto tie_both = "<notations><tied type=\"stop\"/><tied type=\"start\"/></notations>";
    const auto tie_stop = "<notations><tied type=\"stop\"/></notations>";
    const auto score =
        parsed(one_measure(n("C", 2, tie_start) + n("C", 2, tie_both) + n("C", 2, tie_stop) + n("D", 2)));
    ASSERT_EQ(score.notes.size(), 2u);
    EXPECT_EQ(score.notes[0].duration, 6);
    EXPECT_DOUBLE_EQ(score.notes[0].duration_seconds, 1.5);
    EXPECT_EQ(score.notes[1].pitch, 62);
}

// The C stands alone and E with G form a chord, so there are two groups before the main note,
// numbered -2 and -1. Each grace reports the group count of 2, not the 3 notes.
TEST(PlayableNotes, GracesAreNumberedBackFromTheirMainNote) {
    const auto score = parsed(one_measure(grace("C") + grace("E") + grace("G", true) + n("C", 8)));
    ASSERT_EQ(score.notes.size(), 4u);
    // Playing order: the grace furthest from the main note first.
    EXPECT_EQ(score.notes[0].grace_order, -2);
    EXPECT_EQ(score.notes[0].pitch, 72);
    EXPECT_EQ(score.notes[1].grace_order, -1);  // the two-note grace chord counts as one group
    EXPECT_EQ(score.notes[2].grace_order, -1);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(score.notes[g].grace_count, 2);
    EXPECT_TRUE(score.notes[3].preceded_by_grace);
    EXPECT_FALSE(score.notes[3].is_grace);
}

// Both voices strike the same C at position 0, for 2 and 1 divisions. The longer one sorts first
// and stays clear, while the shorter one is marked.
TEST(PlayableNotes, ShorterUnisonIsOverlapped) {
    const auto score =
        parsed(one_measure(n("C", 2) + n("D", 6) + backup4 + backup4 + n("C", 1, "", 2) + rest(7, "<voice>2</voice>")));
    // Only the two Cs at the start matter here, so the exact number of notes is left open.
    ASSERT_GE(score.notes.size(), 2u);
    EXPECT_EQ(score.notes[0].duration, 2);
    EXPECT_FALSE(score.notes[0].overlapped);
    EXPECT_EQ(score.notes[1].duration, 1);
    EXPECT_TRUE(score.notes[1].overlapped);
}

// The fermata stands on the rest, yet both notes of the chord before it must report it, along with
// the rest's two divisions.
TEST(PlayableNotes, RestWithFermataBelongsToTheChordBeforeIt) {
    const auto fermata = "<notations><fermata/></notations>";
    const auto score = parsed(one_measure(n("C", 2) + chord("E", 2) + rest(2, fermata) + n("G", 2) + rest(2)));
    ASSERT_EQ(score.notes.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(score.notes[i].following_rest, 2);
        EXPECT_TRUE(score.notes[i].followed_by_fermata_rest);
    }
    // The part's last rest is never absorbed, but it still follows its note.
    EXPECT_EQ(score.notes[2].following_rest, 2);
    EXPECT_FALSE(score.notes[2].followed_by_fermata_rest);
}

TEST(PlayableNotes, BackToBackRestsJoinButNeverTheLast) {
    // Three rests: the first absorbs the second, the third (the part's last) stays apart.
    const auto three = parsed(one_measure(n("C", 2) + rest(2) + rest(2) + rest(2)));
    // The first two rests join to 2 + 2 = 4 divisions behind the note.
    EXPECT_EQ(three.notes[0].following_rest, 4);
    // Two rests: neither absorbs the other.
    const auto two = parsed(one_measure(n("C", 4) + rest(2) + rest(2)));
    EXPECT_EQ(two.notes[0].following_rest, 2);
}

// The trill is written on the C but has to end up on the E above it, as both are in voice 1. With
// the C in voice 2, the E is no longer a candidate and the trill stays where it was written.
TEST(PlayableNotes, TrillMovesToTheUpperNoteOfItsVoice) {
    const auto trill = "<notations><ornaments><trill-mark/></ornaments></notations>";
    const auto same_voice = parsed(one_measure(n("C", 8, trill) + chord("E", 8)));
    EXPECT_TRUE(same_voice.notes[0].trill);  // E sorts first
    EXPECT_FALSE(same_voice.notes[1].trill);
    const auto two_voices = parsed(one_measure(n("E", 8) + backup4 + backup4 + n("C", 8, trill, 2)));
    EXPECT_FALSE(two_voices.notes[0].trill);
    EXPECT_TRUE(two_voices.notes[1].trill);
}

// The four one-division notes under the wavy line span 4 divisions, which becomes the length of
// the first C. The repeated Cs disappear, while the D and the E that ends the line remain as notes
// of their own.
TEST(PlayableNotes, WrittenOutTrillBecomesOneLongNote) {
    const auto start = "<notations><ornaments><trill-mark/><wavy-line type=\"start\"/></ornaments></notations>";
    const auto stop = "<notations><ornaments><wavy-line type=\"stop\"/></ornaments></notations>";
    const auto score = parsed(one_measure(n("C", 1, start) + n("C", 1) + n("D", 1) + n("C", 1) + n("E", 4, stop)));
    ASSERT_EQ(score.notes.size(), 3u);
    EXPECT_EQ(score.notes[0].duration, 4);
    EXPECT_EQ(score.notes[1].pitch, 62);
    EXPECT_EQ(score.notes[2].pitch, 64);
}

// Only the ends are marked in the source, so the D's slur_continue has to be derived from its
// place between them. The F after the stop must carry no slur flag.
TEST(PlayableNotes, SlurCoversTheNotesBetweenItsEnds) {
    const auto score = parsed(one_measure(n("C", 2, "<notations><slur type=\"start\"/></notations>") + n("D", 2) +
                                          n("E", 2, "<notations><slur type=\"stop\"/></notations>") + n("F", 2)));
    ASSERT_EQ(score.notes.size(), 4u);
    EXPECT_TRUE(score.notes[0].slur_start);
    EXPECT_TRUE(score.notes[1].slur_continue);
    EXPECT_TRUE(score.notes[2].slur_stop);
    EXPECT_FALSE(score.notes[3].slur_start || score.notes[3].slur_continue || score.notes[3].slur_stop);
}

TEST(Score, CarriesGridsAndDirections) {
    const auto words =
        "<direction><direction-type><words>Andante</words></direction-type></direction>"
        "<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>";
    const auto score = parsed(one_measure(std::string(words) + n("C", 4) + n("D", 4)));
    EXPECT_THAT(score.measure_starts, ::testing::ElementsAre(0));
    // Grid positions are in divisions: four beats of two divisions each.
    EXPECT_THAT(score.beat_positions, ::testing::ElementsAre(0, 2, 4, 6));
    EXPECT_THAT(score.tempo_change_positions, ::testing::ElementsAre(0, 4.1));
    EXPECT_EQ(score.notes[0].tempo_words, "Andante");
    EXPECT_EQ(score.notes[0].dynamic_words, "p");
    EXPECT_EQ(score.notes[1].time_numerator, 4);
    // The D starts at division 4, and 4 / 2 divisions a quarter gives 2.0.
    EXPECT_DOUBLE_EQ(score.notes[1].position_quarters, 2.0);
}

// Every real score of the corpus reads without failure and without a value that is not finite.
TEST(Score, ReadsTheCorpus) {
    const std::filesystem::path folder = "/work/shared/corpus/scores";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << "no corpus here";
    // The iterator doesn't descend into subfolders, and it filters nothing, so each entry found
    // here is expected to parse as a score.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const auto score = Score::parse(text.str());
        // Being fatal, this ends the test at the first unreadable score and protects the
        // dereference below.
        ASSERT_TRUE(score.has_value()) << entry.path() << ": " << score.error().message();
        for (const auto& note : score->notes) {
            ASSERT_TRUE(std::isfinite(note.start_seconds) && std::isfinite(note.duration_seconds) &&
                        std::isfinite(note.tempo))
                << entry.path();
        }
    }
}

}  // namespace
}  // namespace quova_virtuoso::score
