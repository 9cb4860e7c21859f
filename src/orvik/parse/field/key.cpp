/*
 * Turns the value of a key field into a KeySignature. Fixed spellings and an empty value are
 * settled first; otherwise the value is split into words that are consumed from the left: a tonic,
 * then a mode, then the rest. That rest is read twice, once for explicit accidentals and once for
 * voice properties. Spans are kept as offsets built on the span the caller passes in, so text and
 * span have to be cut together.
 */
#include "orvik/parse/field/key.h"

#include <array>

#include "orvik/parse/field/misc.h"
#include "orvik/parse/field/voice.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::field::key {

using diagnostic::Span;

namespace {

bool is_note_letter(char c) {
    return (c >= 'a' && c <= 'g') || (c >= 'A' && c <= 'G');
}

struct AccidentalPrefix {
    // Bytes taken by the sign alone, without the note letter after it.
    std::size_t length = 0;
    KeyAccidentalKind kind = KeyAccidentalKind::Natural;
};

// Doubled signs are tested before single ones. Otherwise "__B" would read as one flat followed by
// "_", which is no note letter, and the accidental would be lost.
std::optional<AccidentalPrefix> accidental_prefix(std::string_view text) {
    if (text.starts_with("__")) {
        return AccidentalPrefix{2, KeyAccidentalKind::DoubleFlat};
    }
    if (text.starts_with("^^")) {
        return AccidentalPrefix{2, KeyAccidentalKind::DoubleSharp};
    }
    if (text.starts_with("_")) {
        return AccidentalPrefix{1, KeyAccidentalKind::Flat};
    }
    if (text.starts_with("=")) {
        return AccidentalPrefix{1, KeyAccidentalKind::Natural};
    }
    if (text.starts_with("^")) {
        return AccidentalPrefix{1, KeyAccidentalKind::Sharp};
    }
    return std::nullopt;
}

// For every position of the word, whether the text from there to its end is nothing but accidentals, found in one
// pass from the end (each accidental has one reading, so the runs chain).
std::vector<bool> accidental_runs_to_end(std::string_view word) {
    // The extra entry stands for the end of the word, where an empty rest counts as a valid run
    // and lets the last accidental chain to it.
    std::vector<bool> runs(word.size() + 1, false);
    runs[word.size()] = true;
    for (std::size_t pos = word.size(); pos-- > 0;) {
        const auto length = compact_key_accidental_len(word.substr(pos));
        // For "D^f^c", "^c" at 3 reaches the true entry at 5, and "^f" at 1 then reaches 3, so 1
        // and 3 are true and 0, 2 and 4 false.
        runs[pos] = length && runs[pos + *length];
    }
    return runs;
}

}  // namespace

std::optional<KeyMode> parse_key_mode(std::string_view word) {
    if (word == "m" || word == "M") {
        return KeyMode::Minor;
    }
    // Only the first three letters decide, so only they are looked at.
    if (base::code_point_count(word.substr(0, 12)) < 3) {
        // Twelve bytes are enough to hold three UTF-8 characters of up to four bytes each.
        return std::nullopt;
    }
    const std::string lower = chars::ascii_lower(word.substr(0, 3));
    struct Row {
        std::string_view prefix;
        KeyMode mode;
    };
    static constexpr std::array<Row, 10> rows = {{
        {"maj", KeyMode::Major},
        {"ion", KeyMode::Ionian},
        {"min", KeyMode::Minor},
        {"aeo", KeyMode::Aeolian},
        {"mix", KeyMode::Mixolydian},
        {"dor", KeyMode::Dorian},
        {"phr", KeyMode::Phrygian},
        {"lyd", KeyMode::Lydian},
        {"loc", KeyMode::Locrian},
        {"exp", KeyMode::ExplicitAccidentals},
    }};
    const std::string_view first = std::string_view(lower).substr(0, 3);
    for (const Row& row : rows) {
        if (row.prefix == first) {
            return row.mode;
        }
    }
    return std::nullopt;
}

std::optional<TonicToken> parse_tonic_token(std::string_view token) {
    if (token.empty()) {
        return std::nullopt;
    }
    // The cast keeps bytes above 127 from turning negative and widening into huge values.
    const char32_t letter = chars::ascii_upper(static_cast<unsigned char>(token[0]));
    if (letter < 'A' || letter > 'G') {
        return std::nullopt;
    }
    TonicToken result;
    result.tonic = letter;
    std::string_view rest = token.substr(1);
    if (rest.starts_with('#')) {
        result.accidental = TonicAccidental::Sharp;
        rest.remove_prefix(1);
    } else if (rest.starts_with('b')) {
        result.accidental = TonicAccidental::Flat;
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        return result;
    }
    // The mode is tried before the letter test below, since "min" in "Dmin" also starts with a
    // letter.
    if (const auto mode = parse_key_mode(rest)) {
        result.mode = mode;
        return result;
    }
    // Unknown letters mean the word is no tonic at all, so "clef=bass" is not taken for C. Any
    // other leftover, as in "D^", keeps the tonic and is only flagged.
    if (chars::is_ascii_letter(static_cast<unsigned char>(rest[0]))) {
        return std::nullopt;
    }
    result.trailing_junk = true;
    return result;
}

// The length covers sign and letter, so "__B" gives 3, while a sign with no note letter after it
// gives nothing.
std::optional<std::size_t> compact_key_accidental_len(std::string_view text) {
    const auto prefix = accidental_prefix(text);
    if (!prefix || text.size() <= prefix->length || !is_note_letter(text[prefix->length])) {
        return std::nullopt;
    }
    return prefix->length + 1;
}

// Reads accidentals back to back and stops at the first text that is not one, keeping those
// already read. With a token starting at 10, "^f^c" gives spans 10 to 12 and 12 to 14, with the
// letters at 11 and 13.
std::vector<KeyAccidental> parse_key_accidentals(const SpannedText& token) {
    std::vector<KeyAccidental> accidentals;
    const std::string_view text = token.value;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto prefix = accidental_prefix(text.substr(pos));
        if (!prefix || pos + prefix->length >= text.size() || !is_note_letter(text[pos + prefix->length])) {
            break;
        }
        const std::size_t letter_at = token.span.start + pos + prefix->length;
        accidentals.push_back({Span{token.span.start + pos, letter_at + 1}, Span{letter_at, letter_at + 1},
                               static_cast<char32_t>(text[pos + prefix->length]), prefix->kind});
        pos += prefix->length + 1;
    }
    return accidentals;
}

KeySignature parse_key(std::string_view value, Span span) {
    KeySignature key;
    const SpannedText trimmed = misc::trim_value_span(value, span.start);
    key.text = trimmed.value;
    // The two spellings differ only in case and give different modes, so the comparison must stay
    // case-sensitive.
    if (trimmed.value == "HP") {
        key.mode = KeyMode::HighlandPipesHP;
        return key;
    }
    if (trimmed.value == "Hp") {
        key.mode = KeyMode::HighlandPipesHp;
        return key;
    }
    // Returning here for an empty value also protects words.front() below, which needs at least
    // one word.
    if (trimmed.value.empty() || chars::equals_ignore_ascii_case(trimmed.value, "none")) {
        key.mode = KeyMode::NoKey;
        return key;
    }

    std::vector<SpannedText> words = misc::tokens_with_spans(trimmed.value, trimmed.span.start);
    SpannedText& first = words.front();
    // Accidentals glued to the tonic ("D^f^c") are cut off and dropped.
    const std::vector<bool> runs = accidental_runs_to_end(first.value);
    // Starts at 1 to leave room for a tonic, and the first match wins, so the longest run is cut.
    // A word like "^f^c" has no tonic before its signs and stays whole for the accidental loop
    // below.
    for (std::size_t pos = 1; pos < first.value.size(); ++pos) {
        const std::string_view word = first.value;
        if (runs[pos] && compact_key_accidental_len(word.substr(pos)) && parse_tonic_token(word.substr(0, pos))) {
            first.value.resize(pos);
            first.span.end = first.span.start + pos;
            key.compact_accidentals_ignored = true;
            break;
        }
    }

    // Counts the leading words already consumed; without a tonic it stays 0, so the first word can
    // still be a mode or a property.
    std::size_t used = 0;
    if (const auto tonic = parse_tonic_token(first.value)) {
        key.tonic = tonic->tonic;
        key.tonic_accidental = tonic->accidental;
        key.tonic_trailing_junk = tonic->trailing_junk;
        // A bare "D" is Major with mode_named false, which tells it apart from "Dmaj".
        key.mode = tonic->mode.value_or(KeyMode::Major);
        key.mode_named = tonic->mode.has_value();
        used = 1;
    }
    if (used < words.size()) {
        if (const auto mode = parse_key_mode(words[used].value)) {
            // A separate mode word overrides one glued to the tonic: "Dm mix" ends as Mixolydian.
            key.mode = *mode;
            key.mode_named = true;
            ++used;
        }
    }
    key.explicit_only = key.mode == KeyMode::ExplicitAccidentals;
    for (std::size_t i = used; i < words.size(); ++i) {
        const std::vector<KeyAccidental> read = parse_key_accidentals(words[i]);
        key.accidentals.insert(key.accidentals.end(), read.begin(), read.end());
    }
    if (used < words.size()) {
        const std::size_t from = words[used].span.start;
        // Turns the span start back into an index into the trimmed text: in "D dor clef=bass"
        // starting at 20, the third word starts at 26, giving 6.
        const std::size_t offset = from - trimmed.span.start;
        key.properties =
            voice::parse_voice_properties(SpannedText{trimmed.value.substr(offset), Span{from, trimmed.span.end}});
    }
    return key;
}

}  // namespace orvik_core::parse::field::key
