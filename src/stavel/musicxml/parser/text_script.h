// What the engraver's one text font can set: the writing script a text is in, and the characters the font covers.
#pragma once

#include <optional>
#include <string_view>

namespace stavel_musicxml::parser {

/// The script of the first character of `text` that belongs to a known script ("Latn", "Grek", "Cyrl", "Hebr",
/// "Arab", "Deva", "Jpan", "Hani"); digits, punctuation and scripts outside the list decide nothing.
[[nodiscard]] std::optional<std::string_view> script_of_text(std::string_view text);

/// The script a language tag implies through its two-letter primary subtag, compared without regard to ASCII case.
[[nodiscard]] std::optional<std::string_view> script_of_language(std::string_view language);

/// Whether the text font has a glyph for the character.
[[nodiscard]] bool text_font_covers(char32_t c);

}  // namespace stavel_musicxml::parser
