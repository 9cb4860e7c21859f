/*
 * Packs the accidentals of whole measures and checks which signs are shown, where they stand and
 * which obstacles pushed them there. A test writes a score as MusicXML fragments and prepares one
 * measure of its first part; an empty optional means that the packing failed. The result has three
 * linked maps: the signs and their offsets by event and note within it, and the packings by onset
 * and staff. Collision records are derived from the packings on request. The last tests cover
 * helpers that the packing has to agree with: participant ids, stem directions of beams and the
 * head offsets of a chord.
 */
#include "stavel/layout/chords/measure_accidentals.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "stavel/layout/placement/beam_directions.h"
#include "stavel/layout/placement/chord_heads.h"
#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::chords {
namespace {

using stavel_layout::testing::backup;
using stavel_layout::testing::chord_note;
using stavel_layout::testing::leland;
using stavel_layout::testing::note;
using stavel_layout::testing::rest;
using stavel_layout::testing::score_of;
using stavel_model::notation::Accidental;
using stavel_model::ratio::Ratio;

// Empty on purpose: no stem direction is handed to the packing from outside.
const std::map<placed::StemGroupKey, StemDirection> kNoPlannedStems;

std::optional<PreparedMeasureAccidentals> prepare(const stavel_model::score::Score& score, std::size_t measure = 0,
                                                  const style::LayoutStyle& style = {},
                                                  const metrics::EngravingMetrics& font = leland()) {
    // The maps are built from the whole score, not from the one measure, so a later measure is
    // prepared with the attributes that precede it.
    const auto maps = attributes::AttrMaps::build(score);
    const MeasureAccidentalContext context{0, measure, score.parts[0].staves, maps, kNoPlannedStems, style, font};
    return prepare_measure_accidentals(score.parts[0].measures[measure], context);
}

std::set<std::string> rules_of(const PreparedMeasureAccidentals& prepared) {
    std::set<std::string> names;
    // An empty segment list is enough here, because only the names of the rules are read. The set
    // drops repeats, so a test sees which rules took part but not how often.
    for (const auto& record : prepared.collisions({})) {
        names.insert(*record.rule);
    }
    return names;
}

TEST(MeasureAccidentals, AMeasureWithoutNotesHasNothingToPack) {
    // A forward only moves time on and puts nothing at an onset, so there is no packing at all,
    // not even an empty one. The measure still succeeds.
    const auto prepared = prepare(score_of({"<forward><duration>16</duration></forward>"}));
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->accidentals.empty());
    EXPECT_TRUE(prepared->offsets.empty());
    EXPECT_TRUE(prepared->packings.empty());
    // A rest takes its onset: an empty packing.
    const auto resting = prepare(score_of({rest("whole", 16)}));
    ASSERT_EQ(resting->packings.size(), 1u);
    EXPECT_TRUE(resting->packings.begin()->second.placements.empty());
}

TEST(MeasureAccidentals, AnAccidentalShowsOnceAndEveryOnsetIsPacked) {
    const auto prepared = prepare(score_of({note("F#4", "half", 8) + note("F#4", "half", 8)}));
    ASSERT_TRUE(prepared);
    // The first sharp holds to the end of the measure, so the second F sharp shows none.
    ASSERT_EQ(prepared->accidentals.size(), 1u);
    EXPECT_EQ(prepared->accidentals.begin()->second, Accidental::Sharp);
    ASSERT_EQ(prepared->packings.size(), 2u);
    const auto& first = prepared->packings.at({Ratio(), 0});
    ASSERT_EQ(first.placements.size(), 1u);
    // Offsets are measured from the head column, and a negative one places the sign to the left of
    // it.
    EXPECT_LT(first.placements[0].exact_x, 0.0);
    EXPECT_EQ(prepared->offsets.begin()->second, first.placements[0].exact_x);
    // Onsets are fractions of a whole note, so the second half note is at 1/2. It has a packing
    // although it shows no sign.
    EXPECT_TRUE(prepared->packings.at({Ratio(1, 2), 0}).placements.empty());
    EXPECT_EQ(rules_of(*prepared), (std::set<std::string>{"accidental-notehead-left"}));
}

TEST(MeasureAccidentals, GracesThatEndANotePackApartFromItInItsColumn) {
    // The closing grace stands after the E sharp, not beside it: in the E's column, its sharp is packed on its own,
    // as if the E were not there, where packed with the E's it would stand a column further left.
    const std::string grace =
        "<note><grace/><pitch><step>D</step><alter>1</alter><octave>5</octave></pitch><voice>1</voice>"
        "<type>16th</type></note>";
    const auto score = score_of({note("E#5", "whole", 16) + grace});
    // The key names part, measure and event: event 1 is the grace, and it is given the onset of
    // the E sharp, which is 0.
    const std::map<std::tuple<std::size_t, std::size_t, std::size_t>, Ratio> after{{{0, 0, 1}, Ratio()}};
    const auto maps = attributes::AttrMaps::build(score);
    const style::LayoutStyle style;
    MeasureAccidentalContext context{0, 0, 1, maps, kNoPlannedStems, style, leland()};
    // The context keeps a pointer, so the map has to stay alive until the measure is prepared.
    context.after_grace_positions = &after;
    const auto prepared = prepare_measure_accidentals(score.parts[0].measures[0], context);
    const auto alone = prepare(score_of({grace}));
    ASSERT_TRUE(prepared && alone);
    // The grace is event 1 in the full measure and event 0 when alone. Equal offsets show that the
    // E sharp had no influence on it.
    EXPECT_EQ(prepared->offsets.at({1, 0}), alone->offsets.at({0, 0}));
    // The third part of the key keeps the closing graces apart from the main packing at the same
    // onset and staff.
    EXPECT_TRUE(prepared->packings.contains({Ratio(), 0, true}));
}

TEST(MeasureAccidentals, AKeyChangeWithinTheMeasureEndsTheAlterationsBeforeIt) {
    // F natural in B flat, then D major, where the F sharp is in the key.
    const auto prepared =
        prepare(score_of({"<attributes><key><fifths>-2</fifths></key></attributes>" + note("F5", "half", 8) +
                          "<attributes><key><fifths>2</fifths></key></attributes>" + note("F#5", "half", 8)}));
    ASSERT_TRUE(prepared);
    // If the F natural before the key change still counted, the F sharp after it would need a
    // sharp. The new key starts from its own alterations, so neither note shows a sign.
    EXPECT_TRUE(prepared->accidentals.empty());
}

TEST(MeasureAccidentals, AnExplicitKeyAltersItsStepsInEveryOctave) {
    // A key of one sharp, on C: the C sharps above and below the staff are in the key, the C natural is not.
    const auto prepared =
        prepare(score_of({"<attributes><key><key-step>C</key-step><key-alter>1</key-alter>"
                          "<key-accidental>sharp</key-accidental></key></attributes>" +
                          note("C#6", "quarter", 4) + note("C#4", "quarter", 4) + note("C5", "half", 8)}));
    ASSERT_TRUE(prepared);
    // The two C sharps lie in different octaves and neither needs a sign. The C5 departs from the
    // key, so it is the one that shows a natural.
    ASSERT_EQ(prepared->accidentals.size(), 1u);
    EXPECT_EQ(prepared->accidentals.begin()->second, Accidental::Natural);
}

TEST(MeasureAccidentals, VoicesAtOneOnsetArePackedTogether) {
    const auto prepared = prepare(score_of(
        {note("C#5", "half", 8, "<voice>1</voice>") + backup(8) + note("B#4", "half", 8, "<voice>2</voice>")}));
    ASSERT_TRUE(prepared);
    // The backup of 8 returns to the start of the measure, so both voices fall on one onset and
    // one staff and share a single packing.
    ASSERT_EQ(prepared->packings.size(), 1u);
    const auto& packing = prepared->packings.begin()->second;
    ASSERT_EQ(packing.placements.size(), 2u);
    EXPECT_NE(packing.placements[0].exact_x, packing.placements[1].exact_x) << "a second apart: two columns";
    // The rule name shows that one sign was moved by the other and not by a notehead alone.
    EXPECT_TRUE(rules_of(*prepared).contains("accidental-accidental-left"));
}

TEST(MeasureAccidentals, LedgerLinesAreObstaclesOnlyWhereTheyAreDrawn) {
    const auto ledgered = prepare(score_of({note("C#4", "whole", 16)}));  // position -2: one line below
    const auto plain = prepare(score_of({note("D#4", "whole", 16)}));     // position -1: none
    ASSERT_TRUE(ledgered && plain);
    EXPECT_TRUE(rules_of(*ledgered).contains("accidental-ledger-line-left"));
    EXPECT_FALSE(rules_of(*plain).contains("accidental-ledger-line-left"));
    // The ledger line sticks out to the left of its head, so the C sharp's sign has to stand
    // further left than the D sharp's, which has just the head to clear.
    EXPECT_LT(ledgered->offsets.begin()->second, plain->offsets.begin()->second);
}

TEST(MeasureAccidentals, ANoteOnAStaffBeyondThePartsIsPackedOnTheLastStaff) {
    // The score has two staves and the note asks for the third. Staves in the packing key count
    // from 0, so the last one is 1.
    const auto prepared = prepare(score_of({note("F#4", "whole", 16, "<staff>3</staff>")}, 2));
    ASSERT_TRUE(prepared);
    ASSERT_EQ(prepared->packings.size(), 1u);
    EXPECT_EQ(prepared->packings.begin()->first.staff, 1);
}

TEST(MeasureAccidentals, ACourtesyAccidentalIsPackedUnderItsPolicy) {
    const auto s = score_of({note("F#4", "whole", 16), note("F4", "whole", 16)});
    style::LayoutStyle reminding;
    reminding.courtesy_accidentals = style::CourtesyAccidentals::AfterBarline;
    // The barline ends the sharp of the measure before, so the F natural needs no sign under the
    // default policy.
    EXPECT_TRUE(prepare(s, 1)->accidentals.empty());
    // With reminders after the barline the same note shows a natural, and it is packed like an
    // ordinary accidental.
    const auto prepared = prepare(s, 1, reminding);
    ASSERT_EQ(prepared->accidentals.size(), 1u);
    EXPECT_EQ(prepared->accidentals.begin()->second, Accidental::Natural);
}

TEST(MeasureAccidentals, ANoteHeldByATieOverTheBarlineTakesNoRoomForAnAccidental) {
    // F sharp tied over the barline, then F sharp struck: only the struck note's sharp is packed.
    const auto s =
        score_of({note("F#4", "whole", 16, "<notations><tied type=\"start\"/></notations>"),
                  note("F#4", "half", 8, "<notations><tied type=\"stop\"/></notations>") + note("F#4", "half", 8)});
    const auto prepared = prepare(s, 1);
    ASSERT_TRUE(prepared);
    // The tied note's sharp does not count as shown in this measure. If it did, the struck F sharp
    // would be left without its sign.
    ASSERT_EQ(prepared->accidentals.size(), 1u);
    // The key is event 1, note 0: the struck note. The held note is event 0 and appears only as an
    // onset with an empty packing.
    EXPECT_EQ(prepared->accidentals.begin()->first, (AccidentalKey{1, 0}));
    EXPECT_TRUE(prepared->packings.at({Ratio(), 0}).placements.empty());
}

TEST(MeasureAccidentals, TheSignsPackedAreTheSignsTheMeasureShows) {
    // C and C sharp struck at once show a natural and a sharp, both packed, and the C sharp struck next its sharp
    // again, as score preparation draws them.
    const auto prepared = prepare(score_of({note("C5") + chord_note("C#5") + note("C#5") + note("C5") + rest()}));
    ASSERT_TRUE(prepared);
    // The C natural of the chord would need no sign alone in C major; it gets one because a C
    // sharp sounds on the same line. The chord leaves both alterations behind, so the next C sharp
    // repeats its sign, and the C after it takes a natural to cancel that sharp.
    EXPECT_EQ(prepared->accidentals, (std::map<AccidentalKey, Accidental>{{{0, 0}, Accidental::Natural},
                                                                          {{0, 1}, Accidental::Sharp},
                                                                          {{1, 0}, Accidental::Sharp},
                                                                          {{2, 0}, Accidental::Natural}}));
    const auto& chord = prepared->packings.at({Ratio(), 0});
    // Both signs belong to event 0, as notes 0 and 1, and fall into the packing of onset 0.
    ASSERT_EQ(chord.placements.size(), 2u);
    EXPECT_NE(chord.placements[0].exact_x, chord.placements[1].exact_x) << "one line: two columns";
}

// The notes of a measure, in stored order.
std::vector<stavel_model::score::Note*> notes_in(stavel_model::score::Score& score, std::size_t measure) {
    std::vector<stavel_model::score::Note*> notes;
    for (auto& event : score.parts[0].measures[measure].events) {
        // Chords are events of another kind and are passed over, so this serves measures of single
        // notes. The pointers lead into the score's own events and hold only while that list is
        // not changed.
        if (auto* note = std::get_if<stavel_model::score::Note>(&event.kind)) {
            notes.push_back(note);
        }
    }
    return notes;
}

void set_accidental_mode(stavel_model::score::Score& score, std::size_t measure, std::uint8_t mode) {
    for (auto* note : notes_in(score, measure)) {
        note->accidental_mode = mode;
    }
}

TEST(MeasureAccidentals, ANoteThatLeavesItsAccidentalAloneGetsNoneSuppliedButStillCounts) {
    // F sharp, then F sharp again, in C major: written without accidentals.
    auto s = score_of({note("F#4", "half", 8) + note("F#4", "half", 8), note("F4", "whole", 16)});
    // Modes 0 and 1 give the same result here: the first F sharp is supplied with a sign and the
    // second relies on it.
    for (const std::uint8_t mode : {0, 1}) {
        set_accidental_mode(s, 0, mode);
        const auto supplied = prepare(s);
        ASSERT_EQ(supplied->accidentals.size(), 1u) << int{mode};
        EXPECT_EQ(supplied->accidentals.begin()->second, Accidental::Sharp);
    }
    set_accidental_mode(s, 0, 2);
    EXPECT_TRUE(prepare(s)->accidentals.empty()) << "mode 2 supplies none, however the pitch differs from the key";
    // Its sharp still counts in the measure: a note after it that may be given one repeats none.
    notes_in(s, 0).at(1)->accidental_mode = 0;
    // The second note is back in mode 0 while the first stays in mode 2. It still shows nothing,
    // so the first F sharp changed the state of the measure without having a sign of its own.
    EXPECT_TRUE(prepare(s)->accidentals.empty());

    // A courtesy after the barline is supplied too: a note that leaves its accidental alone gets none.
    style::LayoutStyle reminding;
    reminding.courtesy_accidentals = style::CourtesyAccidentals::AfterBarline;
    // The F sharps of the first measure show no sign now, yet they still call for a reminder in
    // the second: it depends on the pitches and not on the signs drawn.
    EXPECT_EQ(prepare(s, 1, reminding)->accidentals.size(), 1u);
    // Mode 3 withholds the supplied sign just as mode 2 does.
    set_accidental_mode(s, 1, 3);
    EXPECT_TRUE(prepare(s, 1, reminding)->accidentals.empty());
}

TEST(MeasureAccidentals, SegmentsAreNamedInEveryRecordOfTheirOnset) {
    auto prepared = prepare(score_of({note("F#4", "half", 8) + note("G#4", "half", 8)}));
    ASSERT_TRUE(prepared);
    // The list holds onsets, and a packing gets the index of the segment at exactly its own onset.
    // Onset 0 is entry 0; onset 1/2 lies between 0 and 3/4 and matches neither, so its records
    // name no segment.
    const std::vector<Ratio> segments{Ratio(), Ratio(3, 4)};
    const auto records = prepared->collisions(segments);
    // The records form one flat list in the order of the packings, so a single iterator walks both
    // side by side.
    auto record = records.begin();
    for (const auto& [key, packing] : prepared->packings) {
        ASSERT_FALSE(packing.records.empty());
        const std::optional<std::uint32_t> expected =
            key.onset == Ratio() ? std::optional<std::uint32_t>(0) : std::nullopt;
        for (std::size_t i = 0; i < packing.records.size(); ++i, ++record) {
            ASSERT_NE(record, records.end());
            EXPECT_EQ(record->first.owner.segment, expected);
            EXPECT_EQ(record->second.owner.segment, expected);
        }
    }
    // Nothing may be left over: the list is exactly as long as the records of the packings
    // together.
    EXPECT_EQ(record, records.end());
}

TEST(MeasureAccidentals, AFontWithoutNoteheadsNeedsAUsableStandInWidth) {
    stavel_layout::testing::FilteredFont font(leland());
    font.missing = {"noteheadWhole"};
    const auto s = score_of({note("F#4", "whole", 16)});
    // Without the glyph the head's width comes from the style, and the default one is usable, so
    // the measure is still packed.
    EXPECT_TRUE(prepare(s, 0, {}, font));
    style::LayoutStyle broken;
    broken.notehead_width = -1.0;
    // A negative width cannot describe a head. The whole measure then fails with an empty optional
    // instead of giving wrong offsets.
    EXPECT_FALSE(prepare(s, 0, broken, font));
}

TEST(ParticipantId, IsStableAndTellsParticipantsApart) {
    const AccidentalGroupIdentity group{1, 0, 4, 2};
    const std::uint64_t accidental = participant_id(group, AccidentalParticipantKind::Accidental, 99);
    // The same group, kind and number must give the same id on a second call.
    EXPECT_EQ(accidental, participant_id(group, AccidentalParticipantKind::Accidental, 99));
    // Around the group {1, 0, 4, 2} the entries vary the kind and then each of the four numbers in
    // turn, so a field left out of the id would make two of them equal.
    std::set<std::uint64_t> ids{accidental,
                                participant_id(group, AccidentalParticipantKind::Noteheads, 0),
                                participant_id(group, AccidentalParticipantKind::LedgerLines, 0),
                                participant_id({1, 1, 4, 2}, AccidentalParticipantKind::Noteheads, 0),
                                participant_id({1, 0, 5, 2}, AccidentalParticipantKind::Noteheads, 0),
                                participant_id({1, 0, 4, 3}, AccidentalParticipantKind::Noteheads, 0),
                                participant_id({0, 0, 4, 2}, AccidentalParticipantKind::Noteheads, 0)};
    // The set drops duplicates, so seven entries from seven calls mean that no two ids coincide.
    EXPECT_EQ(ids.size(), 7u);
}

TEST(BeamDirections, TheNoteFarthestFromTheMiddleLineDecidesTheGroup) {
    const auto beamed = [](std::string_view first, std::string_view second) {
        return score_of({note(first, "eighth", 2, "<beam number=\"1\">begin</beam>") +
                         note(second, "eighth", 2, "<beam number=\"1\">end</beam>") + rest("half", 8) +
                         rest("quarter", 4)});
    };
    struct Case {
        std::string first;
        std::string second;
        StemDirection direction;
    };
    // The middle line is position 4. G4 lies 2 below it and A5 lies 6 above, so the group goes
    // down. E4 is 4 below against 3 above for E5, so it goes up. D4 and G5 are both 5 away.
    const Case cases[] = {
        {"G4", "A5", StemDirection::Down},  // positions 2 and 10
        {"E4", "E5", StemDirection::Up},    // 0 and 7
        {"D4", "G5", StemDirection::Down},  // -1 and 9: a tie goes down
    };
    for (const Case& c : cases) {
        const auto s = beamed(c.first, c.second);
        const auto directions =
            placed::beam_stem_directions(s.parts[0].measures[0], 0, 0, attributes::AttrMaps::build(s));
        // Two directions for two beamed notes: the rests that fill the measure get none.
        ASSERT_EQ(directions.size(), 2u) << c.first;
        for (const auto& [key, direction] : directions) {
            EXPECT_EQ(direction, c.direction) << c.first << " " << c.second;
        }
    }

    // A beam still open at the end of the measure, and a hook of its own inside another voice's beam.
    const auto s =
        score_of({note("A5", "eighth", 2, "<beam number=\"1\">begin</beam>") +
                  note("E4", "eighth", 2, "<beam number=\"1\">forward hook</beam>") +
                  note("B5", "eighth", 2, "<beam number=\"1\">continue</beam>") + rest("half", 8) + rest("eighth", 2)});
    const auto directions = placed::beam_stem_directions(s.parts[0].measures[0], 0, 0, attributes::AttrMaps::build(s));
    // The A5 and B5 form one group although the beam never ends in this measure, and the E4 with
    // its hook forms another.
    ASSERT_EQ(directions.size(), 3u);
    EXPECT_EQ(directions.at({1, 1, Ratio()}), StemDirection::Down);
    // The E4 is judged alone, 4 below the middle line, and goes up. Counted with the beam it would
    // go down, as the B5 is 7 above.
    EXPECT_EQ(directions.at({1, 1, Ratio(1, 8)}), StemDirection::Up);
    EXPECT_EQ(directions.at({1, 1, Ratio(1, 4)}), StemDirection::Down);
}

TEST(ChordHeadOffsets, FollowTheSecondsOfTheChordSolver) {
    const auto s = score_of({note("C4") + chord_note("D4") + chord_note("E4") + chord_note("G4")});
    const auto& chord = std::get<stavel_model::score::event::Chord>(s.parts[0].measures[0].events.back().kind);
    std::vector<const stavel_model::score::Note*> notes;
    notes.reserve(chord.members.size());
    for (const auto& member : chord.members) {
        // These are pointers into the chord, so the score must outlive them.
        notes.push_back(&member.note);
    }
    const auto clef = attributes::default_clef();
    // C4, D4 and E4 form a run of three, in which the middle head crosses whichever end the walk
    // starts from. G4 is a third away and starts a new run. The offset is the given head width,
    // 1.25, to the right for stem up and to the left for stem down.
    EXPECT_EQ(placed::chord_head_offsets(notes, clef, false, 1.25), (std::vector<double>{0, 1.25, 0, 0}));
    EXPECT_EQ(placed::chord_head_offsets(notes, clef, true, 1.25), (std::vector<double>{0, -1.25, 0, 0}));
}

}  // namespace
}  // namespace stavel_layout::chords
