// ABC chord symbols as MusicXML harmony: the fixed grammar that reads "F#m7b9/C#" into a root, a kind, added
// degrees and a bass.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvik_core::musicxml::harmony {

struct ChordTone {
    char step = 'C';        ///< A to G
    std::int8_t alter = 0;  ///< -1, 0 or +1
    std::string_view rest;  ///< the text after the tone
    bool operator==(const ChordTone&) const = default;
};

struct Degree {
    std::uint8_t value = 0;  ///< 13, 11, 9, 7, 6, 5, 4 or 2
    std::int8_t alter = 0;
    bool operator==(const Degree&) const = default;
};

struct ChordSymbol {
    char root_step = 'C';
    std::int8_t root_alter = 0;
    std::string_view kind;  ///< a MusicXML kind value, such as "minor-seventh"
    std::vector<Degree> degrees;
    std::optional<char> bass_step;
    std::int8_t bass_alter = 0;
    bool operator==(const ChordSymbol&) const = default;
};

/// A letter A to G (either case) and at most one of "b", "#" or "=".
[[nodiscard]] std::optional<ChordTone> parse_chord_tone(std::string_view text);

/// The root a chord text begins with, after any leading white space: an upper-case letter A to G and at most one
/// accidental. None for text that names no root ("N.C.", "cm").
[[nodiscard]] std::optional<ChordTone> chord_root(std::string_view text);

/// The root of a chord text the grammar cannot read that a player still reads as a chord symbol: after its root
/// it holds no white space, full stop or character outside ASCII, and its letters stand alone or spell a chord's
/// words. So "D/f+", "Gd" and "Cadd9" name their roots; "Fine", "Dim.", "Coda" and "A tempo", which a tune may
/// also write as a chord symbol, do not.
[[nodiscard]] std::optional<ChordTone> unread_chord_root(std::string_view text);

/// The chord a text the grammar cannot read still names to a player, to be written with the text as it stands: for
/// an optional chord in brackets ("(E7)") the chord within them; for a text whose root `unread_chord_root` finds
/// ("D/f+"), that root with the kind "other". None for anything else.
[[nodiscard]] std::optional<ChordSymbol> unread_chord_symbol(std::string_view text);

/// The chord a symbol text names; none for text outside the grammar ("N.C.", "Cadd9", "C/E7").
[[nodiscard]] std::optional<ChordSymbol> parse_chord_symbol(std::string_view text);

}  // namespace orvik_core::musicxml::harmony
