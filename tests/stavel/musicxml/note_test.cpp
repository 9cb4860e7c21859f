// Notes: sounding content, written types inferred from durations, chords and the lanes of a note.
#include <gtest/gtest.h>

#include "reader_test_support.h"
#include "stavel/musicxml/parser/note.h"

namespace stavel_musicxml {
namespace {

namespace music = stavel_model::music;
namespace score = stavel_model::score;
using music::NoteBase;
using stavel_model::ratio::Ratio;
using testing::kDivisionsOne;
using testing::note_event;
using testing::notes_of;
using testing::one_part;
using testing::read;
using testing::skipped_messages;

// Checks how a note is read: its written type, its pitch or rest, its voice and staff, and whether
// it joins a chord. The inference table calls infer_note_type directly with rows of this struct,
// and the other tests parse whole documents and look at events by position. A repaired or refused
// value leaves its note in the measure, so the positions after it still hold.
struct InferenceCase {
    Ratio duration;
    // Dots written on the note. They are divided out before a base is sought: 3/8 with one dot is
    // 3/8 divided by 3/2, which leaves a quarter.
    std::uint8_t dots;
    // The tuplet ratio is undone as well: 1/12 in 3:2 is 1/12 times 3/2 = 1/8, an eighth.
    std::optional<music::NoteTimeModification> tuplet;
    NoteBase base;
    // The dots expected back, which differ from the written ones when the duration itself calls
    // for them. With none written, 3/16 is 1/8 times 3/2 and gives one dot, and 7/16 is 1/4 times
    // 7/4 and gives two.
    std::uint8_t inferred_dots;
};

TEST(NoteTypes, BaseAndDotsFollowFromTheDuration) {
    // 5/16 fits no base with dots and comes back as a plain quarter, and a duration of zero takes
    // the shortest base in the table. In the last row the long fraction is the factor for 30 dots,
    // 2 - 1/2^30, so dividing it out leaves exactly 1/2 although 40 dots are written.
    const InferenceCase cases[] = {
        {Ratio(3, 16), 0, std::nullopt, NoteBase::Eighth, 1},
        {Ratio(7, 16), 0, std::nullopt, NoteBase::Quarter, 2},
        {Ratio(5, 16), 0, std::nullopt, NoteBase::Quarter, 0},
        {Ratio(1, 12), 0, music::NoteTimeModification{3, 2}, NoteBase::Eighth, 0},
        {Ratio(2, 1), 0, std::nullopt, NoteBase::Breve, 0},
        {Ratio(3, 8), 1, std::nullopt, NoteBase::Quarter, 1},
        {Ratio(0, 1), 0, std::nullopt, NoteBase::OneThousandTwentyFourth, 0},
        // Many written dots: at most 30 count in the factor, as for every duration, and the count stays.
        {Ratio(1, 4), 200, std::nullopt, NoteBase::Quarter, 200},
        {Ratio(1, 2) * Ratio((std::int64_t{1} << 31) - 1, std::int64_t{1} << 30), 40, std::nullopt, NoteBase::Half, 40},
    };
    for (const auto& c : cases) {
        auto inferred = parser::infer_note_type(c.duration, c.dots, c.tuplet);
        // The duration is printed to tell the rows apart, since the loop goes on after a failed
        // row.
        EXPECT_EQ(inferred.base, c.base) << c.duration.num << "/" << c.duration.den;
        EXPECT_EQ(inferred.dots, c.inferred_dots) << c.duration.num << "/" << c.duration.den;
    }
}

TEST(NoteTypes, MissingAndUnknownTypes) {
    std::string dots(300 * 6, ' ');
    dots.clear();
    for (int i = 0; i < 300; ++i) {
        dots += "<dot/>";
    }
    // With 4 divisions to the quarter, the durations 3, 16 and 4 mean 3/16, a whole note and a
    // quarter.
    auto parsed =
        read(one_part({"<attributes><divisions>4</divisions></attributes>"
                       "<note><pitch><step>C</step><octave>4</octave></pitch><duration>3</duration></note>"
                       "<note><rest measure=\"yes\"/><duration>16</duration></note>"
                       "<note><pitch><step>D</step><octave>4</octave></pitch><duration>4</duration>"
                       "<type>maxima</type></note>"
                       "<note><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration>"
                       "<type>quarter</type>" +
                       dots + "</note>"}));
    // No type is written, so 3/16 is inferred as a dotted eighth.
    EXPECT_EQ(note_event(parsed, 0, 0).written.base, NoteBase::Eighth);
    EXPECT_EQ(note_event(parsed, 0, 0).written.dots, 1);
    EXPECT_EQ(note_event(parsed, 0, 1).written.base, NoteBase::Whole);
    EXPECT_TRUE(note_event(parsed, 0, 1).measure_rest);
    EXPECT_FALSE(note_event(parsed, 0, 0).measure_rest);
    // An unknown type becomes Whole; it is not inferred from the duration, which would give a
    // quarter.
    EXPECT_EQ(note_event(parsed, 0, 2).written.base, NoteBase::Whole);
    // 300 dots stop at 255, the most that 8 bits can hold; wrapping round would leave 44.
    EXPECT_EQ(note_event(parsed, 0, 3).written.dots, 255);
    EXPECT_EQ(notes_of<error::MissingNoteType>(parsed).size(), 1U);  // not for the measure rest
    auto invalid = notes_of<error::InvalidNoteType>(parsed);
    ASSERT_EQ(invalid.size(), 1U);
    EXPECT_EQ(invalid[0].value, "maxima");
}

TEST(NoteContent, RestUnpitchedOrPitchAndTheirRepairs) {
    auto parsed = read(
        one_part({kDivisionsOne + "<note><rest/><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration>"
                                  "<type>quarter</type></note>"
                                  "<note><pitch><step>c</step><octave>4</octave></pitch><duration>1</duration>"
                                  "<type>quarter</type></note>"
                                  "<note><pitch><step>B</step><alter>-0.5</alter><octave>300</octave></pitch>"
                                  "<duration>1</duration><type>quarter</type></note>"
                                  "<note><pitch><step>A</step><octave>x</octave></pitch><duration>1</duration>"
                                  "<type>quarter</type><voice>256</voice><staff>0</staff></note>"}));
    // When a note has both a rest and a pitch, the rest wins, and no message is left.
    EXPECT_FALSE(note_event(parsed, 0, 0).pitch);
    // Steps must be upper case. The note stays in the measure without a pitch, so the later
    // indexes do not shift.
    EXPECT_FALSE(note_event(parsed, 0, 1).pitch);
    const auto& quarter_flat = *note_event(parsed, 0, 2).pitch;
    EXPECT_EQ(quarter_flat.alter, Ratio(-1, 2));
    // An octave that is a number but too large is cut to 127 without a message; the unreadable one
    // of the next note is reported and becomes 4.
    EXPECT_EQ(quarter_flat.octave, 127);
    EXPECT_EQ(note_event(parsed, 0, 3).pitch->octave, 4);
    const auto& lane = parsed.score.parts[0].measures[0].events[3];
    // Voice 256 is out of range, so it is reported and replaced by 1, while staff 0 is accepted as
    // written.
    EXPECT_EQ(lane.voice, 1);
    EXPECT_EQ(lane.staff, 0);
    EXPECT_EQ(skipped_messages(parsed), (std::vector<std::string>{"pitch (missing/invalid step)",
                                                                  "pitch (missing/invalid octave)", "voice 256"}));
}

// Builds a quarter-length note in octave 4 that asks to join the chord before it. The extra text
// goes last, so it can add a staff or notations.
std::string chord_member(std::string_view step, std::string_view extra = "") {
    return "<note><chord/><pitch><step>" + std::string(step) +
           "</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>" + std::string(extra) +
           "</note>";
}

TEST(Chords, NotesJoinTheChordThatEndsAtTheCursor) {
    // C, E and G start at 0 and leave the cursor at 1/4. The first backup puts D at 0 beside them,
    // and the second backup and the forward bring the cursor to 1/4 again. The chord and D both
    // end there, yet F joins neither.
    auto parsed = read(one_part({kDivisionsOne +
                                 testing::quarter("C",
                                                  "<notations><articulations><accent/>"
                                                  "</articulations></notations>") +
                                 chord_member("E") +
                                 chord_member("G",
                                              "<staff>2</staff><notations><articulations><staccato/>"
                                              "</articulations></notations>") +
                                 "<backup><duration>1</duration></backup>" + testing::quarter("D") +
                                 "<backup><duration>1</duration></backup><forward><duration>1</duration></forward>" +
                                 chord_member("F")}));
    const auto& events = parsed.score.parts[0].measures[0].events;
    const auto& chord = std::get<score::event::Chord>(events[0].kind);
    ASSERT_EQ(chord.members.size(), 3U);
    // A member keeps its own staff, so a chord may spread over two staves.
    EXPECT_EQ(chord.members[2].staff, 2);
    EXPECT_TRUE(chord.members[0].note.articulations.at(0).in_chord);
    EXPECT_TRUE(chord.members[2].note.articulations.at(0).in_chord);
    // D stands alone after the backup; F follows a forward, which is no base, and stays on its own.
    EXPECT_TRUE(std::holds_alternative<score::Note>(events[1].kind));
    // The last event is used because the forward also has an event, between D and F.
    EXPECT_TRUE(std::holds_alternative<score::Note>(events.back().kind));
    // The rejected member is placed at the cursor, as any single note would be.
    EXPECT_EQ(events.back().offset, Ratio(1, 4));
    EXPECT_EQ(skipped_messages(parsed), std::vector<std::string>{"chord (no base note at cursor)"});
}

TEST(Chords, GraceNotesTakeNoTime) {
    // The grace note wrongly carries a duration of 4, and the member after it a duration of 1;
    // neither may move the cursor.
    auto parsed = read(one_part({kDivisionsOne +
                                 "<note><grace slash=\"yes\" steal-time-previous=\"150\"/><pitch><step>C</step>"
                                 "<octave>5</octave></pitch><duration>4</duration><type>eighth</type></note>" +
                                 chord_member("E") + testing::quarter("D")}));
    const auto& events = parsed.score.parts[0].measures[0].events;
    const auto& chord = std::get<score::event::Chord>(events[0].kind);
    EXPECT_EQ(chord.members[0].note.duration, Ratio(0, 1));
    const auto& grace = std::get<score::note_kind::Grace>(chord.members[0].note.kind).grace;
    EXPECT_EQ(grace.slash, true);
    // 150 is refused as a percentage, while the slash of the same element is still read.
    EXPECT_FALSE(grace.steal_time_previous);
    // D starts at 0, so the whole grace chord has taken no time.
    EXPECT_EQ(events[1].offset, Ratio(0, 1));
    EXPECT_EQ(skipped_messages(parsed), std::vector<std::string>{"grace steal-time-previous \"150\""});
}

TEST(PartState, OneMissingDivisionsNotePerPart) {
    // Three notes in two measures have no divisions to rely on, yet only the first of them, in
    // measure 1, leaves a note.
    auto parsed = read(one_part({testing::quarter("C") + testing::quarter("D"), testing::quarter("E")}));
    auto missing = notes_of<error::MissingDivisions>(parsed);
    ASSERT_EQ(missing.size(), 1U);
    EXPECT_EQ(missing[0].measure, "1");
    // Without divisions the reader counts one to the quarter, so a duration of 1 is 1/4.
    EXPECT_EQ(note_event(parsed, 0, 0).duration, Ratio(1, 4));
}

}  // namespace
}  // namespace stavel_musicxml
