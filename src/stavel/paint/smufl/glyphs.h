// The SMuFL glyphs the painter draws notation with when it draws from placed elements: rests, flags, accidentals,
// clefs and dynamic letters, chosen by what they stand for; a plain notehead is the one layout measures with.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "stavel/model/attributes.h"
#include "stavel/model/common_values.h"

namespace stavel_paint::smufl {

namespace music = stavel_model::music;
namespace notation = stavel_model::notation;

struct Glyph {
    std::string_view name;
    char32_t codepoint = 0;
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

/// The rest of a duration, from `restDoubleWhole` to `rest1024th`.
[[nodiscard]] std::string_view rest(music::NoteBase duration);
/// The flag of an eighth, 16th or 32nd note; none for other durations.
[[nodiscard]] std::optional<std::string_view> flag(music::NoteBase duration, bool stem_down);

/// The plain accidental an accidental is drawn as when only the five common glyphs are used: sharp-like, flat-like,
/// natural, double sharp or double flat.
[[nodiscard]] std::string_view accidental_group(notation::Accidental accidental);
/// The accidental's own glyph.
[[nodiscard]] std::string_view accidental(notation::Accidental accidental);

/// The clef glyph of a sign and octave change; none for a sign without one.
[[nodiscard]] std::optional<std::string_view> clef(const music::Clef& clef);

/// The glyph of a dynamic letter: f, m, n, p, r, s, z.
[[nodiscard]] std::optional<Glyph> dynamic_letter(char letter);

/// The time-signature digit glyph `timeSig0` to `timeSig9`.
[[nodiscard]] std::string_view time_digit(unsigned digit);

}  // namespace stavel_paint::smufl
