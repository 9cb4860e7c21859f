/*
 * Turns model values such as sources, pitches, navigation actions, articulations, playback actions
 * and time signatures into the canonical fields fed to a hasher. Variants write a tag byte before
 * their payload, lists write a count before their elements, and optional values write a flag or
 * reserve the code 0 for absence, so that unlike values do not run together. Component kinds and
 * articulations pass through tables, since their canonical codes differ from the model's
 * numbering. The functions keep no state beyond the hasher, and larger encoders are built from
 * smaller ones, with encode_diagnostic calling several of them.
 */
#include "stavel/performance/fingerprint/field_encoders.h"

#include <array>
#include <utility>

#include "base/overloaded.h"

namespace stavel_performance::fingerprint {

using stavel_model::identity::ComponentKind;
namespace playback = stavel_model::playback;
namespace notation = stavel_model::notation;
namespace score = stavel_model::score;
namespace music = stavel_model::music;

namespace {

/// Canonical codes by declared position: the kinds declared before the beam keep their codes but move one up
/// from the instrument label on, the beam takes 13, and the fermata, code 51, leaves a gap the later kinds close.
constexpr std::array<std::pair<ComponentKind, std::uint8_t>, stavel_model::identity::kComponentKindCount>
    kComponentCodes{{
        {ComponentKind::Rest, 0},
        {ComponentKind::Clef, 1},
        {ComponentKind::KeySignature, 2},
        {ComponentKind::TimeSignature, 3},
        {ComponentKind::Tempo, 4},
        {ComponentKind::MeasureStyle, 5},
        {ComponentKind::Credit, 6},
        {ComponentKind::MeasureNumber, 7},
        {ComponentKind::PageNumber, 8},
        {ComponentKind::Header, 9},
        {ComponentKind::Footer, 10},
        {ComponentKind::Rights, 11},
        {ComponentKind::PartLabel, 12},
        {ComponentKind::InstrumentLabel, 14},
        {ComponentKind::Notehead, 15},
        {ComponentKind::Stem, 16},
        {ComponentKind::Flag, 17},
        {ComponentKind::Beam, 13},
        {ComponentKind::Accidental, 18},
        {ComponentKind::Dot, 19},
        {ComponentKind::LedgerLine, 20},
        {ComponentKind::Tremolo, 21},
        {ComponentKind::PlaybackTie, 22},
        {ComponentKind::Tied, 23},
        {ComponentKind::Slur, 24},
        {ComponentKind::Articulation, 25},
        {ComponentKind::Fermata, 51},
        {ComponentKind::Tuplet, 26},
        {ComponentKind::Dynamic, 27},
        {ComponentKind::Expression, 28},
        {ComponentKind::Rehearsal, 29},
        {ComponentKind::NavigationSymbol, 30},
        {ComponentKind::Harmony, 31},
        {ComponentKind::FiguredBass, 32},
        {ComponentKind::FiguredBassExtend, 33},
        {ComponentKind::LyricText, 34},
        {ComponentKind::LyricElision, 35},
        {ComponentKind::LyricHyphen, 36},
        {ComponentKind::LyricExtender, 37},
        {ComponentKind::Hairpin, 38},
        {ComponentKind::Arpeggio, 39},
        {ComponentKind::Ornament, 40},
        {ComponentKind::PitchTransition, 41},
        {ComponentKind::Bend, 42},
        {ComponentKind::ChordLine, 43},
        {ComponentKind::Technical, 44},
        {ComponentKind::Pedal, 45},
        {ComponentKind::DirectionLine, 46},
        {ComponentKind::Barline, 47},
        {ComponentKind::Repeat, 48},
        {ComponentKind::Ending, 49},
        {ComponentKind::Other, 50},
    }};

// component_code indexes the table by the kind's number, so entry i must belong to kind i; the
// first member of each pair exists for this check. It also catches a table that is too short,
// because the entries left over are filled with kind 0. It does not test that the codes are
// distinct, which has to be checked by hand when one is added.
static_assert([] {
    for (std::size_t i = 0; i < kComponentCodes.size(); ++i) {
        if (static_cast<std::size_t>(kComponentCodes[i].first) != i) {
            return false;
        }
    }
    return true;
}());

/// Canonical articulation codes by the model's number: spiccato moves behind the breath mark and caesura.
constexpr std::array<std::uint8_t, 10> kArticulationCodes{0, 1, 2, 3, 4, 5, 9, 6, 7, 8};
// These are the model's numbers, not canonical codes. The breath mark is number 8 with code 7, and
// the caesura is number 9 with code 8.
constexpr std::uint8_t kBreathMarkNumber = kArticulationNumber<notation::articulation::BreathMark>;
constexpr std::uint8_t kCaesuraNumber = kArticulationNumber<notation::articulation::Caesura>;
// The code table is written out by position, so a shift in the model's articulations would
// silently pair numbers with the wrong codes. This stops the build if either of these two moves.
static_assert(kBreathMarkNumber == 8 && kCaesuraNumber == 9, "the canonical codes follow the model's numbers");

}  // namespace

// Looks the code up by declared position without a range check, so the kind must be a declared
// one. The beam at position 17 gives 13, the fermata at 26 gives 51, and the tuplet at 27 gives
// 26.
std::uint8_t component_code(ComponentKind kind) {
    return kComponentCodes[static_cast<std::size_t>(kind)].second;
}

void encode_source(Sha256& hasher, const stavel_model::identity::SourceId& source) {
    write_u32(hasher, source.part);
    write_u32(hasher, source.measure);
    write_u32(hasher, source.event);
    write_u64(hasher, source.member);
    write_u8(hasher, component_code(source.component.kind()));
    // Only beams have a level byte, and the code 13 just before it announces it. A beam of level 2
    // gives 13, 2 and then the ordinal, while an accidental gives 18 and goes straight on to the
    // ordinal.
    if (source.component.kind() == ComponentKind::Beam) {
        write_u8(hasher, source.component.level());
    }
    write_u64(hasher, source.ordinal);
}

// The leading 0 or 1 separates the two forms. A pitched note without a diatonic value still writes
// the flag, so it differs from one whose value is 0. An unpitched key of 38 gives 1, 38.
void encode_pitch(Sha256& hasher, const SoundingPitch& pitch) {
    std::visit(base::overloaded{
                   [&](const pitch::Pitched& pitched) {
                       write_u8(hasher, 0);
                       write_ratio(hasher, pitched.chromatic);
                       write_flag(hasher, pitched.diatonic.has_value());
                       if (pitched.diatonic) {
                           write_i32(hasher, *pitched.diatonic);
                       }
                   },
                   [&](const pitch::Unpitched& unpitched) {
                       write_u8(hasher, 1);
                       write_u8(hasher, unpitched.key);
                   },
               },
               pitch.value);
}

// The tags are literals, so reordering the variant leaves the hash alone. A swing of 2 to 1 on
// eighths gives 1, 2, 1, 1 and then the optional style.
void encode_swing(Sha256& hasher, const playback::SwingPlayback& swing) {
    std::visit(base::overloaded{
                   [&](const playback::swing::Straight& straight) {
                       write_u8(hasher, 0);
                       write_option_text(hasher, straight.swing_style);
                   },
                   [&](const playback::swing::Swung& swung) {
                       write_u8(hasher, 1);
                       write_u32(hasher, swung.first);
                       write_u32(hasher, swung.second);
                       // One byte holds both presence and value: 0 for no type, 1 for the eighth
                       // and 2 for any other type. A third swing type would share the 2 unless it
                       // gets a number here.
                       std::uint8_t type = 0;
                       if (swung.swing_type) {
                           type = *swung.swing_type == playback::SwingType::Eighth ? 1 : 2;
                       }
                       write_u8(hasher, type);
                       write_option_text(hasher, swung.swing_style);
                   },
               },
               swing);
}

// The literal tags are the canonical numbers and must not be reused. They keep actions with equal
// texts apart: a DalSegno with target "A" starts with 1, a ToCoda with the same target with 4.
// DaCapo and ForwardRepeat consist of the tag alone. A new action without a lambda here fails to
// compile.
void encode_navigation(Sha256& hasher, const score::NavigationAction& action) {
    std::visit(base::overloaded{
                   [&](const score::navigation::DaCapo&) { write_u8(hasher, 0); },
                   [&](const score::navigation::DalSegno& jump) {
                       write_u8(hasher, 1);
                       write_text(hasher, jump.target);
                   },
                   [&](const score::navigation::Segno& sign) {
                       write_u8(hasher, 2);
                       write_text(hasher, sign.name);
                   },
                   [&](const score::navigation::Coda& sign) {
                       write_u8(hasher, 3);
                       write_text(hasher, sign.name);
                   },
                   [&](const score::navigation::ToCoda& jump) {
                       write_u8(hasher, 4);
                       write_text(hasher, jump.target);
                   },
                   [&](const score::navigation::Fine& fine) {
                       write_u8(hasher, 5);
                       write_text(hasher, fine.text);
                   },
                   [&](const score::navigation::ForwardRepeat&) { write_u8(hasher, 6); },
               },
               action);
}

// Named shapes write their enumerator in the same byte that holds the marker 8 for other shapes,
// so no named shape may have the value 8.
void encode_fermata_shape(Sha256& hasher, const notation::FermataShape& shape) {
    std::visit(base::overloaded{
                   [&](notation::NamedFermataShape named) { write_u8(hasher, static_cast<std::uint8_t>(named)); },
                   [&](const notation::OtherFermataShape& other) {
                       write_u8(hasher, 8);
                       write_text(hasher, other.text);
                   },
               },
               shape);
}

// Gives the model's number, which articulation_attack and the encoder below expect. The change to
// the canonical code happens only while writing.
std::uint8_t articulation_number(const notation::ArticulationKind& kind) {
    return static_cast<std::uint8_t>(kind.index());
}

// Expects the model's number: a breath mark's canonical code 7 would not be recognised as number
// 8. Whatever the tests do not name falls through to Accented, including numbers beyond the ten
// kinds, so a new articulation needs a decision here.
ArticulationAttack articulation_attack(std::uint8_t number) {
    namespace a = notation::articulation;
    if (number == kArticulationNumber<a::Staccato> || number == kArticulationNumber<a::DetachedLegato> ||
        number == kArticulationNumber<a::Staccatissimo> || number == kArticulationNumber<a::Spiccato>) {
        return ArticulationAttack::Detached;
    }
    if (number == kArticulationNumber<a::Tenuto>) {
        return ArticulationAttack::Sustained;
    }
    if (number == kBreathMarkNumber || number == kCaesuraNumber) {
        return ArticulationAttack::Unchanged;
    }
    return ArticulationAttack::Accented;
}

// Returns 0 for the articulations without a variant of their own. That 0 does not reach the hash,
// because the value is written only for the breath mark and the caesura.
std::uint8_t articulation_value(const notation::ArticulationKind& kind) {
    if (const auto* breath = std::get_if<notation::articulation::BreathMark>(&kind)) {
        return static_cast<std::uint8_t>(breath->value);
    }
    if (const auto* caesura = std::get_if<notation::articulation::Caesura>(&kind)) {
        return static_cast<std::uint8_t>(caesura->value);
    }
    return 0;
}

void encode_articulation_kind(Sha256& hasher, std::uint8_t kind, std::uint8_t value) {
    // Numbers beyond the ten kinds are written as they are; no articulation of the model has one.
    write_u8(hasher, kind < kArticulationCodes.size() ? kArticulationCodes[kind] : kind);
    // The test must use the model's number and not the code just written: spiccato, number 6, has
    // the code 9, which is also the caesura's number, and would otherwise gain a value byte. A
    // breath mark with value 2 gives 7, 2.
    if (kind == kBreathMarkNumber || kind == kCaesuraNumber) {
        write_u8(hasher, value);
    }
}

// Goes through the numeric overload, so an articulation held as a variant and one held as number
// and value hash alike.
void encode_articulation_kind(Sha256& hasher, const notation::ArticulationKind& kind) {
    encode_articulation_kind(hasher, articulation_number(kind), articulation_value(kind));
}

// Folds presence and value into one byte: 0 for none, 1 for above, 2 for any other placement.
void encode_option_placement(Sha256& hasher, const std::optional<notation::Placement>& placement) {
    std::uint8_t code = 0;
    if (placement) {
        code = *placement == notation::Placement::Above ? 1 : 2;
    }
    write_u8(hasher, code);
}

// Techniques are hashed in the order they are listed, after their count, so an empty list still
// writes 0. The tag before each text separates an Ipa from a Mute with the same wording.
void encode_play_directive(Sha256& hasher, const playback::PlayDirective& directive) {
    write_option_text(hasher, directive.id);
    write_count(hasher, directive.techniques.size());
    for (const playback::PlayTechnique& technique : directive.techniques) {
        std::visit(base::overloaded{
                       [&](const playback::technique::Ipa& ipa) {
                           write_u8(hasher, 0);
                           write_text(hasher, ipa.text);
                       },
                       [&](const playback::technique::Mute& mute) {
                           write_u8(hasher, 1);
                           write_text(hasher, mute.text);
                       },
                       [&](const playback::technique::SemiPitched& semi) {
                           write_u8(hasher, 2);
                           write_text(hasher, semi.text);
                       },
                       [&](const playback::technique::OtherPlay& other) {
                           write_u8(hasher, 3);
                           write_text(hasher, other.play_type);
                           write_text(hasher, other.text);
                       },
                   },
                   technique);
    }
}

namespace {

void encode_instrument_change(Sha256& hasher, const playback::InstrumentChange& change) {
    write_text(hasher, change.id);
    write_option_text(hasher, change.instrument.instrument_sound);
    const auto& performers = change.instrument.performers;
    // One byte covers three cases: 0 for no performers, 1 for a solo, 2 for an ensemble, whose
    // optional size follows. An ensemble of unknown size thus differs from no performers at all.
    if (!performers) {
        write_u8(hasher, 0);
    } else if (std::holds_alternative<playback::performers::Solo>(*performers)) {
        write_u8(hasher, 1);
    } else {
        write_u8(hasher, 2);
        // The last branch takes the ensemble for granted. Unlike std::visit, this chain would
        // still compile with a further alternative, and std::get would then throw.
        encode_option_u32(hasher, std::get<playback::performers::Ensemble>(*performers).size);
    }
    const auto& virtual_instrument = change.instrument.virtual_instrument;
    // The flag keeps a virtual instrument with neither library nor name distinct from having none.
    write_flag(hasher, virtual_instrument.has_value());
    if (virtual_instrument) {
        write_option_text(hasher, virtual_instrument->virtual_library);
        write_option_text(hasher, virtual_instrument->virtual_name);
    }
}

void encode_midi_device(Sha256& hasher, const playback::MidiDevice& device) {
    write_option_text(hasher, device.id);
    encode_option_u8(hasher, device.port);
    write_text(hasher, device.name);
}

// Each optional setting has its own flag, so a channel of 5 alone differs from a program of 5
// alone. Numbers are hashed as the model holds them, without any shift.
void encode_midi_instrument(Sha256& hasher, const playback::MidiInstrument& instrument) {
    write_text(hasher, instrument.id);
    encode_option_u8(hasher, instrument.midi_channel);
    write_option_text(hasher, instrument.midi_name);
    encode_option_u16(hasher, instrument.midi_bank);
    encode_option_u8(hasher, instrument.midi_program);
    encode_option_u8(hasher, instrument.midi_unpitched);
    encode_option_ratio(hasher, instrument.volume);
    encode_option_ratio(hasher, instrument.pan);
    encode_option_ratio(hasher, instrument.elevation);
}

}  // namespace

// The tag is the variant's raw index, so reordering the alternatives of PlaybackAction changes the
// hash, unlike the literal tags used for swing or navigation.
void encode_playback_action(Sha256& hasher, const playback::PlaybackAction& action) {
    write_u8(hasher, static_cast<std::uint8_t>(action.index()));
    std::visit(base::overloaded{
                   [&](const playback::InstrumentChange& change) { encode_instrument_change(hasher, change); },
                   [&](const playback::MidiDevice& device) { encode_midi_device(hasher, device); },
                   [&](const playback::MidiInstrument& instrument) { encode_midi_instrument(hasher, instrument); },
                   [&](const playback::PlayDirective& directive) { encode_play_directive(hasher, directive); },
               },
               action);
}

// Both levels of lists carry counts. After the tag and symbol, 3+2 over 8 gives one component: 1,
// 2, 3, 2, 8. The sum of 3/8 and 2/8 gives two: 2, 1, 3, 8, 1, 2, 8. Nothing is reduced, so 2/4
// and 4/8 hash differently.
void encode_time_signature(Sha256& hasher, const music::TimeSignature& time) {
    std::visit(base::overloaded{
                   [&](const music::MeasuredTime& measured) {
                       write_u8(hasher, 0);
                       write_u8(hasher, static_cast<std::uint8_t>(measured.symbol));
                       write_count(hasher, measured.components.size());
                       for (const music::TimeSignatureComponent& component : measured.components) {
                           write_count(hasher, component.beats.size());
                           for (std::uint32_t beat : component.beats) {
                               write_u32(hasher, beat);
                           }
                           write_u32(hasher, component.beat_type);
                       }
                   },
                   [&](const music::SenzaMisura& senza) {
                       write_u8(hasher, 1);
                       write_option_text(hasher, senza.text);
                   },
               },
               time.form);
}

// Absence writes the flag alone and a present 0 writes the flag and the 0, so the two stay
// distinct. The other optional encoders keep the same pattern.
void encode_option_u8(Sha256& hasher, const std::optional<std::uint8_t>& value) {
    write_flag(hasher, value.has_value());
    if (value) {
        write_u8(hasher, *value);
    }
}

// The width belongs to the canonical form: passing the same number through the 8-bit or 32-bit
// encoder is not interchangeable with this one.
void encode_option_u16(Sha256& hasher, const std::optional<std::uint16_t>& value) {
    write_flag(hasher, value.has_value());
    if (value) {
        write_u16(hasher, *value);
    }
}

void encode_option_u32(Sha256& hasher, const std::optional<std::uint32_t>& value) {
    write_flag(hasher, value.has_value());
    if (value) {
        write_u32(hasher, *value);
    }
}

void encode_option_bool(Sha256& hasher, const std::optional<bool>& value) {
    write_flag(hasher, value.has_value());
    // Tests for presence and not for truth, so a present false is still written after its flag,
    // and three states remain distinct.
    if (value) {
        write_bool(hasher, *value);
    }
}

// An explicit ratio of zero, such as a volume of 0, is written after the flag and does not count
// as unset.
void encode_option_ratio(Sha256& hasher, const std::optional<stavel_model::ratio::Ratio>& value) {
    write_flag(hasher, value.has_value());
    if (value) {
        write_ratio(hasher, *value);
    }
}

}  // namespace stavel_performance::fingerprint
