// The reader of K: values: tonic, mode, explicit accidentals, and the clef and voice words after them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "orvik/syntax/fields.h"

namespace orvik_core::parse::field::key {

/// Reads a K: value whose first byte lies at `span.start`. Never fails: what is not a tonic, mode or accidental is
/// handed to the voice-property reader.
[[nodiscard]] KeySignature parse_key(std::string_view value, diagnostic::Span span);

/// "m", or a word whose first three letters name a mode ("maj", "min", "dor", "exp", ...), ASCII case ignored.
[[nodiscard]] std::optional<KeyMode> parse_key_mode(std::string_view word);

struct TonicToken {
    char32_t tonic = 'C';
    std::optional<TonicAccidental> accidental;
    std::optional<KeyMode> mode;
    bool trailing_junk = false;
};

/// A tonic letter with optional "#" or "b" and optional glued mode ("F#m", "Bbdor"), or none.
[[nodiscard]] std::optional<TonicToken> parse_tonic_token(std::string_view token);

/// The accidentals written one after another from the start of the token ("^f^c"); reading stops at the first
/// place that is not one.
[[nodiscard]] std::vector<KeyAccidental> parse_key_accidentals(const SpannedText& token);

/// Byte length of the accidental (prefix and note letter) at the start of the text.
[[nodiscard]] std::optional<std::size_t> compact_key_accidental_len(std::string_view text);

}  // namespace orvik_core::parse::field::key
