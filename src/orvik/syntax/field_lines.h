// The records of a tune's music that are not music lines: information fields inside the music, and the %%score
// layout and other stylesheet directives.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "orvik/syntax/fields.h"
#include "orvik/syntax/lyric.h"

namespace orvik_core::syntax::field {

using diagnostic::Span;

/// What a field line means for the music, with its payload.
namespace music_field {
struct Meter {
    parse::field::Meter meter;
    bool operator==(const Meter&) const = default;
};
struct UnitNoteLength {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 8;
    bool operator==(const UnitNoteLength&) const = default;
};
struct Key {
    parse::field::KeySignature key;
    parse::field::VoiceProperties properties;  ///< the words after the key
    bool operator==(const Key&) const = default;
};
struct Voice {
    parse::field::VoiceDefinition voice;
    bool operator==(const Voice&) const = default;
};
struct Lyrics {
    lyric::LyricLineSyntax line;
    bool operator==(const Lyrics&) const = default;
};
struct Symbols {
    lyric::SymbolLineSyntax line;
    bool operator==(const Symbols&) const = default;
};
struct Words {
    std::string text;
    bool operator==(const Words&) const = default;
};
struct Score {
    parse::field::ScoreDirective directive;
    bool operator==(const Score&) const = default;
};
struct Tempo {
    std::string text;
    bool operator==(const Tempo&) const = default;
};
struct Parts {
    std::string text;
    bool operator==(const Parts&) const = default;
};
/// An unknown letter, an instruction the field parser does not know (carriers included), and the time-symbol
/// instruction.
struct Preserved {
    std::string text;
    bool operator==(const Preserved&) const = default;
};
struct Ignored {
    bool operator==(const Ignored&) const = default;
};
}  // namespace music_field

using MusicFieldLineKind =
    std::variant<music_field::Meter, music_field::UnitNoteLength, music_field::Key, music_field::Voice,
                 music_field::Lyrics, music_field::Symbols, music_field::Words, music_field::Score, music_field::Tempo,
                 music_field::Parts, music_field::Preserved, music_field::Ignored>;

struct MusicFieldLine {
    std::string text;  ///< display text, per kind
    Span value_span;
    MusicFieldLineKind kind;
    std::size_t line_index = 0;
    Span line_span;
    Span label_span;
    char32_t letter = 0;
    bool operator==(const MusicFieldLine&) const = default;
};

/// A %%score or %%staves line, or an I:score / I:staves field.
struct ScoreDirectiveSyntax {
    std::string value;  ///< after the name, trimmed
    Span value_span;
    parse::field::ScoreDirective directive;
    std::size_t line_index = 0;
    Span line_span;
    Span marker_span;  ///< "%%", or the field label
    Span name_span;
    bool operator==(const ScoreDirectiveSyntax&) const = default;
};

/// Any other named %% line of a tune, kept as metadata.
struct PreservedDirectiveSyntax {
    std::string name;
    Span name_span;
    std::string value;
    Span value_span;
    std::size_t line_index = 0;
    Span line_span;
    Span marker_span;
    bool operator==(const PreservedDirectiveSyntax&) const = default;
};

}  // namespace orvik_core::syntax::field
