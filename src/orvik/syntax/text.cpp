/*
 * Converts between plain text and the written forms an ABC file uses for it, and between UTF-8
 * text and hex digits. For decoding, decode_text_string scans from left to right and hands each
 * ampersand or backslash to the decoder of that form, which returns the character and the bytes it
 * took, or none, in which case the byte is copied as written. Encoding goes the other way and
 * protects just those characters that the decoders or the surrounding line would take for syntax.
 * The functions keep no state between calls and share only two constant tables.
 */
#include "orvik/syntax/text.h"

#include <array>
#include <cstdint>

#include "base/hex.h"
#include "orvik/syntax/chars.h"
#include "orvik/syntax/escape.h"
#include "orvik/syntax/hex.h"

namespace orvik_core::text {

namespace {

// The accented letters and ligatures of the ABC 2.1 standard: the two characters written after a backslash, the HTML
// entity name of the same character (empty where there is none) and the character.
struct Mnemonic {
    // Two bytes long in every row, because decode_escape_at compares it with exactly two bytes
    // after the backslash.
    std::string_view written;
    std::string_view entity;
    char32_t character;
};

// Rows may share a character: ",C" and "cC" both give U+00C7, and only one of them carries the
// entity name. The array size has to follow the number of rows, since a larger one would add rows
// with empty strings.
constexpr std::array<Mnemonic, 83> mnemonics = {{
    {"`A", "Agrave", 0xC0},  {"`a", "agrave", 0xE0},  {"`E", "Egrave", 0xC8},  {"`e", "egrave", 0xE8},
    {"`I", "Igrave", 0xCC},  {"`i", "igrave", 0xEC},  {"`O", "Ograve", 0xD2},  {"`o", "ograve", 0xF2},
    {"`U", "Ugrave", 0xD9},  {"`u", "ugrave", 0xF9},  {"'A", "Aacute", 0xC1},  {"'a", "aacute", 0xE1},
    {"'E", "Eacute", 0xC9},  {"'e", "eacute", 0xE9},  {"'I", "Iacute", 0xCD},  {"'i", "iacute", 0xED},
    {"'O", "Oacute", 0xD3},  {"'o", "oacute", 0xF3},  {"'U", "Uacute", 0xDA},  {"'u", "uacute", 0xFA},
    {"'Y", "Yacute", 0xDD},  {"'y", "yacute", 0xFD},  {"^A", "Acirc", 0xC2},   {"^a", "acirc", 0xE2},
    {"^E", "Ecirc", 0xCA},   {"^e", "ecirc", 0xEA},   {"^I", "Icirc", 0xCE},   {"^i", "icirc", 0xEE},
    {"^O", "Ocirc", 0xD4},   {"^o", "ocirc", 0xF4},   {"^U", "Ucirc", 0xDB},   {"^u", "ucirc", 0xFB},
    {"^Y", "Ycirc", 0x176},  {"^y", "ycirc", 0x177},  {"~A", "Atilde", 0xC3},  {"~a", "atilde", 0xE3},
    {"~N", "Ntilde", 0xD1},  {"~n", "ntilde", 0xF1},  {"~O", "Otilde", 0xD5},  {"~o", "otilde", 0xF5},
    {"\"A", "Auml", 0xC4},   {"\"a", "auml", 0xE4},   {"\"E", "Euml", 0xCB},   {"\"e", "euml", 0xEB},
    {"\"I", "Iuml", 0xCF},   {"\"i", "iuml", 0xEF},   {"\"O", "Ouml", 0xD6},   {"\"o", "ouml", 0xF6},
    {"\"U", "Uuml", 0xDC},   {"\"u", "uuml", 0xFC},   {"\"Y", "Yuml", 0x178},  {"\"y", "yuml", 0xFF},
    {"cC", "Ccedil", 0xC7},  {"cc", "ccedil", 0xE7},  {"AA", "Aring", 0xC5},   {"aa", "aring", 0xE5},
    {"/O", "Oslash", 0xD8},  {"/o", "oslash", 0xF8},  {"uA", "Abreve", 0x102}, {"ua", "abreve", 0x103},
    {"uE", "", 0x114},       {"ue", "", 0x115},       {"vS", "Scaron", 0x160}, {"vs", "scaron", 0x161},
    {"vZ", "Zcaron", 0x17D}, {"vz", "zcaron", 0x17E}, {"HO", "", 0x150},       {"Ho", "", 0x151},
    {"HU", "", 0x170},       {"Hu", "", 0x171},       {"AE", "AElig", 0xC6},   {"ae", "aelig", 0xE6},
    {"OE", "OElig", 0x152},  {"oe", "oelig", 0x153},  {"ss", "szlig", 0xDF},   {"DH", "ETH", 0xD0},
    {"dh", "eth", 0xF0},     {"TH", "THORN", 0xDE},   {"th", "thorn", 0xFE},   {",C", "", 0xC7},
    {",c", "", 0xE7},        {"oA", "", 0xC5},        {"oa", "", 0xE5},
}};

struct NamedEntity {
    std::string_view name;
    char32_t character;
};

// Entities whose characters have no backslash mnemonic, so they cannot take their place in the
// table above.
constexpr std::array<NamedEntity, 7> extra_entities = {{
    {"quot", 0x22},
    {"copy", 0xA9},
    {"amp", 0x26},
    {"lt", 0x3C},
    {"gt", 0x3E},
    {"apos", 0x27},
    {"nbsp", 0xA0},
}};

// Takes 64 bits so that the range is tested before the callers narrow the value to char32_t. The
// surrogates D800 to DFFF are excluded because they are no characters of their own.
bool is_scalar_value(std::uint64_t value) {
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

std::optional<char32_t> named_entity(std::string_view name) {
    for (const Mnemonic& row : mnemonics) {
        // Rows without an entity name are passed over, so an empty name matches none of them. The
        // comparison is case-sensitive, which keeps "Agrave" and "agrave" apart.
        if (!row.entity.empty() && row.entity == name) {
            return row.character;
        }
    }
    for (const NamedEntity& row : extra_entities) {
        if (row.name == name) {
            return row.character;
        }
    }
    return std::nullopt;
}

// "#233", "#xE9" or "#X+e9" as a character.
std::optional<char32_t> numeric_entity(std::string_view name) {
    // The caller has already seen the "#", so the name holds at least one character here.
    std::string_view digits = name.substr(1);
    unsigned base = 10;
    if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits[0] == '+') {
        digits.remove_prefix(1);
    }
    // Reached by "#", "#x" and "#+", which have a prefix but no digits.
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Testing after each digit keeps the 64-bit value from wrapping however long the digit run
        // is. For "#xE9" the value goes 14, then 14 * 16 + 9 = 233.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    if (!is_scalar_value(value)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

}  // namespace

std::optional<DecodedChar> decode_entity_at(std::string_view text) {
    if (!text.starts_with('&')) {
        return std::nullopt;
    }
    // Finds the first semicolon however far away it is; the checks on the name below refuse
    // ordinary prose. In "a & b; c" the name would be " b", and its space ends the attempt.
    const std::size_t semicolon = text.find(';', 1);
    if (semicolon == std::string_view::npos || semicolon == 1) {
        return std::nullopt;
    }
    const std::string_view name = text.substr(1, semicolon - 1);
    std::optional<char32_t> character;
    if (name[0] == '#') {
        character = numeric_entity(name);
    } else {
        for (const char c : name) {
            if (!chars::is_ascii_letter(static_cast<unsigned char>(c)) &&
                !chars::is_ascii_digit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
        }
        character = named_entity(name);
    }
    if (!character) {
        return std::nullopt;
    }
    // The count covers the ampersand and the semicolon: in "&eacute;" the semicolon is at index 7,
    // so 8 bytes are consumed.
    return DecodedChar{*character, semicolon + 1};
}

std::optional<char32_t> hex_char(std::string_view digits) {
    // Eight digits at most, so the value fits in 32 bits before the scalar test.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto digit = base::hex_digit_value(c);
        if (!digit) {
            return std::nullopt;
        }
        value = value * 16 + *digit;
    }
    if (!is_scalar_value(value)) {
        return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

std::optional<DecodedChar> decode_escape_at(std::string_view text) {
    if (text.size() < 2 || text[0] != '\\') {
        return std::nullopt;
    }
    const char c = text[1];
    if (c == '%' || c == '&' || c == '\\') {
        return DecodedChar{static_cast<char32_t>(c), 2};
    }
    if (c == 'u' && text.size() >= 6) {
        if (const auto character = hex_char(text.substr(2, 4))) {
            return DecodedChar{*character, 6};
        }
    }
    if (c == 'U' && text.size() >= 10) {
        if (const auto character = hex_char(text.substr(2, 8))) {
            return DecodedChar{*character, 10};
        }
    }
    if (text.size() >= 3) {
        const std::string_view written = text.substr(1, 2);
        for (const Mnemonic& row : mnemonics) {
            if (row.written == written) {
                return DecodedChar{row.character, 3};
            }
        }
    }
    // Comes after the mnemonic search, since a backslash and quote before a letter such as "a"
    // mean the letter with a diaeresis. Only when no row matches does the pair stand for a plain
    // quote.
    if (c == '"') {
        return DecodedChar{U'"', 2};
    }
    return std::nullopt;
}

std::string decode_text_string(std::string_view text) {
    // Shortcut for text that holds neither introducer and so has nothing to decode.
    if (text.find_first_of("&\\") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        std::optional<DecodedChar> decoded;
        if (c == '&') {
            decoded = decode_entity_at(text.substr(pos));
        } else if (c == '\\') {
            decoded = decode_escape_at(text.substr(pos));
        }
        if (decoded) {
            chars::append_utf8(out, decoded->character);
            // Jumps past the whole written form, so decoded output is not scanned again:
            // "&amp;lt;" becomes "&lt;" and stays that way.
            pos += decoded->consumed;
        } else {
            out.push_back(c);
            // Advances a single byte, so the rest of a refused form is still searched for escapes,
            // and multi-byte characters pass through byte by byte.
            ++pos;
        }
    }
    return out;
}

std::string encode_text_string(std::string_view text, bool inside_quotes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // Doubled so that the backslash cannot join the characters after it into a mnemonic or
            // a Unicode escape.
            out += "\\\\";
        } else if (c == '&' && i + 1 < text.size() &&
                   (chars::is_ascii_letter(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '#')) {
            // Protected only where an entity could begin: "AT&T" becomes "AT\&T", while the
            // ampersand in "R & B" stays bare.
            out += "\\&";
        } else if (c == '%') {
            out += "\\%";
        } else if (c == '"' && inside_quotes) {
            // An entity rather than a backslash and quote, because the decoder would read that
            // pair followed by "a" as an accented letter.
            out += "&quot;";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace orvik_core::text

namespace orvik_core::escape {

std::string unescape_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only an escaped quote or backslash loses its backslash. Other pairs and a lone backslash
        // at the end are kept whole. Skipping the second character stops an escaped backslash from
        // escaping what follows it.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            out.push_back(text[i + 1]);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace orvik_core::escape

namespace orvik_core::hex {

std::string encode_hex_utf8(std::string_view text) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
        // shift would give a bad index. The two bytes C3 A9 become "c3a9".
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

namespace {

// The characters XML 1.0 permits, which leaves out most control characters, the surrogates, U+FFFE
// and U+FFFF. There is no upper bound here because the caller checks the UTF-8 first.
bool allowed_in_xml(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

}  // namespace

// Accepts whole bytes only, so an odd digit count gives none, while empty input gives an empty
// string.
std::optional<std::string> decode_hex_utf8(std::string_view digits) {
    if (digits.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto high = base::hex_digit_value(digits[i]);
        const auto low = base::hex_digit_value(digits[i + 1]);
        if (!high || !low) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>((*high << 4) | *low));
    }
    // Has to precede the loop below, which decodes character by character and steps by each
    // decoded length.
    if (!base::is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    for (std::size_t pos = 0; pos < bytes.size();) {
        const chars::Decoded c = chars::decode_at(bytes, pos);
        if (!allowed_in_xml(c.value)) {
            return std::nullopt;
        }
        pos += c.length;
    }
    return bytes;
}

}  // namespace orvik_core::hex
