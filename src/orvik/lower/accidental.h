// The accidentals a key signature imposes on the notes, and the accidental memory of a measure.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvik/model/signatures.h"
#include "orvik/syntax/fields.h"

namespace orvik_core::lower::accidental {

using diagnostic::Span;
using model::Accidental;

/// One altered letter of a key: (0, 0) as span for accidentals derived from tonic and mode, the written span for
/// explicit ones. A letter occurs at most once in a key's list.
struct KeyAccidentalPolicy {
    Span span;
    char32_t letter = 'C';  ///< upper case
    Accidental accidental = Accidental::Natural;
    bool operator==(const KeyAccidentalPolicy&) const = default;
};

/// One entry of the accidental memory of the current measure.
struct MeasureAccidental {
    Span span;  ///< where the accidental was written, or the note that carried it
    char32_t letter = 'C';
    bool carried = false;  ///< put there by a tie, a barline or a key change rather than written in this measure
    Accidental accidental = Accidental::Natural;
    std::int8_t octave = 4;
    bool operator==(const MeasureAccidental&) const = default;
};

/// The sharps or flats of the key's tonic and mode, then its explicit accidentals; empty without a key.
[[nodiscard]] std::vector<KeyAccidentalPolicy> key_accidental_policy(
    const std::optional<parse::field::KeySignature>& key);

/// The same for a key of the model: its fifths, then its explicit accidentals.
[[nodiscard]] std::vector<KeyAccidentalPolicy> key_accidental_policy_from_model(const model::KeySignatureModel& key);

/// Circle-of-fifths position of a key with a tonic: sharps of the tonic, its accidental, the mode; clamped to
/// -7..7. None for modes that derive no accidentals and for a key without tonic.
[[nodiscard]] std::optional<std::int8_t> key_fifths(const parse::field::KeySignature& key);

}  // namespace orvik_core::lower::accidental

namespace orvik_core::lower {

/// The accidentals of the key in force whose letters the modifying K: value does not name again (ASCII case
/// ignored), in order.
[[nodiscard]] std::vector<parse::field::KeyAccidental> merge_key_modification(
    const std::vector<parse::field::KeyAccidental>& current, const std::vector<parse::field::KeyAccidental>& modifying);

}  // namespace orvik_core::lower
