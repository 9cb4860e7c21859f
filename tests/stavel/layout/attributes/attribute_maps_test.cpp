/*
 * Checks how the signs in force at a place in the score are found and turned into positions and
 * accidentals. Scores are put together from small pieces of MusicXML, AttrMaps is built from each,
 * and queries then name a place in it. Parts and measures count from 0, staves from 1, and offsets
 * are fractions of a whole note from the start of the measure. The clef found this way feeds
 * staff_position and the key feeds AccidentalTracker, which remembers the notes it has seen, so
 * the order of its calls matters.
 */
#include "stavel/layout/attributes/attribute_maps.h"

#include <gtest/gtest.h>

#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/support/filtered_font.h"
#include "stavel/layout/support/score_fixture.h"

namespace stavel_layout::attributes {
namespace {

using stavel_layout::testing::attributes;
using stavel_layout::testing::note;
using stavel_layout::testing::score_of;
using stavel_model::music::ClefSign;
using stavel_model::music::TraditionalKey;
namespace music = stavel_model::music;
namespace score = stavel_model::score;

std::string clef(std::string_view sign, int line) {
    return attributes("<clef><sign>" + std::string(sign) + "</sign><line>" + std::to_string(line) + "</line></clef>");
}

std::string key(int fifths) {
    return attributes("<key><fifths>" + std::to_string(fifths) + "</fifths></key>");
}

TEST(AttrMaps, ClefsAreInForceFromTheirPositionAndTheLastAtAPositionWins) {
    const auto s =
        score_of({note("C4", "whole", 16), note("C4", "whole", 16),
                  clef("F", 4) + note("C4", "half", 8) + clef("C", 3) + clef("C", 4) + note("C4", "half", 8)});
    const auto maps = AttrMaps::build(s);
    const Ratio half(1, 2);
    EXPECT_EQ(maps.clef_at(0, 1, 2, half).sign, ClefSign::C);
    EXPECT_EQ(maps.clef_at(0, 1, 2, half).line, 4);
    // clef_before looks strictly before the position, so at the same 1/2 it still finds the F clef
    // from the start of the measure.
    EXPECT_EQ(maps.clef_before(0, 1, 2, half).sign, ClefSign::F);
    EXPECT_EQ(maps.clef_at(0, 1, 2, Ratio(1, 4)).sign, ClefSign::F);
    EXPECT_EQ(maps.clef_at(0, 1, 1, half), default_clef());
    EXPECT_EQ(maps.clef_at(0, 2, 2, half), default_clef()) << "another staff";
    EXPECT_EQ(maps.time_before(0, 1, 2, half), music::TimeSignature::simple(4, 4));
}

TEST(AttrMaps, AChangeToCMajorCancelsThePreviousKeyOnlyWhenItWasTraditional) {
    const auto s = score_of({key(2) + note("C4", "whole", 16), key(0) + note("C4", "whole", 16)});
    const auto maps = AttrMaps::build(s);
    // The key in force is passed in and comes back with what it has to cancel. C major has no
    // signs of its own, so the two cancelled sharps are all there is to draw.
    const auto shown = maps.key_for_display(0, 1, 1, Ratio(), maps.key_at(0, 1, 1, Ratio()));
    const auto& cancelled = std::get<TraditionalKey>(shown.kind);
    ASSERT_TRUE(cancelled.cancel);
    EXPECT_EQ(cancelled.cancel->fifths, 2);
    EXPECT_EQ(cancelled.cancel->location, music::CancelLocation::Left);
    EXPECT_EQ(maps.key_fifths_at(0, 1, 0, Ratio(3, 4)), 2);

    // This key names its F sharp directly and has no count of fifths, so there is no count to
    // cancel and key_fifths_at reads 0.
    const auto explicit_key =
        score_of({attributes("<key><key-step>F</key-step><key-alter>1</key-alter></key>") + note("C4", "whole", 16),
                  key(0) + note("C4", "whole", 16)});
    const auto explicit_maps = AttrMaps::build(explicit_key);
    const auto plain = explicit_maps.key_for_display(0, 1, 1, Ratio(), explicit_maps.key_at(0, 1, 1, Ratio()));
    EXPECT_FALSE(std::get<TraditionalKey>(plain.kind).cancel);
    EXPECT_EQ(explicit_maps.key_fifths_at(0, 1, 0, Ratio()), 0);
}

TEST(AttrMaps, ABarlineCourtesyGoesToTheFirstPlainRecurrenceOfAChangedPitch) {
    const auto s = score_of({note("F#4", "half", 8) + note("G4", "half", 8),
                             note("F4", "quarter", 4) + note("F4", "quarter", 4) + note("F5", "half", 8)});
    const auto maps = AttrMaps::build(s);
    // The number comes from step and octave alone, so F sharp and F share it. Seven steps further
    // up is F5.
    const std::int32_t f4 = diatonic_number(music::Step::F, 4);
    // The measure follows the part directly here, while the clef and key lookups have the staff
    // between them.
    EXPECT_EQ(maps.courtesy(CourtesyAccidentals::AfterBarline, 0, 1, Ratio(), 1, f4), Accidental::Natural);
    EXPECT_FALSE(maps.courtesy(CourtesyAccidentals::AfterBarline, 0, 1, Ratio(1, 4), 1, f4));
    EXPECT_FALSE(maps.courtesy(CourtesyAccidentals::AfterBarline, 0, 1, Ratio(1, 2), 1, f4 + 7)) << "other octave";
    // The mode decides too: None turns reminders off, and AfterKeyChange finds no change of key in
    // this score.
    EXPECT_FALSE(maps.courtesy(CourtesyAccidentals::None, 0, 1, Ratio(), 1, f4));
    EXPECT_FALSE(maps.courtesy(CourtesyAccidentals::AfterKeyChange, 0, 1, Ratio(), 1, f4));
}

TEST(AttrMaps, AKeyChangeNaturalGoesOnceToEachCancelledPosition) {
    // Three flats to C major: B, E and A lose their flats.
    const auto s = score_of({key(-3) + note("B4", "whole", 16),
                             key(0) + note("B4", "quarter", 4) + note("E4", "quarter", 4) + note("D4", "quarter", 4) +
                                 note("B3", "quarter", 4),
                             note("B4", "quarter", 4) + note("A4", "quarter", 4) + note("E4", "half", 8)});
    const auto maps = AttrMaps::build(s);
    const auto natural = [&](std::size_t measure, Ratio offset, music::Step step, std::int8_t octave) {
        return maps.courtesy(CourtesyAccidentals::AfterKeyChange, 0, measure, offset, 1, diatonic_number(step, octave));
    };
    EXPECT_EQ(natural(1, Ratio(), music::Step::B, 4), Accidental::Natural);
    EXPECT_EQ(natural(1, Ratio(1, 4), music::Step::E, 4), Accidental::Natural);
    EXPECT_FALSE(natural(1, Ratio(1, 2), music::Step::D, 4)) << "D was never flat";
    // B3 and B4 lie on different staff positions, so each has a natural of its own although the
    // same flat is cancelled.
    EXPECT_EQ(natural(1, Ratio(3, 4), music::Step::B, 3), Accidental::Natural) << "each staff position once";
    EXPECT_FALSE(natural(2, Ratio(), music::Step::B, 4)) << "once per part";
    // A4 does not occur in measure 1, so its natural is still owed here. Positions not yet
    // cancelled have to be carried over the barline.
    EXPECT_EQ(natural(2, Ratio(1, 4), music::Step::A, 4), Accidental::Natural);
    EXPECT_FALSE(natural(2, Ratio(1, 2), music::Step::E, 4));
}

// A note counts as held when it carries a stop or a continue. A start alone only opens the tie
// towards the next note.
std::string tied(std::string_view type) {
    return "<notations><tied type=\"" + std::string(type) + "\"/></notations>";
}

TEST(AttrMaps, ANoteATieHoldsOverTheBarlineIsKnownByItsPitchVoiceAndKey) {
    struct Case {
        std::string name;
        std::string second_measure;
        bool held;
    };
    const std::string from = note("F#4", "half", 8) + note("F#4", "half", 8, tied("start"));
    // The first two cases are held. Each of the others breaks one condition: the end of the tie,
    // the alteration, the voice, the key, or being the first of its pitch in the measure.
    const std::vector<Case> cases{
        {"held", note("F#4", "half", 8, tied("stop")) + note("F#4", "half", 8), true},
        {"held on", note("F#4", "whole", 16, tied("continue")), true},
        {"no tie drawn to it", note("F#4", "whole", 16), false},
        {"another alteration", note("F4", "whole", 16, tied("stop")), false},
        {"another voice", note("F#4", "whole", 16, "<voice>2</voice>" + tied("stop")), false},
        {"after a key change", key(1) + note("F#4", "whole", 16, tied("stop")), false},
        {"not the first of its pitch", note("F#4", "half", 8) + note("F#4", "half", 8, tied("stop")), false},
    };
    const std::int32_t f4 = diatonic_number(music::Step::F, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto maps = AttrMaps::build(score_of({from, c.second_measure}));
        // Both halves of the measure are asked, so a wrong yes for the second note, where the last
        // case has its stop, is caught as well.
        const bool at_start = maps.continues_tie_over_barline(0, 1, Ratio(), 1, f4);
        const bool later = maps.continues_tie_over_barline(0, 1, Ratio(1, 2), 1, f4);
        EXPECT_EQ(at_start || later, c.held);
        EXPECT_FALSE(maps.continues_tie_over_barline(0, 0, Ratio(1, 2), 1, f4)) << "a tie within the measure";
    }
    // Held over two barlines.
    const auto maps = AttrMaps::build(score_of(
        {from, note("F#4", "whole", 16, tied("stop") + tied("start")), note("F#4", "whole", 16, tied("stop"))}));
    EXPECT_TRUE(maps.continues_tie_over_barline(0, 2, Ratio(), 1, f4));
}

TEST(AttrMaps, ANoteHeldOverTheBarlineIsTheAlterationTheNextMeasureIsRemindedOf) {
    // F sharp held over the barline to the end of its measure: the F after the next barline is reminded of the
    // sharp; the held note itself needs no reminder.
    const std::int32_t f4 = diatonic_number(music::Step::F, 4);
    const auto maps = AttrMaps::build(score_of(
        {note("F#4", "whole", 16, tied("start")), note("F#4", "whole", 16, tied("stop")), note("F4", "whole", 16)}));
    // Measure 1 has no F besides the held one. The natural in measure 2 can therefore come only
    // from counting the held sharp among the alterations of measure 1.
    EXPECT_FALSE(maps.courtesy(CourtesyAccidentals::AfterBarline, 0, 1, Ratio(), 1, f4));
    EXPECT_EQ(maps.courtesy(CourtesyAccidentals::AfterBarline, 0, 2, Ratio(), 1, f4), Accidental::Natural);
}

TEST(StaffPosition, CountsStepsAboveTheBottomLineUnderEachClef) {
    struct Case {
        music::Step step;
        std::int8_t octave;
        music::Clef clef;
        std::int32_t position;
    };
    const Case cases[] = {
        {music::Step::E, 4, default_clef(), 0},
        {music::Step::B, 4, default_clef(), 4},
        {music::Step::G, 2, {ClefSign::F, 4, 0}, 0},
        {music::Step::F, 3, {ClefSign::C, 3, 0}, 0},
        {music::Step::G, 4, {ClefSign::Tab, std::nullopt, 0}, 8},
        {music::Step::E, 3, {ClefSign::G, 2, -1}, 0},
        {music::Step::C, 4, {ClefSign::C, std::nullopt, 0}, 4},
        // Drum parts are written in treble positions under a percussion clef: the bass drum F4 in the first space.
        {music::Step::F, 4, {ClefSign::Percussion, std::nullopt, 0}, 1},
        {music::Step::C, 5, {ClefSign::Percussion, std::nullopt, 0}, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(staff_position(c.step, c.octave, c.clef), c.position) << static_cast<int>(c.step);
    }
}

TEST(StaffPosition, AOneLineStaffPutsItsLineOnTheMiddleLine) {
    // A triangle: E4 on the one line, F4 just above it; the five-line staff below it keeps its positions.
    const std::string one_line = "<staff-details><staff-lines>1</staff-lines></staff-details>";
    const auto s = score_of({attributes("<clef><sign>percussion</sign></clef>" + one_line) + note("E4", "whole", 16),
                             clef("G", 2) + attributes("<staff-details><staff-lines>5</staff-lines></staff-details>") +
                                 note("E4", "whole", 16)});
    const auto maps = AttrMaps::build(s);
    // note_clef_at allows for the number of staff lines, while clef_at gives the clef as written.
    // On five lines E4 under a percussion clef would be at 0; the one-line staff lifts it to 4.
    const auto position = [&](music::Step step, std::size_t measure) {
        return staff_position(step, 4, maps.note_clef_at(0, 1, measure, Ratio()));
    };
    EXPECT_EQ(position(music::Step::E, 0), 4);
    EXPECT_EQ(position(music::Step::F, 0), 5);
    EXPECT_EQ(position(music::Step::E, 1), 0) << "five lines again";
    EXPECT_EQ(maps.clef_at(0, 1, 0, Ratio()).line, std::nullopt) << "the clef is still drawn where it stands";
}

// The alteration is in semitones and defaults to natural. A written accidental and its
// presentation are set together or not at all.
score::Note pitched(music::Step step, std::int8_t octave, Ratio alter = {},
                    std::optional<Accidental> written = std::nullopt) {
    score::Note n;
    n.pitch = music::Pitch{step, alter, octave};
    n.accidental = written;
    if (written) {
        n.accidental_presentation = stavel_model::notation::AccidentalPresentation{};
    }
    return n;
}

TEST(AccidentalTracker, ShowsAnAccidentalOncePerStaffPositionUntilTheAlterationChanges) {
    const auto g_major = AttrMaps::build(score_of({key(1) + note("C4", "whole", 16)})).key_at(0, 1, 0, Ratio());
    AccidentalTracker tracker;
    const Ratio sharp(1, 1);
    // Each call answers and also records the note, so the calls below depend on their order. The
    // key already makes F sharp, so neither of these two needs a sign.
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 4, sharp), g_major));
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 4, sharp), g_major));
    // The natural differs from the key and is shown. It is then what the next F4 is compared with,
    // so the sharp has to be shown again.
    EXPECT_EQ(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 4), g_major), Accidental::Natural);
    EXPECT_EQ(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 4, sharp), g_major), Accidental::Sharp);
    EXPECT_EQ(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 5), g_major), Accidental::Natural)
        << "another octave is tracked apart";
    EXPECT_FALSE(tracker.displayed_in_key(0, 2, pitched(music::Step::F, 4, sharp), g_major)) << "another staff";

    // A written accidental is kept even where the key already says it; the next note compares with it.
    EXPECT_EQ(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 3, sharp, Accidental::Sharp), g_major),
              Accidental::Sharp);
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 3, sharp), g_major));

    tracker.reset_staff(0, 1);
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 4, sharp), g_major)) << "the key again";
    EXPECT_EQ(tracker.displayed_in_key(0, 1, pitched(music::Step::C, 4, Ratio(1, 2)), g_major),
              Accidental::QuarterSharp);

    // Without a pitch there is no staff position to track, and no accidental is written either.
    score::Note unpitched;
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, unpitched, g_major));
}

TEST(AccidentalTracker, ANoteThatLeavesItsAccidentalAloneShowsOnlyWhatIsWrittenAndIsRecorded) {
    const auto c_major = AttrMaps::build(score_of({note("C4", "whole", 16)})).key_at(0, 1, 0, Ratio());
    AccidentalTracker tracker;
    // The note is taken by value, so the caller's own is not changed. Under mode 2 the tracker
    // adds no sign by itself.
    auto left_alone = [](score::Note note) {
        note.accidental_mode = 2;
        return note;
    };
    // C major has no F sharp, so an ordinary note would show a sharp here. Nothing is shown, but
    // the alteration is recorded, and the ordinary F sharp after it finds it in force.
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, left_alone(pitched(music::Step::F, 4, Ratio(1, 1))), c_major));
    EXPECT_FALSE(tracker.displayed_in_key(0, 1, pitched(music::Step::F, 4, Ratio(1, 1)), c_major))
        << "the sharp left alone is in force";
    EXPECT_EQ(
        tracker.displayed_in_key(0, 1, left_alone(pitched(music::Step::B, 4, Ratio(-1, 1), Accidental::Flat)), c_major),
        Accidental::Flat)
        << "a written accidental is kept";
}

TEST(AccidentalForAlter, NamesExactAlterationsAndApproximatesTheRest) {
    struct Case {
        Ratio alter;
        Accidental accidental;
    };
    // Arrowed signs lie a quarter of a semitone from their plain sign: 5/4 is 1 + 1/4 and -7/4 is
    // -2 + 1/4. A third has no sign of its own and becomes the quarter sharp of 1/2, although the
    // arrowed natural at 1/4 is nearer. Values beyond the outermost signs stop at them, and
    // INT64_MAX has to get there without overflowing.
    const Case cases[] = {
        {Ratio(1, 1), Accidental::Sharp},
        {Ratio(-2, 1), Accidental::FlatFlat},
        {Ratio(-3, 2), Accidental::ThreeQuartersFlat},
        {Ratio(0, 1), Accidental::Natural},
        {Ratio(1, 3), Accidental::QuarterSharp},
        {Ratio(1, 4), Accidental::NaturalUp},
        {Ratio(-1, 4), Accidental::NaturalDown},
        {Ratio(5, 4), Accidental::SharpUp},
        {Ratio(9, 4), Accidental::DoubleSharpUp},
        {Ratio(-7, 4), Accidental::FlatFlatUp},
        {Ratio(3, 1), Accidental::DoubleSharpUp},
        {Ratio(-9, 1), Accidental::FlatFlatDown},
        {Ratio(INT64_MAX, 1), Accidental::DoubleSharpUp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accidental_for_alter(c.alter), c.accidental) << to_string(c.alter);
    }
    // The exact variant gives nothing where no sign matches, so a caller can tell a match from an
    // approximation.
    EXPECT_FALSE(exact_accidental_for_alter(Ratio(1, 3)));
    EXPECT_EQ(exact_accidental_for_alter(Ratio(3, 2)), Accidental::ThreeQuartersSharp);
}

TEST(AvailableAccidentalName, AnArrowedSignFallsBackToItsPlainSign) {
    const auto& font = stavel_layout::testing::leland();
    EXPECT_EQ(available_accidental_name(font, Accidental::SharpUp), "accidentalSharpOneArrowUp");
    EXPECT_EQ(available_accidental_name(font, Accidental::Other), "accidentalNatural");
    stavel_layout::testing::FilteredFont lacking(font);
    lacking.missing = {"accidentalSharpOneArrowUp", "accidentalKoron"};
    EXPECT_EQ(available_accidental_name(lacking, Accidental::SharpUp), "accidentalSharp");
    // Koron has no plain sign to fall back on, so its own name comes back although the font lacks
    // it. A returned name is no proof that the glyph exists.
    EXPECT_EQ(available_accidental_name(lacking, Accidental::Koron), "accidentalKoron") << "no stand-in";
}

}  // namespace
}  // namespace stavel_layout::attributes
