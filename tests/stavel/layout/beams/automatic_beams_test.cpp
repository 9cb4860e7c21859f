/*
 * Feeds hand-built note lists and a time signature to automatic_beams and compares the marks that
 * come back. The notes come from `note` or `run_of`, the returned map is read by event id in
 * `marks_of`, and `all_marks` lines the answers up as one string per event. An expected value such
 * as {"b", "cb", "ee"} therefore gives the notes in id order and, within each string, the beam
 * levels from 1 upwards. The cases cover grouping by beat, partial beams and hooks, what breaks a
 * beam, input order and unmeasured time.
 */
#include "stavel/layout/beams/automatic_beams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stavel_layout::beams {
namespace {

using stavel_model::music::NoteBase;
using stavel_model::music::TimeSignature;
using stavel_model::notation::BeamMark;

// Only the event field of the source is set, which is why `marks_of` can find the note again with
// a SourceId built from the event alone.
AutomaticBeamNote note(std::uint32_t event, Ratio onset, Ratio duration, NoteBase type, bool lyric = false) {
    return {.source = {.event = event}, .onset = onset, .duration = duration, .note_type = type, .lyric_break = lyric};
}

// Consecutive notes of equal value from `start`.
std::vector<AutomaticBeamNote> run_of(int count, Ratio value, NoteBase type, Ratio start = Ratio()) {
    std::vector<AutomaticBeamNote> notes;
    Ratio onset = start;
    for (int i = 0; i < count; ++i) {
        // The event id is the position in the run, starting at 0, so `all_marks` can ask for the
        // ids 0 to count - 1.
        notes.push_back(note(static_cast<std::uint32_t>(i), onset, value, type));
        onset = onset + value;
    }
    return notes;
}

// One letter per level: b begin, c continue, e end, f forward hook, k backward hook; "-" for an unbeamed note.
std::string marks_of(const AutomaticBeams& beams, std::uint32_t event) {
    const auto found = beams.find(SourceId{.event = event});
    if (found == beams.end()) {
        // Having no entry in the map is what counts as unbeamed. An entry with an empty beam list
        // would give "" and fail against "-".
        return "-";
    }
    std::string text;
    for (const auto& beam : *found->second) {
        // Levels have to be listed in order without holes: the first beam must be number 1, the
        // second number 2.
        EXPECT_EQ(beam.number, text.size() + 1);
        EXPECT_FALSE(beam.repeater);
        // The letter is picked by the enum's numeric value, so this string must keep the order of
        // BeamMark: 0 is b, 1 is c, 2 is e, 3 is f and 4 is k.
        text += "bcefk"[static_cast<int>(beam.value)];
    }
    return text;
}

std::vector<std::string> all_marks(const AutomaticBeams& beams, std::size_t count) {
    std::vector<std::string> result;
    for (std::uint32_t i = 0; i < count; ++i) {
        result.push_back(marks_of(beams, i));
    }
    return result;
}

using Marks = std::vector<std::string>;

// The same eighths are grouped only by the signature: 6/8 gives groups of 3/8, 3/4 and 4/4 give
// quarters, and 2/2 gives halves. 2/2 and 4/4 are equally long, yet eight eighths form two beams
// in one and four in the other.
TEST(AutomaticBeams, EighthsGroupByTheBeatGroupsOfTheSignature) {
    const Ratio eighth(1, 8);
    EXPECT_EQ(all_marks(automatic_beams(run_of(6, eighth, NoteBase::Eighth), TimeSignature::simple(6, 8)), 6),
              (Marks{"b", "c", "e", "b", "c", "e"}));
    EXPECT_EQ(all_marks(automatic_beams(run_of(6, eighth, NoteBase::Eighth), TimeSignature::simple(3, 4)), 6),
              (Marks{"b", "e", "b", "e", "b", "e"}));
    EXPECT_EQ(all_marks(automatic_beams(run_of(8, eighth, NoteBase::Eighth), TimeSignature::simple(2, 2)), 8),
              (Marks{"b", "c", "c", "e", "b", "c", "c", "e"}));
    EXPECT_EQ(all_marks(automatic_beams(run_of(8, eighth, NoteBase::Eighth), TimeSignature::simple(4, 4)), 8),
              (Marks{"b", "e", "b", "e", "b", "e", "b", "e"}));
    // In 3/8 every eighth is a beat group of its own, so eighths stay apart while 16th pairs are beamed.
    EXPECT_EQ(all_marks(automatic_beams(run_of(3, eighth, NoteBase::Eighth), TimeSignature::simple(3, 8)), 3),
              (Marks{"-", "-", "-"}));
    EXPECT_EQ(all_marks(automatic_beams(run_of(6, Ratio(1, 16), NoteBase::Sixteenth), TimeSignature::simple(3, 8)), 6),
              (Marks{"bb", "ee", "bb", "ee", "bb", "ee"}));
}

TEST(AutomaticBeams, SecondaryBeamsAndHooksFollowTheShorterValues) {
    const Ratio e(1, 8);
    const Ratio s(1, 16);
    // A dotted eighth lasts 3/16 but is passed with the type Eighth, so it carries one beam level;
    // the level count follows the note type, not the duration.
    const Ratio de(3, 16);
    struct Case {
        std::vector<AutomaticBeamNote> notes;
        Marks expected;
    };
    // A 16th with no 16th beside it in the group gets a hook at level 2. It points back after a
    // longer note ("ek"), and forward when it opens the group ("bf").
    const std::vector<Case> cases{
        {{note(0, Ratio(), e, NoteBase::Eighth), note(1, e, s, NoteBase::Sixteenth),
          note(2, Ratio(3, 16), s, NoteBase::Sixteenth)},
         {"b", "cb", "ee"}},
        {{note(0, Ratio(), de, NoteBase::Eighth), note(1, de, s, NoteBase::Sixteenth)}, {"b", "ek"}},
        {{note(0, Ratio(), s, NoteBase::Sixteenth), note(1, s, de, NoteBase::Eighth)}, {"bf", "e"}},
        {{note(0, Ratio(), s, NoteBase::Sixteenth), note(1, s, e, NoteBase::Eighth),
          note(2, Ratio(3, 16), s, NoteBase::Sixteenth)},
         {"bf", "c", "ek"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_marks(automatic_beams(c.notes, TimeSignature::simple(4, 4)), c.notes.size()), c.expected);
    }
    // 16th, 16th, eighth, 16th, 16th within one half-note group of 2/2.
    const std::vector<AutomaticBeamNote> notes{
        note(0, Ratio(), s, NoteBase::Sixteenth), note(1, s, s, NoteBase::Sixteenth),
        note(2, Ratio(1, 8), e, NoteBase::Eighth), note(3, Ratio(1, 4), s, NoteBase::Sixteenth),
        note(4, Ratio(5, 16), s, NoteBase::Sixteenth)};
    // The five notes end at 3/8, inside the first half-note group, so level 1 runs through them
    // all. Level 2 stops at the eighth and begins again after it.
    EXPECT_EQ(all_marks(automatic_beams(notes, TimeSignature::simple(2, 2)), 5), (Marks{"bb", "ce", "c", "cb", "ee"}));
}

// A rest is not passed as an item; it shows only as a gap between one note's end and the next
// onset, here from 1/8 to 1/4. 2/2 keeps both eighths in one group, so only the gap can part them.
TEST(AutomaticBeams, GapsLongValuesAndSyllablesBreakTheBeam) {
    const Ratio e(1, 8);
    // A rest between two eighths of one group: both alone.
    EXPECT_EQ(all_marks(automatic_beams(std::vector{note(0, Ratio(), e, NoteBase::Eighth),
                                                    note(1, Ratio(1, 4), e, NoteBase::Eighth)},
                                        TimeSignature::simple(2, 2)),
                        2),
              (Marks{"-", "-"}));
    // A quarter inside a half-note group is dropped and splits the eighths around it.
    EXPECT_EQ(
        all_marks(automatic_beams(
                      std::vector{note(0, Ratio(), e, NoteBase::Eighth), note(1, e, e, NoteBase::Eighth),
                                  note(2, Ratio(1, 4), Ratio(1, 4), NoteBase::Quarter),
                                  note(3, Ratio(1, 2), e, NoteBase::Eighth), note(4, Ratio(5, 8), e, NoteBase::Eighth)},
                      TimeSignature::simple(2, 2)),
                  5),
        (Marks{"b", "e", "-", "b", "e"}));
    // Two plain eighths on this beat are beamed "b", "e" in 4/4, so the dashes come from the
    // lyric_break flag on the second note.
    EXPECT_EQ(all_marks(automatic_beams(
                            std::vector{note(0, Ratio(), e, NoteBase::Eighth), note(1, e, e, NoteBase::Eighth, true)},
                            TimeSignature::simple(4, 4)),
                        2),
              (Marks{"-", "-"}));
}

TEST(AutomaticBeams, NotesAreTakenInOnsetOrderAndAnOnsetOnABoundaryStartsTheNextGroup) {
    const Ratio e(1, 8);
    auto notes = run_of(4, e, NoteBase::Eighth, Ratio(1, 8));  // 1/8 to 5/8 in 3/4: the third starts on 1/2
    // The ids move with their notes, so the input order becomes 0, 2, 1, 3 while the expected
    // marks stay in onset order. The groups of 3/4 begin at 0, 1/4 and 1/2: event 0 at 1/8 is
    // alone, events 1 and 2 at 1/4 and 3/8 pair up, and event 3 at 1/2 is alone again.
    std::swap(notes[1], notes[2]);
    EXPECT_EQ(all_marks(automatic_beams(notes, TimeSignature::simple(3, 4)), 4), (Marks{"-", "b", "e", "-"}));
    // Triplet eighths beam like plain eighths.
    EXPECT_EQ(all_marks(automatic_beams(run_of(3, Ratio(1, 12), NoteBase::Eighth), TimeSignature::simple(2, 4)), 3),
              (Marks{"b", "c", "e"}));
}

TEST(AutomaticBeams, UnmeasuredTimeBeamsNothing) {
    // These four eighths would be beamed under a measured signature; here the whole map must be
    // empty.
    const stavel_model::music::TimeSignature senza{stavel_model::music::SenzaMisura{}};
    EXPECT_TRUE(automatic_beams(run_of(4, Ratio(1, 8), NoteBase::Eighth), senza).empty());
}

}  // namespace
}  // namespace stavel_layout::beams
