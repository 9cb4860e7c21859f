// The part's repair passes: unstopped ties, beam marks and tuplets written only as time modifications.
#include <gtest/gtest.h>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
using testing::kDivisionsOne;
using testing::note_event;
using testing::notes_of;
using testing::one_part;
using testing::quarter;
using testing::read;

const std::string kTieStart = "<tie type=\"start\"/><notations><tied type=\"start\" number=\"2\"/></notations>";

TEST(TieRepair, StartWithoutStopIsStoppedOnTheNoteThatContinuesIt) {
    auto parsed = read(one_part({kDivisionsOne + quarter("C") + quarter("C", kTieStart) + quarter("C")}));
    const auto& target = note_event(parsed, 0, 2);
    EXPECT_TRUE(target.ties.stop);
    ASSERT_EQ(target.tied.size(), 1U);
    EXPECT_EQ(target.tied[0].phase, score::LifecyclePhase::Stop);
    EXPECT_EQ(target.tied[0].number, 2);
    auto ties = notes_of<error::UnstoppedTie>(parsed);
    ASSERT_EQ(ties.size(), 1U);
    EXPECT_TRUE(ties[0].repaired);
    EXPECT_EQ(ties[0].location, "part P1 measure 1");
}

TEST(TieRepair, AcrossABarlineAndWhereNothingContinues) {
    // The lane's time line continues into the next measure.
    auto across = read(one_part({kDivisionsOne + quarter("E", kTieStart), quarter("E")}));
    EXPECT_TRUE(note_event(across, 1, 0).ties.stop);

    // A different pitch, a note that starts a new word, and the end of the part give no stop.
    for (const std::string& next :
         {quarter("D"), quarter("E", "<lyric><syllabic>begin</syllabic><text>la</text></lyric>"), std::string()}) {
        auto parsed = read(one_part({kDivisionsOne + quarter("E", kTieStart) + next}));
        auto ties = notes_of<error::UnstoppedTie>(parsed);
        ASSERT_EQ(ties.size(), 1U) << next;
        EXPECT_FALSE(ties[0].repaired) << next;
    }
}

std::string lyric(std::string_view number, std::string_view syllabic) {
    return "<lyric number=\"" + std::string(number) + "\"><syllabic>" + std::string(syllabic) +
           "</syllabic><text>la</text></lyric>";
}

TEST(TieRepair, EachStopGoesToTheFirstFreeNoteThatContinuesTheStartsLyrics) {
    // A chord of two tied Cs with lyric line 1, then a chord of three Cs: one continuing line 2 (which no start
    // has), then two continuing line 1. The starts take those two, in order.
    const std::string start = "<tie type=\"start\"/>" + lyric("1", "begin");
    const std::string chord = "<chord/>";
    auto parsed = read(
        one_part({kDivisionsOne + quarter("C", start) + quarter("C", chord + start) + quarter("C", lyric("2", "end")) +
                  quarter("C", chord + lyric("1", "middle")) + quarter("C", chord + lyric("1", "end"))}));
    const auto& members = std::get<score::event::Chord>(parsed.score.parts[0].measures[0].events.at(1).kind).members;
    ASSERT_EQ(members.size(), 3U);
    EXPECT_FALSE(members[0].note.ties.stop);
    EXPECT_TRUE(members[1].note.ties.stop);
    EXPECT_TRUE(members[2].note.ties.stop);
    auto ties = notes_of<error::UnstoppedTie>(parsed);
    ASSERT_EQ(ties.size(), 2U);
    EXPECT_TRUE(ties[0].repaired && ties[1].repaired);
}

std::string beamed(std::string_view step, std::string_view beams) {
    return "<note><pitch><step>" + std::string(step) +
           "</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type>" + std::string(beams) +
           "</note>";
}
const std::string kEighthRest = "<note><rest/><duration>1</duration><type>eighth</type></note>";
std::string beam(int level, std::string_view value) {
    return "<beam number=\"" + std::to_string(level) + "\">" + std::string(value) + "</beam>";
}

std::vector<notation::BeamMark> beams_of(const score::Note& note) {
    std::vector<notation::BeamMark> values;
    for (const auto& mark : note.beams) {
        values.push_back(mark.value);
    }
    return values;
}

TEST(BeamRepair, UnterminatedBeamEndsOnItsLastNote) {
    auto parsed = read(one_part({"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(1, "begin")) +
                                 beamed("D", beam(1, "continue")) + kEighthRest}));
    EXPECT_EQ(beams_of(note_event(parsed, 0, 1)), std::vector{notation::BeamMark::End});
    auto repairs = notes_of<error::BeamRepaired>(parsed);
    ASSERT_EQ(repairs.size(), 1U);
    EXPECT_EQ(repairs[0].detail, "begin");
}

TEST(BeamRepair, MarksThatBelongToNoBeamAreRemovedOrBecomeHooks) {
    auto parsed = read(one_part({"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(1, "begin")) +
                                 beamed("D", "") + beamed("E", beam(1, "end")) +
                                 beamed("F", beam(1, "begin") + beam(2, "begin")) + beamed("G", beam(1, "end")) +
                                 beamed("A", beam(1, "begin")) + beamed("B", beam(1, "end") + beam(2, "begin"))}));
    // An unbeamed note inside a primary beam leaves it open, so C to E stays one beam.
    EXPECT_EQ(beams_of(note_event(parsed, 0, 0)), std::vector{notation::BeamMark::Begin});
    EXPECT_EQ(beams_of(note_event(parsed, 0, 2)), std::vector{notation::BeamMark::End});
    // A lone secondary beam becomes a hook pointing into its primary beam.
    EXPECT_EQ(beams_of(note_event(parsed, 0, 3)),
              (std::vector{notation::BeamMark::Begin, notation::BeamMark::ForwardHook}));
    EXPECT_EQ(beams_of(note_event(parsed, 0, 6)),
              (std::vector{notation::BeamMark::End, notation::BeamMark::BackwardHook}));

    // A rest and then a note that does not continue the beam close it.
    auto lone = read(one_part({"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(1, "begin")) +
                               beamed("D", beam(1, "continue")) + kEighthRest + beamed("B", "") +
                               beamed("E", beam(1, "end")) + beamed("F", beam(1, "begin")) + beamed("G", "")}));
    EXPECT_EQ(beams_of(note_event(lone, 0, 1)), std::vector{notation::BeamMark::End});
    EXPECT_TRUE(note_event(lone, 0, 4).beams.empty());
    EXPECT_TRUE(note_event(lone, 0, 5).beams.empty());
    auto repairs = notes_of<error::BeamRepaired>(lone);
    ASSERT_EQ(repairs.size(), 3U);
    EXPECT_EQ(repairs[0].detail, "begin");  // D re-marked as the end
    EXPECT_EQ(repairs[1].detail, "begin");  // F removed at the end of the part (removals run last to first)
    EXPECT_EQ(repairs[2].detail, "end");    // E's end had no beam to end
}

TEST(BeamRepair, ABeamRunsOverTheRestsBetweenTheNotesItJoins) {
    // Written as scores write them: the marks on the notes alone, none on the rests. An eighth, a 16th rest and a
    // 16th with its partial beam; then four 16ths with a rest among them, on both beams.
    auto parsed = read(one_part(
        {"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(1, "begin")) + kEighthRest +
         beamed("D", beam(1, "end") + beam(2, "backward hook")) + beamed("E", beam(1, "begin") + beam(2, "begin")) +
         beamed("F", beam(1, "continue") + beam(2, "continue")) + kEighthRest +
         beamed("G", beam(1, "continue") + beam(2, "continue")) + beamed("A", beam(1, "end") + beam(2, "end"))}));
    EXPECT_TRUE(notes_of<error::BeamRepaired>(parsed).empty());
    EXPECT_EQ(beams_of(note_event(parsed, 0, 0)), std::vector{notation::BeamMark::Begin});
    EXPECT_EQ(beams_of(note_event(parsed, 0, 2)),
              (std::vector{notation::BeamMark::End, notation::BeamMark::BackwardHook}));
    EXPECT_EQ(beams_of(note_event(parsed, 0, 6)),
              (std::vector{notation::BeamMark::Continue, notation::BeamMark::Continue}));
    EXPECT_EQ(beams_of(note_event(parsed, 0, 7)), (std::vector{notation::BeamMark::End, notation::BeamMark::End}));

    // Not over a barline: a beam left open at the end of a bar closes at the rests after it, as before.
    auto across = read(one_part({"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(1, "begin")) +
                                     beamed("D", beam(1, "continue")),
                                 kEighthRest + beamed("E", beam(1, "end"))}));
    EXPECT_EQ(beams_of(note_event(across, 0, 1)), std::vector{notation::BeamMark::End});
    EXPECT_TRUE(note_event(across, 1, 1).beams.empty());
}

TEST(BeamRepair, SecondaryBeamsWithoutAPrimaryOneAreRemoved) {
    // 16ths written with their second beam only, and a 16th whose beam to a partner that never comes is taken off
    // while its partial beam was turned into a hook: each note is left unbeamed, to take its flag.
    auto parsed = read(
        one_part({"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(2, "begin")) +
                  beamed("D", beam(2, "end")) + beamed("E", beam(1, "begin") + beam(2, "begin")) + beamed("F", "")}));
    for (std::size_t event = 0; event < 3; ++event) {
        EXPECT_TRUE(note_event(parsed, 0, event).beams.empty()) << event;
    }
    auto repairs = notes_of<error::BeamRepaired>(parsed);
    ASSERT_EQ(repairs.size(), 5U);
    EXPECT_EQ(repairs[0].detail, "begin");  // E's partial beam made a hook
    EXPECT_EQ(repairs[1].detail, "begin");  // E's primary beam removed
    for (std::size_t k = 2; k < repairs.size(); ++k) {
        EXPECT_EQ(repairs[k].detail, "no primary beam");  // C's, D's and E's partial beams
    }
}

TEST(BeamRepair, ChordMembersOfOneEventCountAsOneNote) {
    std::string chord_note =
        "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>1</duration>"
        "<type>eighth</type>" +
        beam(1, "begin") + "</note>";
    auto parsed = read(one_part({"<attributes><divisions>2</divisions></attributes>" + beamed("C", beam(1, "begin")) +
                                 chord_note + beamed("D", "")}));
    const auto& chord = std::get<score::event::Chord>(parsed.score.parts[0].measures[0].events[0].kind);
    EXPECT_TRUE(chord.members[0].note.beams.empty());
    EXPECT_TRUE(chord.members[1].note.beams.empty());
}

std::string triplet(std::string_view step, std::string_view beams = "") {
    return "<note><pitch><step>" + std::string(step) +
           "</step><octave>4</octave></pitch><duration>1</duration><type>eighth</type>"
           "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>" +
           std::string(beams) + "</note>";
}

std::size_t tuplet_marks(const score::Note& note) {
    return note.tuplets.size();
}

TEST(ImplicitTuplets, RunsOfTimeModifiedNotesGetATupletStartAndStop) {
    auto parsed = read(
        one_part({"<attributes><divisions>3</divisions></attributes>" + triplet("C") + triplet("D") + triplet("E")}));
    const auto& first = note_event(parsed, 0, 0);
    ASSERT_EQ(first.tuplets.size(), 1U);
    EXPECT_EQ(first.tuplets[0].phase, notation::SpannerPhase::Start);
    EXPECT_EQ(first.tuplets[0].actual_number, 3);
    EXPECT_EQ(first.tuplets[0].normal_number, 2);
    EXPECT_EQ(tuplet_marks(note_event(parsed, 0, 1)), 0U);
    EXPECT_EQ(note_event(parsed, 0, 2).tuplets.at(0).phase, notation::SpannerPhase::Stop);

    // A new primary beam restarts the run, leaving the first note alone.
    auto restarted = read(one_part({"<attributes><divisions>3</divisions></attributes>" + triplet("C") +
                                    triplet("D", beam(1, "begin")) + triplet("E", beam(1, "end"))}));
    EXPECT_EQ(tuplet_marks(note_event(restarted, 0, 0)), 0U);
    EXPECT_EQ(tuplet_marks(note_event(restarted, 0, 1)), 1U);
    EXPECT_EQ(tuplet_marks(note_event(restarted, 0, 2)), 1U);

    // A written tuplet is left as it is.
    auto written = read(one_part({"<attributes><divisions>3</divisions></attributes>" +
                                  triplet("C", "<notations><tuplet type=\"start\"/></notations>") + triplet("D") +
                                  triplet("E", "<notations><tuplet type=\"stop\"/></notations>")}));
    EXPECT_EQ(tuplet_marks(note_event(written, 0, 0)), 1U);
    EXPECT_EQ(tuplet_marks(note_event(written, 0, 1)), 0U);
    EXPECT_EQ(tuplet_marks(note_event(written, 0, 2)), 1U);

    // A direction in the lane ends the run.
    auto broken =
        read(one_part({"<attributes><divisions>3</divisions></attributes>" + triplet("C") + triplet("D") +
                       "<direction><direction-type><words>rit.</words></direction-type></direction>" + triplet("E")}));
    EXPECT_EQ(note_event(broken, 0, 1).tuplets.at(0).phase, notation::SpannerPhase::Stop);
    EXPECT_EQ(tuplet_marks(note_event(broken, 0, 4)), 0U);
}

}  // namespace
}  // namespace stavel_musicxml
