/*
 * Validates small hand-built scores and compares the resulting warnings in order, so a missing,
 * extra or reordered one fails. The first tests look at parts, at the length of each lane (one
 * voice on one staff) against its measure, and at chords. The spanner tests follow how starts,
 * continues and stops of ties, slurs and other marks pair up; their lanes are filled to a whole
 * note so that no length warning mixes in. The last two tests fix the order of the warning groups
 * and the effect of a limit.
 */
#include <gtest/gtest.h>

#include "score_fixture.h"
#include "stavel/model/score.h"

namespace stavel_model::testing {
namespace {

using namespace score::model_warning;
using score::ModelWarning;
using score::SpannerProblem;

// The part stands alone in its score, so there is no longer part for it to fall short of and the
// warnings come from its own contents.
std::vector<ModelWarning> validate_one(Part part) {
    return score_of({std::move(part)}).validate();
}

Event time_signature(std::uint32_t beats, std::uint32_t beat_type, Ratio offset = Ratio()) {
    return at(music::TimeSignature::simple(beats, beat_type), offset);
}

TEST(ScoreValidation, NoPartsNoWarnings) {
    // The result has two parts: the warnings kept under the limit and the total found, which can
    // be larger.
    const auto bounded = score::Score{}.validate_with_maximum(10);
    EXPECT_TRUE(bounded.warnings.empty());
    EXPECT_EQ(bounded.total, 0u);
}

TEST(ScoreValidation, EmptyPartIsOnlyExaminedForPlayback) {
    // An empty part has no measures to check, yet its playback data is still read. It is reported
    // as empty and not also as shorter than P2.
    Part empty = part("P1", {});
    empty.labels.instruments.push_back(score::InstrumentLabel{});  // an instrument without id
    const auto warnings = score_of({empty, part("P2", {measure("1", run(4))})}).validate();
    // Asserted rather than expected, because the lines below index into the list and must not run
    // on a shorter one.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(std::get<InvalidPlayback>(warnings[0]).code, "model.playback.score_instrument.id.empty");
    EXPECT_EQ(warnings[1], ModelWarning(EmptyPart{"P1"}));
}

TEST(ScoreValidation, ShorterPartIsReported) {
    // All measures carry the number 1, so P2 is short by its count of measures, three against
    // four, and not by their numbers. One warning covers the part.
    std::vector<Measure> four(4, measure("1", run(4)));
    std::vector<Measure> three(3, measure("1", run(4)));
    const auto warnings = score_of({part("P1", four), part("P2", three)}).validate();
    EXPECT_EQ(warnings, (std::vector<ModelWarning>{ShortPart{"P2"}}));
}

// One measure, validated alone in part P1, with the warnings it should give in order. The name is
// printed on failure to tell the cases apart.
struct LaneCase {
    const char* name;
    Measure measure;
    std::vector<ModelWarning> expected;
};

// Takes the measure by value, so a case can build and mark it in one expression. The flag lets the
// pickup case hold a single quarter without being underfull.
Measure implicit(Measure m) {
    m.implicit = true;
    return m;
}

// With no time signature given, a measure is held against four quarters. Overfull lanes are each
// reported, but underfull is judged by the longest lane and reported once: three quarters beside a
// full voice give nothing, while two quarters on staff 1 and three on staff 2 give one warning,
// naming staff 2.
TEST(ScoreValidation, LanesAgainstTheMeasureLength) {
    // Forwards count as time in their lane, so 1/2 + 1/4 is underfull like three quarter notes.
    // Grace notes and directions take no time and leave no lane to measure. Senza misura removes
    // the length altogether, which is why seven quarters pass. Where a lane is both underfull and
    // overlapping, the length warning comes first.
    const LaneCase cases[] = {
        {"three quarters", measure("1", run(3)), {MeasureUnderfull{"P1", "1", 1, 1}}},
        {"five quarters", measure("1", run(5)), {MeasureOverfull{"P1", "1", 1, 1}}},
        {"a full voice beside a short one", measure("1", joined(run(4), run(3, Ratio(1, 4), 1, 2))), {}},
        {"a short voice on a second staff",
         measure("1", joined(run(2), run(3, Ratio(1, 4), 2, 1))),
         {MeasureUnderfull{"P1", "1", 2, 1}}},
        {"two overfull voices",
         measure("1", joined(run(5), run(6, Ratio(1, 4), 1, 2))),
         {MeasureOverfull{"P1", "1", 1, 1}, MeasureOverfull{"P1", "1", 1, 2}}},
        {"pickup", implicit(measure("0", run(1))), {}},
        {"overlap",
         measure("1", {at(note(), Ratio()), at(note(), Ratio(1, 8))}),
         {MeasureUnderfull{"P1", "1", 1, 1}, LaneOverlap{"P1", "1", 1, 1}}},
        {"grace notes only", measure("1", {at(grace(), Ratio()), at(grace(), Ratio())}), {}},
        {"grace notes never overlap", measure("1", joined(run(4), {at(grace(), Ratio(1, 4))})), {}},
        {"a voice of forwards",
         measure("1", {at(score::event::Forward{Ratio(1, 2)}, Ratio()),
                       at(score::event::Forward{Ratio(1, 4)}, Ratio(1, 2))}),
         {MeasureUnderfull{"P1", "1", 1, 1}}},
        {"directions alone", measure("1", {at(score::event::Words{"dolce"}, Ratio())}), {}},
        {"senza misura", measure("1", joined({at(music::TimeSignature{music::SenzaMisura{}}, Ratio())}, run(7))), {}},
    };
    for (const LaneCase& c : cases) {
        // Compares the whole list, so a case with an empty list also shows that nothing else was
        // reported.
        EXPECT_EQ(validate_one(part("P1", {c.measure})), c.expected) << c.name;
    }
}

TEST(ScoreValidation, TimeSignatureAppliesFromItsMeasureOrTheNext) {
    // 3/4 at the start of measure 2 rules measure 2 and after.
    const auto at_start = validate_one(
        part("P1", {measure("1", run(4)), measure("2", joined({time_signature(3, 4)}, run(3))), measure("3", run(3))}));
    // Measures 2 and 3 hold three quarters and would be underfull under 4/4, so an empty list
    // shows the new length in force in both.
    EXPECT_TRUE(at_start.empty());

    // 3/4 in the middle of measure 2 only rules from measure 3.
    const auto midway = validate_one(
        part("P1", {measure("1", run(4)), measure("2", joined(run(4), {time_signature(3, 4, Ratio(1, 2))})),
                    measure("3", run(4))}));
    // Measure 2 keeps 4/4 to its end, so its four quarters fit. The same four quarters in measure
    // 3 exceed 3/4.
    EXPECT_EQ(midway, (std::vector<ModelWarning>{MeasureOverfull{"P1", "3", 1, 1}}));
}

TEST(ScoreValidation, OneChordDurationMismatchPerMeasure) {
    // Only the written base says half; the length stays a quarter. The mismatch is therefore found
    // in the notated values of the chord members, not in how long they last.
    Note half = note(Ratio(1, 4));
    half.written.base = music::NoteBase::Half;
    const score::event::Chord mismatched{{{note(), 1, 1}, {half, 1, 1}}};
    // Measure 1 holds the chord twice and still gives one warning, and measure 2 gives its own.
    // Longer notes fill both measures to a whole, so no length warning joins them.
    const auto warnings = validate_one(part(
        "P1", {measure("1", {at(mismatched, Ratio()), at(mismatched, Ratio(1, 4)), at(note(Ratio(1, 2)), Ratio(1, 2))}),
               measure("2", {at(mismatched, Ratio()), at(note(Ratio(3, 4)), Ratio(1, 4))})}));
    EXPECT_EQ(warnings,
              (std::vector<ModelWarning>{ChordDurationMismatch{"P1", "1"}, ChordDurationMismatch{"P1", "2"}}));
}

// Spanners.

Note with_tie(Note n, score::LifecyclePhase phase, std::uint8_t number = 1) {
    // Adds a notated tie. The playback flags in the note's ties field are separate and stay as
    // they were.
    notation::TiedMark tied;
    tied.phase = phase;
    tied.number = number;
    n.tied.push_back(tied);
    return n;
}

// Appends to the note's slurs, so nested calls put several marks on one note, as the duplicate
// start test does.
Note with_slur(Note n, notation::SpannerPhase phase, std::uint8_t number = 1) {
    notation::SlurMark slur;
    slur.phase = phase;
    slur.number = number;
    n.slurs.push_back(slur);
    return n;
}

// The tuplet keeps its default number, which shows up as 1 in the expected warnings.
Note with_tuplet(Note n, notation::SpannerPhase phase) {
    score::TupletMark tuplet;
    tuplet.phase = phase;
    n.tuplets.push_back(tuplet);
    return n;
}

// Builds an expected finding in part P1. The defaults describe a single finding with number 1 on
// staff 1, voice 1, so a test spells out only what differs. The trailing arguments are number,
// staff, voice and occurrences, in that order.
Spanner spanner(SpannerProblem problem, const char* name, std::string measure_number, std::uint8_t number = 1,
                std::uint8_t staff = 1, std::uint8_t voice = 1, std::uint64_t occurrences = 1) {
    return Spanner{problem, name, "P1", std::move(measure_number), number, staff, voice, occurrences};
}

using music::Step;
using notation::SpannerPhase;
using score::LifecyclePhase;

TEST(SpannerPairing, TieToAnotherPitchDoesNotPair) {
    const auto warnings = validate_one(
        part("P1", {measure("1", {at(with_tie(note(Ratio(1, 2), Step::C), LifecyclePhase::Start), Ratio()),
                                  at(with_tie(note(Ratio(1, 2), Step::D), LifecyclePhase::Stop), Ratio(1, 2))})}));
    // One wrong pair gives two findings: the stop on D is a mismatched endpoint and does not close
    // the tie, so the start on C is left unterminated. Open starts are reported after the findings
    // made at stops, even where the start comes earlier in the music.
    EXPECT_EQ(warnings, (std::vector<ModelWarning>{spanner(SpannerProblem::MismatchedEndpoint, "tie", "1"),
                                                   spanner(SpannerProblem::Unterminated, "tie", "1")}));
}

TEST(SpannerPairing, TiesCompareSoundingPitch) {
    music::Transpose down_a_tone;
    down_a_tone.chromatic = Ratio(-2, 1);
    // Both ends have the same written pitch, so only a transposition between them can keep the tie
    // from pairing.
    const Note start = with_tie(note(Ratio(1, 1)), LifecyclePhase::Start);
    const Note stop = with_tie(note(Ratio(1, 1)), LifecyclePhase::Stop);

    // The transposition is stored after the note but, at the same offset, applies to it.
    const auto changed = validate_one(
        part("P1", {measure("1", {at(start, Ratio())}), measure("2", {at(stop, Ratio()), at(down_a_tone, Ratio())})}));
    // The stop in measure 2 sounds two semitones lower than the start in measure 1. Each finding
    // names the measure of its own mark, 2 for the stop and 1 for the start.
    EXPECT_EQ(changed, (std::vector<ModelWarning>{spanner(SpannerProblem::MismatchedEndpoint, "tie", "2"),
                                                  spanner(SpannerProblem::Unterminated, "tie", "1")}));

    // A transposition of staff 2 leaves a tie on staff 1 alone.
    music::Transpose second_staff = down_a_tone;
    // The number limits the transposition to that staff; without one, as in down_a_tone, it holds
    // for the whole part.
    second_staff.number = 2;
    Part two_staves = part(
        "P1", {measure("1", {at(start, Ratio())}), measure("2", {at(stop, Ratio()), at(second_staff, Ratio(), 2)})});
    two_staves.staves = 2;
    EXPECT_TRUE(validate_one(two_staves).empty());

    // A later part-wide transposition replaces the one of staff 2.
    music::Transpose none;
    // This time the start on staff 2 is the lowered note. Had the staff 2 transposition survived
    // the part-wide one in measure 2, both ends would sound alike and the tie would pair.
    const Note staff_two_start = with_tie(note(Ratio(1, 1)), LifecyclePhase::Start);
    Part replacing = part("P1", {measure("1", {at(second_staff, Ratio(), 2), at(staff_two_start, Ratio(), 2)}),
                                 measure("2", {at(none, Ratio()), at(stop, Ratio(), 2)})});
    replacing.staves = 2;
    const auto replaced = validate_one(replacing);
    EXPECT_EQ(replaced, (std::vector<ModelWarning>{spanner(SpannerProblem::MismatchedEndpoint, "tie", "2", 1, 2),
                                                   spanner(SpannerProblem::Unterminated, "tie", "1", 1, 2)}));
}

// The same layout is tried with two kinds of spanner: a start on staff 1 and a stop on staff 2,
// both at the start of the measure.
TEST(SpannerPairing, OnlyTiesAndSlursCrossStaves) {
    const auto slur =
        validate_one(part("P1", {measure("1", {at(with_slur(note(Ratio(1, 1)), SpannerPhase::Start), Ratio()),
                                               at(with_slur(note(Ratio(1, 1)), SpannerPhase::Stop), Ratio(), 2)})}));
    EXPECT_TRUE(slur.empty());

    const auto tuplet =
        validate_one(part("P1", {measure("1", {at(with_tuplet(note(Ratio(1, 1)), SpannerPhase::Start), Ratio()),
                                               at(with_tuplet(note(Ratio(1, 1)), SpannerPhase::Stop), Ratio(), 2)})}));
    // The tuplet stop on staff 2 finds its start on another staff and is refused, and that start
    // then stays open on staff 1. The slur above pairs in the same place.
    EXPECT_EQ(tuplet, (std::vector<ModelWarning>{spanner(SpannerProblem::MismatchedEndpoint, "tuplet", "1", 1, 2),
                                                 spanner(SpannerProblem::Unterminated, "tuplet", "1")}));
}

// Slurs may pair across voices, but not without limits: the cases vary what lies between a start
// in voice 2 and a stop in voice 1 that share the number 2.
TEST(SpannerPairing, SlurFromOneVoiceIntoAnotherPairsAsTheEngraverDrawsIt) {
    const Ratio whole(1, 1);
    const Ratio half(1, 2);
    // Every slur here has number 2, so the number cannot decide which start a stop belongs to;
    // voice and time have to.
    const auto slurred = [](Ratio length, SpannerPhase phase) { return with_slur(note(length), phase, 2); };
    // Voice 2's last note of bar 1 starts slur 2.
    const Measure middle_voice_starts = measure("1", {at(note(whole), Ratio()), at(note(half), Ratio(), 1, 2),
                                                      at(slurred(half, SpannerPhase::Start), half, 1, 2)});
    // The finding when voice 2's start is never closed: measure 1, number 2, staff 1, voice 2. Two
    // of the cases share it.
    const ModelWarning left_open = spanner(SpannerProblem::Unterminated, "slur", "1", 2, 1, 2);
    struct Case {
        const char* name;
        std::vector<Measure> measures;
        std::vector<ModelWarning> expected;
    };
    // In the second case both marks fall at offset 1/2, and the stop does not take a start of that
    // same moment. In the third, the melody's own slur 2 opens and closes in measure 2, after
    // which its lone stop in measure 3 can no longer reach back to voice 2 and counts as
    // mismatched.
    const Case cases[] = {
        {"into the melody's next note",
         {middle_voice_starts, measure("1", {at(slurred(whole, SpannerPhase::Stop), Ratio())})},
         {}},
        {"a stop at the same moment as the start",
         {measure("1", {at(note(half), Ratio()), at(slurred(half, SpannerPhase::Stop), half),
                        at(note(half), Ratio(), 1, 2), at(slurred(half, SpannerPhase::Start), half, 1, 2)})},
         {spanner(SpannerProblem::StopWithoutStart, "slur", "1", 2), left_open}},
        {"the melody takes the number up in between",
         {middle_voice_starts,
          measure("2", {at(slurred(half, SpannerPhase::Start), Ratio()), at(slurred(half, SpannerPhase::Stop), half)}),
          measure("3", {at(slurred(whole, SpannerPhase::Stop), Ratio())})},
         {spanner(SpannerProblem::MismatchedEndpoint, "slur", "3", 2), left_open}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate_one(part("P1", c.measures)), c.expected) << c.name;
    }
}

TEST(SpannerPairing, RepeatedFindingsMergeAtTheFirst) {
    std::vector<Measure> measures;
    for (int i = 1; i <= 10; ++i) {
        // Ten stops without a start, alike except for the measure they stand in.
        measures.push_back(measure(std::to_string(i), {at(with_slur(note(Ratio(1, 1)), SpannerPhase::Stop), Ratio())}));
    }
    // They become one finding placed at measure 1, the first, with 10 occurrences.
    EXPECT_EQ(validate_one(part("P1", measures)),
              (std::vector<ModelWarning>{spanner(SpannerProblem::StopWithoutStart, "slur", "1", 1, 1, 1, 10)}));
}

TEST(SpannerPairing, StartsContinuesAndStops) {
    // The playback flags are set by hand and no notated tie is added, so this test pairs ties by
    // their flags alone. Both flags on one note make it the middle of a chain.
    Note both_ties = note(Ratio(1, 4));
    both_ties.ties = {true, true};
    Note sound_start = note(Ratio(1, 4));
    sound_start.ties.start = true;
    Note sound_stop = note(Ratio(1, 4));
    sound_stop.ties.stop = true;
    const auto warnings = validate_one(part(
        "P1", {measure("1", {
                                // A duplicate start is dropped, so its stop then closes the only open slur.
                                at(with_slur(with_slur(note(Ratio(1, 4)), SpannerPhase::Start), SpannerPhase::Start),
                                   Ratio()),
                                // A continue keeps the playback tie open till its stop.
                                at(sound_start, Ratio(1, 4)),
                                at(with_slur(both_ties, SpannerPhase::Continue, 2), Ratio(1, 2)),
                                at(with_slur(sound_stop, SpannerPhase::Stop), Ratio(3, 4)),
                            })}));
    // Neither a tie nor an open slur 1 is reported. The second start of slur 1 is a duplicate, and
    // the continue has number 2, under which nothing was opened.
    EXPECT_EQ(warnings, (std::vector<ModelWarning>{spanner(SpannerProblem::DuplicateStart, "slur", "1"),
                                                   spanner(SpannerProblem::ContinueWithoutStart, "slur", "1", 2)}));
}

TEST(SpannerPairing, EveryNoteMarkNamesItsSpannerAtItsChordMember) {
    // One note carries a start of several spanner kinds, with the numbers 2 to 6 where the kind
    // takes one, so each finding can be traced to its mark.
    Note marked = note(Ratio(1, 1));
    marked.tied.push_back(notation::TiedMark{score::LifecyclePhase::LetRing});  // never paired
    const auto ornament = [](notation::OrnamentKind kind) {
        notation::OrnamentMark mark;
        mark.kind = std::move(kind);
        return mark;
    };
    // The single tremolo and the trill mark span nothing and leave no finding; only the wavy line
    // and the tremolo of type Start do.
    marked.ornaments = {ornament(notation::ornament::WavyLine{SpannerPhase::Start, 2, {}}),
                        ornament(notation::ornament::Tremolo{3, notation::TremoloType::Single, {}}),
                        ornament(notation::ornament::Tremolo{3, notation::TremoloType::Start, {}}),
                        ornament(notation::ornament::TrillMark{})};
    marked.techniques.pitch_transitions = {{notation::PitchTransitionKind::Glissando, SpannerPhase::Start, 3},
                                           {notation::PitchTransitionKind::Slide, SpannerPhase::Start, 4}};
    const auto technical = [](notation::TechnicalKind kind) {
        notation::TechnicalMark mark;
        mark.kind = std::move(kind);
        return mark;
    };
    marked.techniques.technical = {technical(notation::technical::Fingering{"1"}),
                                   technical(notation::technical::HammerOn{SpannerPhase::Start, 5, "H"}),
                                   technical(notation::technical::PullOff{SpannerPhase::Start, 6, "P"})};
    // The marked note is the second member, on staff 2 and voice 3, while the chord event itself
    // is placed with the defaults. The findings must take the place of the member.
    const score::event::Chord chord{{{note(Ratio(1, 1)), 1, 1}, {marked, 2, 3}}};

    const auto warnings = validate_one(part("P1", {measure("1", {at(chord, Ratio())})}));
    // Ornaments come first, then pitch transitions, then technical marks. The tremolo's finding
    // has number 0, not the 3 it was built with.
    EXPECT_EQ(warnings, (std::vector<ModelWarning>{
                            spanner(SpannerProblem::Unterminated, "wavy-line", "1", 2, 2, 3),
                            spanner(SpannerProblem::Unterminated, "two-note-tremolo", "1", 0, 2, 3),
                            spanner(SpannerProblem::Unterminated, "glissando", "1", 3, 2, 3),
                            spanner(SpannerProblem::Unterminated, "slide", "1", 4, 2, 3),
                            spanner(SpannerProblem::Unterminated, "hammer-on", "1", 5, 2, 3),
                            spanner(SpannerProblem::Unterminated, "pull-off", "1", 6, 2, 3),
                        }));
}

TEST(SpannerPairing, DirectionsAndFiguredBass) {
    using namespace score;
    direction::Pedal pedal_start;
    pedal_start.line = true;
    direction::Pedal signs_only;  // drawn only as signs: no spanner
    signs_only.pedal_type = PedalType::Stop;
    direction::Wedge crescendo;
    direction::Wedge wedge_stop;
    wedge_stop.wedge_type = WedgeType::Stop;
    direction::Line octave_start{line_kind::OctaveShift{8, OctaveShiftDirection::Down}};

    FiguredBassMark figures;
    // The extension belongs to the second figure, index 1, and its finding has number 2: figures
    // are told apart by their position counted from 1.
    figures.figures.resize(2);
    figures.figures[1].extend = FiguredBassExtend{SpannerPhase::Start, {}};

    DirectionMark opening;
    opening.components = {pedal_start, crescendo, octave_start};
    DirectionMark closing;
    // The wedge stop closes the crescendo, so no wedge is reported. The signs-only pedal stop
    // closes nothing, and the pedal line stays open.
    closing.components = {signs_only, wedge_stop};
    const auto warnings = validate_one(part(
        "P1", {measure("1", joined(run(4), {at(opening, Ratio()), at(figures, Ratio()), at(closing, Ratio(3, 4))}))}));
    EXPECT_EQ(warnings,
              (std::vector<ModelWarning>{spanner(SpannerProblem::Unterminated, "pedal", "1"),
                                         spanner(SpannerProblem::Unterminated, "octave-shift", "1"),
                                         spanner(SpannerProblem::Unterminated, "figured-bass-extension", "1", 2)}));
}

TEST(ScoreValidation, WarningsComeInSectionOrder) {
    // The part gathers one fault for each group: five quarters in measure 1, three in measure 2, a
    // slur stop without a start in voice 2, and one measure fewer than P2.
    Part first = part("P1", {measure("1", joined(run(5), {at(with_slur(note(), SpannerPhase::Stop), Ratio(), 1, 2)})),
                             measure("2", run(3))});
    // An empty device id is a playback fault, and it is placed in the same part so that the order
    // cannot come from the order of parts.
    first.labels.playback.actions.push_back(playback::MidiDevice{"", "", {}});
    Part second = part("P2", {measure("1", run(4)), measure("2", run(4)), measure("3", run(4))});
    const auto warnings = score_of({first, second}).validate();
    // Playback comes first, then the part's length, then the measures in order, then the spanners,
    // although the slur stop stands in measure 1, before the underfull measure 2. The short extra
    // note in voice 2 adds no length warning, as voice 1 is longer.
    const std::vector<ModelWarning> expected = {
        InvalidPlayback{"model.playback.midi_device.id.empty", "P1", std::nullopt, "midi-device id", 1},
        ShortPart{"P1"},
        MeasureOverfull{"P1", "1", 1, 1},
        MeasureUnderfull{"P1", "2", 1, 1},
        Spanner{SpannerProblem::StopWithoutStart, "slur", "P1", "1", 1, 1, 2, 1},
    };
    EXPECT_EQ(warnings, expected);
}

TEST(ScoreValidation, LimitKeepsTheFirstAndCountsAll) {
    std::vector<Measure> measures;
    for (int i = 1; i <= 5; ++i) {
        // Measures 1, 2, 4 and 5 are half full and measure 3 is complete, which gives four
        // warnings; the overfull measure 6 makes five.
        measures.push_back(measure(std::to_string(i), run(i == 3 ? 4 : 2)));
    }
    measures.push_back(measure("6", run(5)));
    const score::Score score = score_of({part("P1", measures)});
    const auto bounded = score.validate_with_maximum(2);
    EXPECT_EQ(bounded.total, 5u);
    // The limit keeps the front of the list, so measures 1 and 2 remain and the rest is only
    // counted.
    EXPECT_EQ(bounded.warnings,
              (std::vector<ModelWarning>{MeasureUnderfull{"P1", "1", 1, 1}, MeasureUnderfull{"P1", "2", 1, 1}}));
    EXPECT_EQ(score.validate().size(), 5u);
    // A limit of zero keeps nothing, but the search still runs to the end and the total stays 5.
    EXPECT_EQ(score.validate_with_maximum(0).warnings.size(), 0u);
    EXPECT_EQ(score.validate_with_maximum(0).total, 5u);
}

}  // namespace
}  // namespace stavel_model::testing
