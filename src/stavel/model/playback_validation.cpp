// Checks the playback data of a part against the ranges the reader guarantees, so that a score built or changed
// elsewhere is reported the same way.
#include <algorithm>
#include <array>

#include "stavel/model/validation.h"

namespace stavel_model::score {

namespace {

using ratio::Ratio;
using Int128 = ratio::detail::Int128;
using MeasureNumber = std::optional<std::string_view>;

/// One kind of finding: its stable code and the subject its message names.
struct Finding {
    // Both views point at the string literals of the constants below, so a Finding owns no text
    // and is cheap to pass around.
    std::string_view code;
    std::string_view subject;
};

namespace finding {
constexpr Finding kScoreInstrumentId{"model.playback.score_instrument.id.empty", "score-instrument id"};
constexpr Finding kScoreInstrumentUnpitched{"model.playback.score_instrument.unpitched.invalid",
                                            "score-instrument midi-unpitched projection"};
constexpr Finding kEnsembleSize{"model.playback.instrument.ensemble_size.invalid", "ensemble size"};
constexpr Finding kTransposeStaff{"model.playback.transpose.staff.invalid", "transpose staff"};
constexpr Finding kTransposeEventStaff{"model.playback.transpose.event_staff.mismatch", "transpose event staff"};
constexpr Finding kTransposeChromatic{"model.playback.transpose.chromatic.invalid", "transpose chromatic"};
constexpr Finding kDirectionOffset{"model.playback.direction.offset.invalid", "direction offset"};
constexpr Finding kSoundTempo{"model.playback.sound.tempo.invalid", "sound tempo"};
constexpr Finding kSoundDynamics{"model.playback.sound.dynamics.invalid", "sound dynamics"};
constexpr Finding kSoundDivisions{"model.playback.sound.divisions.invalid", "sound divisions"};
constexpr Finding kSoundPan{"model.playback.sound.pan.invalid", "sound pan"};
constexpr Finding kSoundElevation{"model.playback.sound.elevation.invalid", "sound elevation"};
// The three pedals share one subject, so only the code tells which pedal a finding is about.
constexpr Finding kDamperPedal{"model.playback.sound.damper_pedal.invalid", "sound pedal"};
constexpr Finding kSoftPedal{"model.playback.sound.soft_pedal.invalid", "sound pedal"};
constexpr Finding kSostenutoPedal{"model.playback.sound.sostenuto_pedal.invalid", "sound pedal"};
constexpr Finding kSwing{"model.playback.sound.swing.invalid", "sound swing ratio"};
constexpr Finding kSoundOffset{"model.playback.sound.offset.invalid", "sound offset"};
constexpr Finding kNoteInstrumentId{"model.playback.note.instrument_id.empty", "note instrument id"};
constexpr Finding kNoteAttack{"model.playback.note.attack.invalid", "note attack"};
constexpr Finding kNoteRelease{"model.playback.note.release.invalid", "note release"};
constexpr Finding kNoteDynamics{"model.playback.note.dynamics.invalid", "note dynamics"};
constexpr Finding kNoteEndDynamics{"model.playback.note.end_dynamics.invalid", "note end-dynamics"};
constexpr Finding kPlayId{"model.playback.play.id.empty", "play id"};
constexpr Finding kPlayTechnique{"model.playback.play.technique.invalid", "play technique"};
constexpr Finding kInstrumentChangeId{"model.playback.instrument_change.id.empty", "instrument-change id"};
constexpr Finding kMidiDeviceId{"model.playback.midi_device.id.empty", "midi-device id"};
constexpr Finding kMidiDevicePort{"model.playback.midi_device.port.invalid", "midi-device port"};
constexpr Finding kMidiInstrumentId{"model.playback.midi_instrument.id.empty", "midi-instrument id"};
constexpr Finding kMidiChannel{"model.playback.midi_instrument.channel.invalid", "midi-channel"};
constexpr Finding kMidiProgram{"model.playback.midi_instrument.program.invalid", "midi-program"};
constexpr Finding kMidiUnpitched{"model.playback.midi_instrument.unpitched.invalid", "midi-unpitched"};
constexpr Finding kMidiBank{"model.playback.midi_instrument.bank.invalid", "midi-bank"};
constexpr Finding kMidiVolume{"model.playback.midi_instrument.volume.invalid", "volume"};
constexpr Finding kMidiPan{"model.playback.midi_instrument.pan.invalid", "pan"};
constexpr Finding kMidiElevation{"model.playback.midi_instrument.elevation.invalid", "elevation"};
}  // namespace finding

// MIDI numbers are counted from 1 in MusicXML.
constexpr int kMidiChannels = 16;
constexpr int kMidiPorts = 16;
// Limits the midi-unpitched of a midi-instrument and also the copy of it kept on an instrument
// label.
constexpr int kMidiKeys = 128;
constexpr int kMidiPrograms = 128;
constexpr int kMidiBanks = 16384;
constexpr std::int64_t kMaximumPercent = 100;
// Used with both signs, as the range -180 to 180 for pan and elevation.
constexpr std::int64_t kHalfTurnDegrees = 180;

// The size has to match the number of entries: a larger one would leave empty views at the end,
// and accepted() would then let an empty text through.
constexpr std::array<std::string_view, 15> kMuteValues = {
    "on",  "off",      "straight", "cup",       "harmon-no-stem", "harmon-stem", "bucket", "plunger",
    "hat", "solotone", "practice", "stop-mute", "stop-hand",      "echo",        "palm",
};
constexpr std::array<std::string_view, 6> kSemiPitchedValues = {"high",       "medium-high", "medium",
                                                                "medium-low", "low",         "very-low"};

/// A ratio is invalid when its denominator is not positive.
bool invalid(const Ratio& value) {
    // This test has to come before any comparison. A negative denominator would turn the
    // inequalities in within() round, and 0/0 would pass every range there, since both sides
    // become 0.
    return value.den <= 0;
}

/// Whether a valid ratio lies in [low, high], compared exactly by cross-multiplication.
bool within(const Ratio& value, std::int64_t low, std::int64_t high) {
    // 128 bits keep the products exact: a bound such as 180 times a large 64-bit denominator would
    // overflow 64 bits. For 201/2 in 0 to 100 the test is 201 <= 100 * 2, which fails, although
    // integer division would have given 100 and passed.
    const Int128 n = value.num;
    const Int128 d = value.den;
    return n >= Int128{low} * d && n <= Int128{high} * d;
}

// Once the denominator is known to be positive, the sign of the numerator is the sign of the
// value. Zero passes.
bool invalid_or_negative(const Ratio& value) {
    return invalid(value) || value.num < 0;
}

// The order of the two tests matters, because within() presumes a positive denominator. Both
// bounds are allowed values: with -180 to 180, 180/1 passes and 361/2 is reported, since 361 >
// 360.
bool invalid_or_outside(const Ratio& value, std::int64_t low, std::int64_t high) {
    return invalid(value) || !within(value, low, high);
}

template <class Number>
bool outside(Number value, int low, int high) {
    // Widening to int lets the 8-bit and 16-bit fields share one template. Both ends are allowed,
    // so with 1 to 16 the values 1 and 16 pass while 0 and 17 do not.
    return static_cast<int>(value) < low || static_cast<int>(value) > high;
}

template <class Range>
bool accepted(const Range& values, std::string_view text) {
    // The comparison is exact, with no trimming or case folding: "cup" matches, but "Cup" or "
    // cup" does not.
    return std::find(values.begin(), values.end(), text) != values.end();
}

// Binds the part, the measure and the collector once, so that each check names only its condition
// and its finding. It holds references and a borrowed view, so it must not outlive the arguments
// it was built from; the validators below each build one on the stack for the length of a call.
class PartChecks {
  public:
    PartChecks(const Part& part, MeasureNumber measure, WarningCollector& collector)
        : part_(part), measure_(measure), collector_(collector) {}

    // Const although it adds to the collector, because the collector is held by reference and is
    // not part of this object's own state.
    void report(const Finding& finding) const {
        push_invalid(collector_, finding.code, part_, measure_, finding.subject);
    }
    // The condition is worked out before the call, so callers must guard an optional inside the
    // expression itself, as in `value && invalid(*value)`. An absent value then counts as correct.
    void report_if(bool found, const Finding& finding) const {
        if (found) {
            report(finding);
        }
    }

    // Missing performers and a solo have no number to check and pass.
    void ensemble(const std::optional<playback::InstrumentPerformers>& performers) const {
        if (!performers) {
            return;
        }
        if (const auto* ensemble = std::get_if<playback::performers::Ensemble>(&*performers)) {
            // Comparing the optional itself with 0 is deliberate: an absent size is not equal to 0
            // and passes, and only a stored zero is reported.
            report_if(ensemble->size == 0u, finding::kEnsembleSize);
        }
    }

    // The caller passes the finding, since the same test serves all three pedals. Down and Up
    // carry no value, so only a Depth can fail.
    void pedal(const std::optional<playback::PedalPlayback>& pedal, const Finding& finding) const {
        if (!pedal) {
            return;
        }
        if (const auto* depth = std::get_if<playback::pedal::Depth>(&*pedal)) {
            const Ratio& value = depth->percent;
            // The denominator is tested first because within() relies on it. 0/1 and 100/1 pass,
            // while 201/2 gives one finding.
            report_if(invalid(value) || value.num < 0 || !within(value, 0, kMaximumPercent), finding);
        }
    }

  private:
    const Part& part_;
    // Empty for findings that belong to the part as a whole rather than to a measure.
    MeasureNumber measure_;
    WarningCollector& collector_;
};

void validate_instrument_labels(const Part& part, WarningCollector& collector) {
    // Labels come from the part list, so there is no measure to name.
    const PartChecks checks(part, std::nullopt, collector);
    for (const InstrumentLabel& instrument : part.labels.instruments) {
        checks.report_if(instrument.id.empty(), finding::kScoreInstrumentId);
        // The label holds a copy of a midi-instrument's key, so one bad key can be reported twice:
        // here, and under the midi-instrument's own code when the part's actions are checked.
        checks.report_if(instrument.unpitched && outside(*instrument.unpitched, 1, kMidiKeys),
                         finding::kScoreInstrumentUnpitched);
        checks.ensemble(instrument.playback.performers);
    }
}

// The whole event is needed besides the transpose, because the staff it has to agree with is
// stored on the event.
void validate_transpose(const music::Transpose& transpose, const Event& event, const Part& part, MeasureNumber measure,
                        WarningCollector& collector) {
    const PartChecks checks(part, measure, collector);
    // A stored count of 0 is treated as one staff, so that staff 1 stays acceptable.
    const int staves = std::max<int>(part.staves, 1);
    checks.report_if(transpose.number && outside(*transpose.number, 1, staves), finding::kTransposeStaff);
    // A transpose without a number is expected on staff 1, so an event on staff 2 without a number
    // is reported. This test is independent of the one above: number 3 on an event of staff 3 in a
    // two-staff part fails only the range test.
    checks.report_if(event.staff != transpose.number.value_or(1), finding::kTransposeEventStaff);
    // Only the denominator is checked, since a transposition may go up or down by any amount.
    checks.report_if(invalid(transpose.chromatic), finding::kTransposeChromatic);
}

// A default sound passes without findings, because each check needs a value that is present or an
// action in the list.
void validate_sound(const playback::SoundPlayback& sound, const Part& part, MeasureNumber measure,
                    WarningCollector& collector) {
    const PartChecks checks(part, measure, collector);
    checks.report_if(sound.tempo && invalid_or_negative(*sound.tempo), finding::kSoundTempo);
    checks.report_if(sound.dynamics && invalid_or_negative(*sound.dynamics), finding::kSoundDynamics);
    // Zero is refused here, unlike for tempo and dynamics, which only have to be non-negative.
    checks.report_if(sound.divisions && (invalid(*sound.divisions) || sound.divisions->num <= 0),
                     finding::kSoundDivisions);
    checks.report_if(sound.pan && invalid_or_outside(*sound.pan, -kHalfTurnDegrees, kHalfTurnDegrees),
                     finding::kSoundPan);
    checks.report_if(sound.elevation && invalid_or_outside(*sound.elevation, -kHalfTurnDegrees, kHalfTurnDegrees),
                     finding::kSoundElevation);
    checks.pedal(sound.damper_pedal, finding::kDamperPedal);
    checks.pedal(sound.soft_pedal, finding::kSoftPedal);
    checks.pedal(sound.sostenuto_pedal, finding::kSostenutoPedal);
    for (const playback::PlaybackAction& action : sound.actions) {
        // The actions of a sound go through the same function as those of the part list, but carry
        // the measure number.
        validate_action(action, part, measure, collector);
    }
    if (sound.swing) {
        if (const auto* swung = std::get_if<playback::swing::Swung>(&*sound.swing)) {
            // Straight swing has no ratio to check. A ratio of 0:0 still gives a single finding.
            checks.report_if(swung->first == 0 || swung->second == 0, finding::kSwing);
        }
    }
    // The sign is left free; only a denominator of 0 or less is reported.
    checks.report_if(sound.offset && invalid(sound.offset->duration), finding::kSoundOffset);
}

void validate_direction(const DirectionMark& direction, const Part& part, MeasureNumber measure,
                        WarningCollector& collector) {
    const PartChecks checks(part, measure, collector);
    // The direction's offset and the offset of its sound are separate values with separate codes,
    // so both can be reported for one direction.
    checks.report_if(direction.offset && invalid(direction.offset->duration), finding::kDirectionOffset);
    validate_sound(direction.sound, part, measure, collector);
}

// Event kinds not named here pass unchecked, so a new kind that carries playback data needs its
// own branch.
void validate_event(const Event& event, const Part& part, MeasureNumber measure, WarningCollector& collector) {
    if (const auto* note = std::get_if<Note>(&event.kind)) {
        validate_note(note->playback, part, measure, collector);
    } else if (const auto* chord = std::get_if<event::Chord>(&event.kind)) {
        // Each chord member has its own playback attributes and is checked like a single note, so
        // one chord can give findings for several members.
        for (const ChordMember& member : chord->members) {
            validate_note(member.note.playback, part, measure, collector);
        }
    } else if (const auto* transpose = std::get_if<music::Transpose>(&event.kind)) {
        validate_transpose(*transpose, event, part, measure, collector);
    } else if (const auto* direction = std::get_if<DirectionMark>(&event.kind)) {
        validate_direction(*direction, part, measure, collector);
    }
}

}  // namespace

// Builds the warning for every finding reported through PartChecks, which keeps their form the
// same.
void push_invalid(WarningCollector& collector, std::string_view code, const Part& part,
                  std::optional<std::string_view> measure_number, std::string_view subject) {
    model_warning::InvalidPlayback warning;
    warning.code = code;
    warning.part_id = part.id;
    // Without a measure the field keeps its default, which marks a finding about the part list.
    if (measure_number) {
        warning.measure_number = std::string(*measure_number);
    }
    warning.subject = subject;
    collector.push(std::move(warning));
}

// Findings arrive in a fixed order: instrument labels, then the part-list actions, then the events
// measure by measure. The part is only read, never corrected.
void validate_part_playback(const Part& part, WarningCollector& collector) {
    validate_instrument_labels(part, collector);
    // All four kinds of action are checked here, even though a part list is expected to hold only
    // midi-device and midi-instrument.
    for (const playback::PlaybackAction& action : part.labels.playback.actions) {
        validate_action(action, part, std::nullopt, collector);
    }
    for (const Measure& measure : part.measures) {
        for (const Event& event : measure.events) {
            validate_event(event, part, measure.number, collector);
        }
    }
}

void validate_action(const playback::PlaybackAction& action, const Part& part,
                     std::optional<std::string_view> measure_number, WarningCollector& collector) {
    const PartChecks checks(part, measure_number, collector);
    if (const auto* change = std::get_if<playback::InstrumentChange>(&action)) {
        checks.report_if(change->id.empty(), finding::kInstrumentChangeId);
        checks.ensemble(change->instrument.performers);
    } else if (const auto* device = std::get_if<playback::MidiDevice>(&action)) {
        // The id of a device is optional, so only one that is present but empty is reported; the
        // ids of an instrument change and of a midi-instrument are required.
        checks.report_if(device->id && device->id->empty(), finding::kMidiDeviceId);
        checks.report_if(device->port && outside(*device->port, 1, kMidiPorts), finding::kMidiDevicePort);
    } else if (const auto* instrument = std::get_if<playback::MidiInstrument>(&action)) {
        checks.report_if(instrument->id.empty(), finding::kMidiInstrumentId);
        // Each number is optional and is tested on its own, so one midi-instrument can give
        // several findings.
        checks.report_if(instrument->midi_channel && outside(*instrument->midi_channel, 1, kMidiChannels),
                         finding::kMidiChannel);
        checks.report_if(instrument->midi_program && outside(*instrument->midi_program, 1, kMidiPrograms),
                         finding::kMidiProgram);
        checks.report_if(instrument->midi_unpitched && outside(*instrument->midi_unpitched, 1, kMidiKeys),
                         finding::kMidiUnpitched);
        checks.report_if(instrument->midi_bank && outside(*instrument->midi_bank, 1, kMidiBanks), finding::kMidiBank);
        checks.report_if(instrument->volume && invalid_or_outside(*instrument->volume, 0, kMaximumPercent),
                         finding::kMidiVolume);
        checks.report_if(instrument->pan && invalid_or_outside(*instrument->pan, -kHalfTurnDegrees, kHalfTurnDegrees),
                         finding::kMidiPan);
        checks.report_if(
            instrument->elevation && invalid_or_outside(*instrument->elevation, -kHalfTurnDegrees, kHalfTurnDegrees),
            finding::kMidiElevation);
    } else if (const auto* play = std::get_if<playback::PlayDirective>(&action)) {
        validate_play(*play, part, measure_number, collector);
    }
}

void validate_note(const playback::NotePlayback& note, const Part& part, std::optional<std::string_view> measure_number,
                   WarningCollector& collector) {
    const PartChecks checks(part, measure_number, collector);
    for (const std::string& instrument : note.instruments) {
        checks.report_if(instrument.empty(), finding::kNoteInstrumentId);
    }
    // Attack and release may be negative, so only their denominators are checked, whereas the two
    // dynamics below must also be at least 0.
    checks.report_if(note.attack && invalid(*note.attack), finding::kNoteAttack);
    checks.report_if(note.release && invalid(*note.release), finding::kNoteRelease);
    checks.report_if(note.dynamics && invalid_or_negative(*note.dynamics), finding::kNoteDynamics);
    checks.report_if(note.end_dynamics && invalid_or_negative(*note.end_dynamics), finding::kNoteEndDynamics);
    for (const playback::PlayDirective& play : note.plays) {
        validate_play(play, part, measure_number, collector);
    }
}

void validate_play(const playback::PlayDirective& play, const Part& part,
                   std::optional<std::string_view> measure_number, WarningCollector& collector) {
    const PartChecks checks(part, measure_number, collector);
    checks.report_if(play.id && play.id->empty(), finding::kPlayId);
    for (const playback::PlayTechnique& technique : play.techniques) {
        // Starting from true lets an Ipa, which has no branch below, pass with any text.
        bool is_accepted = true;
        if (const auto* mute = std::get_if<playback::technique::Mute>(&technique)) {
            is_accepted = accepted(kMuteValues, mute->text);
        } else if (const auto* semi = std::get_if<playback::technique::SemiPitched>(&technique)) {
            is_accepted = accepted(kSemiPitchedValues, semi->text);
        } else if (const auto* other = std::get_if<playback::technique::OtherPlay>(&technique)) {
            // Only the type is required; the text may be anything, even empty.
            is_accepted = !other->play_type.empty();
        }
        // Reported once per rejected technique, so a play with two unknown mutes reports the same
        // finding twice.
        checks.report_if(!is_accepted, finding::kPlayTechnique);
    }
}

}  // namespace stavel_model::score
