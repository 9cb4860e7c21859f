// Keys, meters and tempi as the notation model keeps them, with the accidental codes notes and keys share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/model/fraction.h"
#include "orvik/syntax/diagnostic.h"
#include "orvik/syntax/music.h"

namespace orvik_core::model {

using diagnostic::Span;

/// One byte: 0 double flat, 1 flat, 2 natural, 3 sharp, 4 double sharp. A field that admits none is optional.
using Accidental = syntax::music::AccidentalKind;

/// Semitones of an accidental: the code minus 2.
[[nodiscard]] constexpr std::int8_t alteration(Accidental accidental) {
    const auto code = static_cast<std::uint8_t>(accidental);
    return code <= 4 ? static_cast<std::int8_t>(code - 2) : std::int8_t{0};
}

/// Semitones of an optional accidental; none alters nothing.
[[nodiscard]] constexpr std::int8_t alteration(std::optional<Accidental> accidental) {
    return accidental ? alteration(*accidental) : std::int8_t{0};
}

struct KeyAccidentalModel {
    Span span;              ///< of the accidental as written
    char32_t letter = 'C';  ///< upper case
    Accidental accidental = Accidental::Natural;
    bool operator==(const KeyAccidentalModel&) const = default;
};

/// The modes a key can name, with their MusicXML names.
enum class KeyModeModel : std::uint8_t { Major, Minor, Ionian, Dorian, Phrygian, Lydian, Mixolydian, Aeolian, Locrian };

/// The MusicXML `<mode>` text of a mode.
[[nodiscard]] std::string_view musicxml_mode_name(KeyModeModel mode);

/// The mode a MusicXML `<mode>` text names; none for "none" or an unknown word.
[[nodiscard]] std::optional<KeyModeModel> key_mode_from_musicxml(std::string_view text);

struct KeySignatureModel {
    std::string text;                             ///< the key as written
    std::vector<KeyAccidentalModel> accidentals;  ///< the explicit accidentals after the key, in order
    Span span;
    /// The key only restates the key in force ("[I:ov kr]"); a carrier fact.
    bool restatement = false;
    std::int8_t fifths = 0;  ///< -7 to 7
    /// The mode the key names ("Dm", "D dorian", `<mode>minor</mode>`); absent when it names none, which reads as
    /// major. Only the seven church modes with major and minor are kept.
    std::optional<KeyModeModel> mode;

    /// Same fifths and pairwise equal accidentals (letter, code and span); text, span and restatement are not
    /// compared. Tells a real key change from a repeated key.
    [[nodiscard]] static bool structurally_matches(const KeySignatureModel& a, const KeySignatureModel& b);
    bool operator==(const KeySignatureModel&) const = default;
};

struct MeterModel {
    std::string text;  ///< as written, such as "6/8" or "none"
    /// "cut" or "common" from the time-symbol carrier; a carrier fact.
    std::optional<std::string> symbol;
    Span span;
    std::optional<Fraction> measure_length;  ///< absent for a free meter
    bool free = false;                       ///< no measure length: the MusicXML writer writes no time signature
    bool restatement = false;  ///< the meter only restates the meter in force ("[I:ov mr]"); a carrier fact
    bool operator==(const MeterModel&) const = default;
};

struct TempoModel {
    std::optional<std::string> text;  ///< the printed words
    std::optional<Fraction> beat;     ///< the beat unit; present together with `bpm`
    std::uint32_t bpm = 0;            ///< beats per minute, meaningful only with `beat`
    Span span;
    /// The tempo only sets playback speed and is not printed; a carrier fact.
    bool sound_only = false;
    bool operator==(const TempoModel&) const = default;
};

}  // namespace orvik_core::model
