/*
 * Classifies text by table lookup: a text or a language tag yields a four-letter script code, and
 * a character yields whether the text font can draw it. The three lookups share only constant
 * tables, so they can be called in any order. The script views they return point at string
 * literals and outlive the arguments. resolve_text_style asks the text first and turns to the
 * language tag only when no character decided.
 */
#include "stavel/musicxml/parser/text_script.h"

#include <algorithm>
#include <array>
#include <utility>

#include "stavel/musicxml/parser/text_values.h"

namespace stavel_musicxml::parser {
namespace {

struct ScriptRange {
    char32_t first;
    char32_t last;
    std::string_view script;
};

// The ranges are inclusive and do not overlap, so their order has no effect on the result. The
// declared length must match the rows, because a spare slot would be zero-filled and claim U+0000
// for an empty script.
constexpr std::array<ScriptRange, 11> script_ranges{{
    {0x0370, 0x03FF, "Grek"},
    {0x0400, 0x052F, "Cyrl"},
    {0x0590, 0x05FF, "Hebr"},
    {0x0600, 0x08FF, "Arab"},
    {0x0900, 0x097F, "Deva"},
    {0x3040, 0x30FF, "Jpan"},
    {0x3400, 0x9FFF, "Hani"},
    {0x1E00, 0x1EFF, "Latn"},
    {'A', 'Z', "Latn"},
    {'a', 'z', "Latn"},
    {0x00C0, 0x02E4, "Latn"},
}};

struct LanguageScript {
    std::string_view subtag;
    std::string_view script;
};

// Subtags are stored in lower case because script_of_language folds its input before comparing.
// "ko" is the one route to "Kore", which has no row in script_ranges.
constexpr std::array<LanguageScript, 54> language_scripts{{
    {"ar", "Arab"}, {"fa", "Arab"}, {"ps", "Arab"}, {"ur", "Arab"}, {"he", "Hebr"}, {"yi", "Hebr"}, {"be", "Cyrl"},
    {"bg", "Cyrl"}, {"mk", "Cyrl"}, {"ru", "Cyrl"}, {"sr", "Cyrl"}, {"uk", "Cyrl"}, {"el", "Grek"}, {"hi", "Deva"},
    {"mr", "Deva"}, {"ne", "Deva"}, {"ja", "Jpan"}, {"zh", "Hani"}, {"ko", "Kore"}, {"af", "Latn"}, {"ca", "Latn"},
    {"cs", "Latn"}, {"cy", "Latn"}, {"da", "Latn"}, {"de", "Latn"}, {"en", "Latn"}, {"es", "Latn"}, {"et", "Latn"},
    {"eu", "Latn"}, {"fi", "Latn"}, {"fr", "Latn"}, {"ga", "Latn"}, {"gl", "Latn"}, {"hr", "Latn"}, {"hu", "Latn"},
    {"id", "Latn"}, {"is", "Latn"}, {"it", "Latn"}, {"la", "Latn"}, {"lt", "Latn"}, {"lv", "Latn"}, {"ms", "Latn"},
    {"mt", "Latn"}, {"nl", "Latn"}, {"no", "Latn"}, {"pl", "Latn"}, {"pt", "Latn"}, {"ro", "Latn"}, {"sk", "Latn"},
    {"sl", "Latn"}, {"sq", "Latn"}, {"sv", "Latn"}, {"tr", "Latn"}, {"vi", "Latn"},
}};

/// The text font's glyph coverage, inclusive ranges in ascending order.
constexpr std::array<std::pair<char32_t, char32_t>, 60> text_font_ranges{{
    {0x0020, 0x007E}, {0x00A1, 0x00A3}, {0x00A5, 0x00A5}, {0x00A7, 0x00AC}, {0x00AE, 0x00B1}, {0x00B4, 0x00B8},
    {0x00BA, 0x00D6}, {0x00D8, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0165}, {0x0168, 0x017F}, {0x018E, 0x018E},
    {0x0192, 0x0192}, {0x01A0, 0x01A1}, {0x01AF, 0x01B0}, {0x01CD, 0x01D4}, {0x01D7, 0x01DD}, {0x01E6, 0x01E7},
    {0x01EA, 0x01EB}, {0x01F0, 0x01F0}, {0x01F4, 0x01F5}, {0x01FA, 0x0201}, {0x0204, 0x0205}, {0x0208, 0x0209},
    {0x020C, 0x020D}, {0x0210, 0x0211}, {0x0214, 0x0215}, {0x0218, 0x021B}, {0x0237, 0x0237}, {0x0258, 0x0259},
    {0x02BE, 0x02BF}, {0x02C6, 0x02C7}, {0x02D8, 0x02DD}, {0x03A9, 0x03A9}, {0x03C0, 0x03C0}, {0x2013, 0x2014},
    {0x2018, 0x201A}, {0x201C, 0x201E}, {0x2020, 0x2022}, {0x2026, 0x2026}, {0x2030, 0x2030}, {0x2032, 0x2033},
    {0x2039, 0x203A}, {0x2044, 0x2044}, {0x20AC, 0x20AC}, {0x2122, 0x2122}, {0x215B, 0x215B}, {0x2202, 0x2202},
    {0x2206, 0x2206}, {0x220F, 0x220F}, {0x2211, 0x2211}, {0x221A, 0x221A}, {0x221E, 0x221E}, {0x222B, 0x222B},
    {0x2248, 0x2248}, {0x2260, 0x2260}, {0x2264, 0x2265}, {0x25CA, 0x25CA}, {0x266D, 0x266F}, {0xFB01, 0xFB02},
}};

}  // namespace

std::optional<std::string_view> script_of_text(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // The call moves `at` forward, which is what ends the loop. In "3. Ария" the digit, point
        // and space match no range and the first Cyrillic letter returns "Cyrl". An invalid
        // sequence decodes as U+FFFD, which lies in no range and is passed over.
        char32_t c = next_code_point(text, at);
        for (const auto& range : script_ranges) {
            if (c >= range.first && c <= range.last) {
                return range.script;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> script_of_language(std::string_view language) {
    // Without a separator the whole tag is the primary subtag. "EN_us" is cut to "EN", folded to
    // "en" and gives "Latn", while an empty tag or a three-letter one such as "grc" fails the size
    // test.
    std::string_view primary = language.substr(0, language.find_first_of("-_"));
    if (primary.size() != 2) {
        return std::nullopt;
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const char folded[2] = {lower(primary[0]), lower(primary[1])};
    std::string_view subtag(folded, 2);
    for (const auto& entry : language_scripts) {
        if (entry.subtag == subtag) {
            return entry.script;
        }
    }
    return std::nullopt;
}

bool text_font_covers(char32_t c) {
    // Finds the first range that starts after c, so only the range before it can hold c; this
    // needs the table sorted and free of overlaps. For U+00A4 that is A1 to A3, which ends too
    // early, so the answer is false. Below U+0020 there is no range before it.
    auto after = std::upper_bound(text_font_ranges.begin(), text_font_ranges.end(), c,
                                  [](char32_t value, const auto& range) { return value < range.first; });
    return after != text_font_ranges.begin() && c <= std::prev(after)->second;
}

}  // namespace stavel_musicxml::parser
