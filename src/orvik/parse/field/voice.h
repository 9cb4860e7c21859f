// Readers of voice properties (of V: fields and of the words after a key), the voice list, and %%score values.
#pragma once

#include <vector>

#include "orvik/syntax/fields.h"

namespace orvik_core::parse::field::voice {

/// The property words of a V: or K: value: name=, clef=, stem=, bare clef words and the rest.
[[nodiscard]] VoiceProperties parse_voice_properties(const SpannedText& text);

/// Replaces the definition with the same id (byte for byte) in place, or appends it.
void upsert_voice_definition(std::vector<Spanned<VoiceDefinition>>& voices, Spanned<VoiceDefinition> definition);

/// The tokens of a %%score, %%staves or I:score value: brackets, bars, commas, stars and voice words.
[[nodiscard]] ScoreDirective parse_score_directive(const SpannedText& value);

}  // namespace orvik_core::parse::field::voice
