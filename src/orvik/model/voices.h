// Who plays: voice identities, the properties of V: fields, and the MIDI and MusicXML instrument settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/spanned.h"

namespace orvik_core::model {

using diagnostic::Span;
using parse::field::SpannedText;
using parse::field::StemDirection;

struct VoiceId {
    std::string text;  ///< the identifier as written in its V: field
    Span span;         ///< of the voice's definition
    bool operator==(const VoiceId&) const = default;
};

/// The properties of a V: field as written; clef and octave are applied by the lowering, names by assembly.
/// Two models are equal when every field is absent on both sides or present and equal (texts and spans).
struct VoicePropertiesModel {
    std::optional<SpannedText> name;
    std::optional<SpannedText> nm;  ///< kept apart from name= so that the writer repeats the word used
    std::optional<SpannedText> subname;
    std::optional<SpannedText> snm;
    std::optional<SpannedText> clef;  ///< clef= or a bare clef word
    std::optional<StemDirection> stem;
    std::optional<SpannedText> octave;
    std::optional<SpannedText> transpose;
    std::optional<SpannedText> middle;

    /// Every field absent.
    [[nodiscard]] bool empty() const { return *this == VoicePropertiesModel{}; }
    bool operator==(const VoicePropertiesModel&) const = default;
};

/// MIDI settings of a voice (%%MIDI) or of a part instrument.
struct MidiInstrumentModel {
    Span span;                            ///< of the directive that last set one of the values
    std::optional<std::uint8_t> program;  ///< 0 to 127
    std::optional<std::uint8_t> channel;  ///< 1 to 16
    /// Controller 7: 0 to 127 from an instrument directive, any byte from a %%MIDI control command.
    std::optional<std::uint8_t> volume;
    std::optional<std::uint8_t> pan;        ///< controller 10, ranges as for `volume`
    std::optional<std::uint8_t> unpitched;  ///< percussion key, 1 to 128 as MusicXML numbers it

    [[nodiscard]] bool has_value() const { return program || channel || volume || pan || unpitched; }
    bool operator==(const MidiInstrumentModel&) const = default;
};

/// One MusicXML `<score-instrument>` with its `<midi-instrument>`; a carrier fact.
struct MusicXmlPartInstrumentModel {
    std::string id;
    std::optional<std::string> name;
    Span span;  ///< of the directive that declared it
    std::optional<MidiInstrumentModel> midi;
    bool operator==(const MusicXmlPartInstrumentModel&) const = default;
};

}  // namespace orvik_core::model
