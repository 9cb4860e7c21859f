/*
 * Checks the warnings that validation gives for playback data in sounds, MIDI instruments,
 * transpositions and notes. Most tests build a small part with the score fixture, run
 * validate_part_playback with a collector and compare the warning codes in order. The collector
 * merges repeats of a finding and counts them, so each case uses a fresh one. The remaining tests
 * check merging through the validation of a whole score and through a collector with a small
 * limit.
 */
#include <gtest/gtest.h>

#include "score_fixture.h"
#include "stavel/model/validation.h"

namespace stavel_model::testing {
namespace {

using score::ModelWarning;
using score::model_warning::InvalidPlayback;

/// The codes of the playback warnings of one part, in order.
std::vector<std::string> codes_of(const std::vector<ModelWarning>& warnings) {
    std::vector<std::string> codes;
    for (const ModelWarning& warning : warnings) {
        // Warnings of other kinds are skipped, so an empty expected list says only that no
        // playback warning was found.
        if (const auto* playback = std::get_if<InvalidPlayback>(&warning)) {
            codes.push_back(playback->code);
        }
    }
    return codes;
}

Event direction_with(playback::SoundPlayback sound) {
    score::DirectionMark direction;
    direction.sound = std::move(sound);
    return at(direction, Ratio());
}

// Wraps the sound in a direction at the start of the one measure of a part. The new collector
// keeps a finding from merging with that of an earlier case.
std::vector<std::string> sound_codes(playback::SoundPlayback sound) {
    score::WarningCollector collector;
    score::validate_part_playback(part("P1", {measure("1", {direction_with(std::move(sound))})}), collector);
    return codes_of(collector.warnings());
}

// Sets the fields directly because the two-argument constructor normalizes its input: Ratio(120,
// 0) would become 0/1, and the check for a bad denominator would never see it.
Ratio raw(std::int64_t num, std::int64_t den) {
    Ratio value;
    value.num = num;
    value.den = den;
    return value;
}

struct SoundCase {
    const char* name;
    playback::SoundPlayback sound;
    std::vector<std::string> expected;
};

// The callable receives a default sound by reference and changes just the fields under test, so
// that a warning can be traced to them.
playback::SoundPlayback sound_of(auto set) {
    playback::SoundPlayback sound;
    set(sound);
    return sound;
}

TEST(PlaybackValidation, SoundValuesAreCheckedExactly) {
    // The cases sit on and just beyond the limits. A pedal depth of 100 and a pan of 180 pass,
    // while 10001/100 and 361/2 fail, so limits are inclusive and nothing is rounded before the
    // comparison. Zero is accepted as a tempo but not as divisions.
    const SoundCase cases[] = {
        {"tempo 0", sound_of([](auto& s) { s.tempo = Ratio(); }), {}},
        {"tempo with no denominator",
         sound_of([](auto& s) { s.tempo = raw(120, 0); }),
         {"model.playback.sound.tempo.invalid"}},
        {"negative dynamics",
         sound_of([](auto& s) { s.dynamics = Ratio(-1, 2); }),
         {"model.playback.sound.dynamics.invalid"}},
        {"divisions 0", sound_of([](auto& s) { s.divisions = Ratio(); }), {"model.playback.sound.divisions.invalid"}},
        {"pedal depth 100", sound_of([](auto& s) { s.damper_pedal = playback::pedal::Depth{Ratio(100, 1)}; }), {}},
        {"pedal depth 100.01",
         sound_of([](auto& s) { s.soft_pedal = playback::pedal::Depth{Ratio(10001, 100)}; }),
         {"model.playback.sound.soft_pedal.invalid"}},
        {"negative sostenuto",
         sound_of([](auto& s) { s.sostenuto_pedal = playback::pedal::Depth{Ratio(-1, 1)}; }),
         {"model.playback.sound.sostenuto_pedal.invalid"}},
        {"pan 180", sound_of([](auto& s) { s.pan = Ratio(180, 1); }), {}},
        {"pan 180.5", sound_of([](auto& s) { s.pan = Ratio(361, 2); }), {"model.playback.sound.pan.invalid"}},
        {"elevation -180.5",
         sound_of([](auto& s) { s.elevation = Ratio(-361, 2); }),
         {"model.playback.sound.elevation.invalid"}},
        // Cross products of a huge value pass 64 bits; the comparison must still be right.
        {"huge pan", sound_of([](auto& s) { s.pan = Ratio(INT64_MAX, INT64_MAX - 1); }), {}},
        {"unswung pair",
         sound_of([](auto& s) {
             s.swing = playback::swing::Swung{2, 0, {}, {}};
         }),
         {"model.playback.sound.swing.invalid"}},
        {"offset without denominator",
         sound_of([](auto& s) {
             // A negative denominator is rejected as well as a zero one, though the fraction could
             // be read as -1/4.
             s.offset = playback::PlaybackOffset{raw(1, -4), {}};
         }),
         {"model.playback.sound.offset.invalid"}},
        {"actions in order",
         sound_of([](auto& s) {
             s.tempo = Ratio(-1, 1);
             // The expected codes follow the order of checking: the sound's own tempo first, then
             // the actions in list order, and within the MIDI instrument its id before its
             // channel. Channel 17 is one above the highest accepted.
             s.actions = {playback::MidiInstrument{"", 17}, playback::InstrumentChange{"", {}}};
         }),
         {"model.playback.sound.tempo.invalid", "model.playback.midi_instrument.id.empty",
          "model.playback.midi_instrument.channel.invalid", "model.playback.instrument_change.id.empty"}},
    };
    for (const SoundCase& c : cases) {
        EXPECT_EQ(sound_codes(c.sound), c.expected) << c.name;
    }
}

struct InstrumentCase {
    const char* name;
    playback::MidiInstrument instrument;
    std::vector<std::string> expected;
};

// Gives the instrument a usable id before the callable runs, so that an empty id is reported only
// where a case asks for it.
playback::MidiInstrument instrument_of(auto set) {
    playback::MidiInstrument instrument;
    instrument.id = "P1-I1";
    set(instrument);
    return instrument;
}

TEST(PlaybackValidation, MidiInstrumentRanges) {
    // The first case uses the ends of the ranges: 16 for the channel, 128 for the program, 16384
    // for the bank and 1 for the unpitched note. Counting starts at 1, so 0 is out of range for
    // channel and unpitched note. The second case breaks each field at once and so also fixes the
    // order of the codes.
    const InstrumentCase cases[] = {
        {"all in range",
         instrument_of([](auto& i) {
             i.midi_channel = 16;
             i.midi_program = 128;
             i.midi_unpitched = 1;
             i.midi_bank = 16384;
             i.volume = Ratio(100, 1);
             i.pan = Ratio(-180, 1);
             i.elevation = Ratio(180, 1);
         }),
         {}},
        {"all out of range",
         instrument_of([](auto& i) {
             i.id = "";
             i.midi_channel = 0;
             i.midi_program = 129;
             i.midi_unpitched = 0;
             i.midi_bank = 16385;
             i.volume = Ratio(-1, 10);
             i.pan = Ratio(181, 1);
             i.elevation = raw(1, 0);
         }),
         {"model.playback.midi_instrument.id.empty", "model.playback.midi_instrument.channel.invalid",
          "model.playback.midi_instrument.program.invalid", "model.playback.midi_instrument.unpitched.invalid",
          "model.playback.midi_instrument.bank.invalid", "model.playback.midi_instrument.volume.invalid",
          "model.playback.midi_instrument.pan.invalid", "model.playback.midi_instrument.elevation.invalid"}},
    };
    for (const InstrumentCase& c : cases) {
        // The part has no measures, which shows that actions stored on the part itself are checked
        // without any event.
        Part p = part("P1", {});
        p.labels.playback.actions.push_back(c.instrument);
        score::WarningCollector collector;
        score::validate_part_playback(p, collector);
        EXPECT_EQ(codes_of(collector.warnings()), c.expected) << c.name;
    }
}

TEST(PlaybackValidation, PartLevelValuesComeFirstAndHaveNoMeasure) {
    // The bad tempo lies in the measure, while the faults added below lie on the part. Their codes
    // must come first although the measure was filled in earlier.
    Part p = part("P1", {measure("4", {direction_with(sound_of([](auto& s) { s.tempo = Ratio(-1, 1); }))})});
    score::InstrumentLabel drum;
    drum.id = "P1-I1";
    drum.unpitched = 129;
    drum.playback.performers = playback::performers::Ensemble{0};
    p.labels.instruments.push_back(drum);
    // The empty device id and port 17 are two separate findings of one action.
    p.labels.playback.actions.push_back(playback::MidiDevice{"", "", 17});

    score::WarningCollector collector;
    score::validate_part_playback(p, collector);
    const auto& warnings = collector.warnings();
    EXPECT_EQ(codes_of(warnings),
              (std::vector<std::string>{
                  "model.playback.score_instrument.unpitched.invalid",
                  "model.playback.instrument.ensemble_size.invalid", "model.playback.midi_device.id.empty",
                  "model.playback.midi_device.port.invalid", "model.playback.sound.tempo.invalid"}));
    // A finding on the part itself belongs to no measure. The one from the sound carries the
    // measure's number text "4", not its index, which is 0 here.
    EXPECT_EQ(std::get<InvalidPlayback>(warnings[0]).measure_number, std::nullopt);
    EXPECT_EQ(std::get<InvalidPlayback>(warnings[0]).subject, "score-instrument midi-unpitched projection");
    EXPECT_EQ(std::get<InvalidPlayback>(warnings[4]).measure_number, "4");
}

TEST(PlaybackValidation, FindingsMergePerPartAndCode) {
    const Event loud_negative = direction_with(sound_of([](auto& s) { s.dynamics = Ratio(-5, 1); }));
    std::vector<Measure> measures;
    for (int i = 1; i <= 8; ++i) {
        // Four quarter notes fill each measure, and measures 3 and 7 also carry the bad sound. The
        // whole list of warnings is compared below, so the notes must not cause a warning of
        // another kind.
        measures.push_back(measure(
            std::to_string(i), joined(run(4), i == 3 || i == 7 ? std::vector{loud_negative} : std::vector<Event>{})));
    }
    const auto warnings = score_of({part("P1", measures), part("P2", measures)}).validate();
    // The merged warning keeps measure "3", where the finding was first met, and measure 7 only
    // raises its count to 2. Both parts hold the same measures, yet each has its own warning
    // because the part is included in the comparison.
    const std::vector<ModelWarning> expected = {
        InvalidPlayback{"model.playback.sound.dynamics.invalid", "P1", "3", "sound dynamics", 2},
        InvalidPlayback{"model.playback.sound.dynamics.invalid", "P2", "3", "sound dynamics", 2},
    };
    EXPECT_EQ(warnings, expected);
}

// number is the staff that the transposition names, with nullopt for the whole part, and
// event_staff is the staff on which its event is placed. The two are checked against each other.
struct TransposeCase {
    const char* name;
    std::optional<std::uint8_t> number;
    std::uint8_t event_staff;
    Ratio chromatic;
    std::vector<std::string> expected;
};

TEST(PlaybackValidation, TranspositionStaves) {
    // A transposition of the whole part belongs on staff 1, and one that names a staff belongs on
    // that staff. Number 2 placed on staff 1 of a one-staff part thus breaks two rules: the staff
    // does not exist, and the event is on another one.
    const TransposeCase cases[] = {
        {"whole part on staff 1", std::nullopt, 1, Ratio(-2, 1), {}},
        {"staff 2 of a one-staff part",
         2,
         1,
         Ratio(),
         {"model.playback.transpose.staff.invalid", "model.playback.transpose.event_staff.mismatch"}},
        {"whole part on staff 2", std::nullopt, 2, Ratio(), {"model.playback.transpose.event_staff.mismatch"}},
        {"chromatic without denominator", std::nullopt, 1, raw(3, 0), {"model.playback.transpose.chromatic.invalid"}},
    };
    for (const TransposeCase& c : cases) {
        music::Transpose transpose;
        transpose.number = c.number;
        transpose.chromatic = c.chromatic;
        score::WarningCollector collector;
        score::validate_part_playback(part("P1", {measure("1", {at(transpose, Ratio(), c.event_staff)})}), collector);
        EXPECT_EQ(codes_of(collector.warnings()), c.expected) << c.name;
    }
}

TEST(PlaybackValidation, NotesAndPlayTechniques) {
    Note played = note();
    // The two empty ids share a code and merge into one warning with a count of 2. The filled id
    // gives none.
    played.playback.instruments = {"P1-I1", "", ""};
    played.playback.attack = raw(1, 0);
    played.playback.end_dynamics = Ratio(-1, 1);
    playback::PlayDirective play;
    play.id = "";
    // Two of these five techniques are rejected. They share one code, so they appear as a single
    // warning with two occurrences.
    play.techniques = {playback::technique::Mute{" cup "}, playback::technique::Mute{"cup"},
                       playback::technique::SemiPitched{"very-low"}, playback::technique::OtherPlay{"", "x"},
                       playback::technique::Ipa{""}};
    played.playback.plays.push_back(play);
    // The note under test is the second member, so the check must look past the first note of a
    // chord. The chord holds a copy, which is why the note is filled in before this line.
    score::event::Chord chord{{{note(), 1, 1}, {played, 1, 1}}};

    score::WarningCollector collector;
    score::validate_part_playback(part("P1", {measure("1", {at(chord, Ratio())})}), collector);
    EXPECT_EQ(codes_of(collector.warnings()),
              (std::vector<std::string>{"model.playback.note.instrument_id.empty", "model.playback.note.attack.invalid",
                                        "model.playback.note.end_dynamics.invalid", "model.playback.play.id.empty",
                                        "model.playback.play.technique.invalid"}));
    EXPECT_EQ(std::get<InvalidPlayback>(collector.warnings()[0]).occurrences, 2u);
    EXPECT_EQ(std::get<InvalidPlayback>(collector.warnings()[4]).occurrences, 2u);
}

TEST(WarningCollector, AtTheLimitNewFindingsCountAndRepeatsMerge) {
    const Part p = part("P1", {});
    // With room for one warning, the total runs 1, 2, 2, 3: the first finding is stored, the
    // second is dropped but counted, the third merges into the stored one without raising the
    // total, and the fourth is dropped and counted again.
    score::WarningCollector collector(1);
    score::push_invalid(collector, "model.playback.play.id.empty", p, "1", "play id");
    score::push_invalid(collector, "model.playback.note.attack.invalid", p, "2", "note attack");
    score::push_invalid(collector, "model.playback.play.id.empty", p, "3", "play id");
    // A finding dropped at the limit cannot be merged into: it counts again.
    score::push_invalid(collector, "model.playback.note.attack.invalid", p, "4", "note attack");
    EXPECT_EQ(collector.total(), 3u);
    ASSERT_EQ(collector.warnings().size(), 1u);
    EXPECT_EQ(collector.warnings()[0],
              ModelWarning(InvalidPlayback{"model.playback.play.id.empty", "P1", "1", "play id", 2}));
}

}  // namespace
}  // namespace stavel_model::testing
