/*
 * Reads voice properties and score directives into structures whose spans point back to the
 * source, and keeps a list of voice definitions unique by id. A property text is first cut into
 * words that respect quotes; each word is then split at "=" and tried as a bare clef, a stem
 * direction and a known key, in that order, and otherwise kept as unrecognized. Score directives
 * have their own scanner, which has no quoting and gives one flat list of tokens.
 */
#include "orvik/parse/field/voice.h"

#include <array>

#include "orvik/parse/field/misc.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::field::voice {

using diagnostic::Span;

namespace {

// Words of a property text: white space ends a word except inside double quotes (a quote after an odd run of
// backslashes does not count).
std::vector<SpannedText> property_words(const SpannedText& text) {
    const std::string_view value = text.value;
    std::vector<SpannedText> words;
    std::size_t pos = 0;
    while (pos < value.size()) {
        pos += chars::leading_white_space(value.substr(pos));
        if (pos >= value.size()) {
            break;
        }
        const std::size_t start = pos;
        bool quoted = false;
        std::size_t backslashes = 0;
        // An unclosed quote makes the word run to the end of the text.
        while (pos < value.size()) {
            const chars::Decoded c = chars::decode_at(value, pos);
            if (!quoted && chars::is_white_space(c.value)) {
                break;
            }
            if (c.value == '"' && backslashes % 2 == 0) {
                quoted = !quoted;
            }
            // Counts the backslashes directly before the next character. In `\"` the count is 1
            // and the quote is plain text; in `\\"` it is 2 and the quote opens or closes.
            backslashes = c.value == '\\' ? backslashes + 1 : 0;
            pos += c.length;
        }
        words.push_back(
            {std::string(value.substr(start, pos - start)), Span{text.span.start + start, text.span.start + pos}});
    }
    return words;
}

bool is_bare_clef_name(std::string_view key) {
    constexpr std::array<std::string_view, 6> clefs = {"treble", "alto", "tenor", "bass", "perc", "none"};
    // The shortest names have four letters, so a shorter key cannot match.
    if (key.size() < 4) {
        return false;
    }
    const std::string lower = chars::ascii_lower(key);
    for (const std::string_view clef : clefs) {
        // Matching the beginning lets a suffix through, as in "treble-8" or "bass3", but any other
        // word that begins with a clef name passes too.
        if (std::string_view(lower).starts_with(clef)) {
            return true;
        }
    }
    return false;
}

// Finds the field that a key writes to, or null. The rows are lower case and compared exactly, so
// the caller must lower the key first. Several keys share a field, so the last one written wins:
// "score=" after "transpose=" replaces its value. The pointer leads into `properties` and lasts no
// longer than that object.
std::optional<SpannedText>* property_field(VoiceProperties& properties, std::string_view key) {
    struct Row {
        std::string_view key;
        std::optional<SpannedText> VoiceProperties::*field;
    };
    static constexpr std::array<Row, 15> rows = {{
        {"name", &VoiceProperties::name},
        {"nm", &VoiceProperties::nm},
        {"subname", &VoiceProperties::subname},
        {"snm", &VoiceProperties::snm},
        {"sname", &VoiceProperties::snm},
        {"clef", &VoiceProperties::clef},
        {"octave", &VoiceProperties::octave},
        {"oct", &VoiceProperties::octave},
        {"middle", &VoiceProperties::middle},
        {"m", &VoiceProperties::middle},
        {"transpose", &VoiceProperties::transpose},
        {"transposition", &VoiceProperties::transpose},
        {"score", &VoiceProperties::transpose},
        {"sound", &VoiceProperties::transpose},
        {"shift", &VoiceProperties::transpose},
    }};
    for (const Row& row : rows) {
        if (row.key == key) {
            return &(properties.*row.field);
        }
    }
    return nullptr;
}

}  // namespace

VoiceProperties parse_voice_properties(const SpannedText& text) {
    VoiceProperties properties;
    bool bare_clef_seen = false;
    for (const SpannedText& word : property_words(text)) {
        const std::string_view written = word.value;
        const std::size_t equals = written.find('=');
        SpannedText key;
        SpannedText value;
        if (equals == std::string_view::npos) {
            // A word without "=" is all key, with an empty value placed at the word's end. A known
            // key written alone, such as "name", therefore sets its field to empty text.
            key = misc::trim_value_span(written, word.span.start);
            value = {std::string(), Span{word.span.end, word.span.end}};
        } else {
            // The key ends at the first "=", so `name="a=b"` keeps the second one in its value.
            key = misc::trim_value_span(written.substr(0, equals), word.span.start);
            value = misc::trim_quoted_value_span(written.substr(equals + 1), word.span.start + equals + 1);
        }
        // A bare clef counts only while no clef is set: in "treble bass" the second word ends up
        // unrecognized, as does "treble" after "clef=bass". The other way round, "treble
        // clef=bass" ends as bass, because the keyed form below overwrites. The whole word is
        // stored, suffix included.
        if (value.value.empty() && !bare_clef_seen && !properties.clef && is_bare_clef_name(key.value)) {
            properties.clef = key;
            bare_clef_seen = true;
            continue;
        }
        const std::string lower = chars::ascii_lower(key.value);
        if (lower == "stem") {
            const std::string direction = chars::ascii_lower(value.value);
            if (direction == "up" || direction == "down") {
                properties.stem = direction == "up" ? StemDirection::Up : StemDirection::Down;
                properties.stem_span = value.span;
            } else {
                // A bad direction also cancels an earlier good one, so "stem=up stem=x" leaves no
                // stem. `stem_span` is not reset and has meaning only while `stem` is set.
                properties.stem.reset();
                properties.unrecognized.push_back({key, value, word.span});
            }
            continue;
        }
        if (std::optional<SpannedText>* field = property_field(properties, lower)) {
            *field = value;
            continue;
        }
        properties.unrecognized.push_back({key, value, word.span});
    }
    return properties;
}

void upsert_voice_definition(std::vector<Spanned<VoiceDefinition>>& voices, Spanned<VoiceDefinition> definition) {
    for (Spanned<VoiceDefinition>& existing : voices) {
        if (existing.value.id.value == definition.value.id.value) {
            // The new definition replaces the old one whole, without merging properties, but keeps
            // its place in the list, so the order of first appearance holds. Ids are compared
            // exactly, including case.
            existing = std::move(definition);
            return;
        }
    }
    voices.push_back(std::move(definition));
}

// Scans the text once from left to right. "(S A)|B" at base 0 gives Open 0 to 1, the words S at 1
// to 2 and A at 3 to 4, Close 4 to 5, Bar 5 to 6 and the word B at 6 to 7. Brackets are not paired
// here; an unmatched one is simply a token.
ScoreDirective parse_score_directive(const SpannedText& value) {
    ScoreDirective directive;
    directive.text = value;
    const std::string_view text = value.value;
    const std::size_t base = value.span.start;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const chars::Decoded c = chars::decode_at(text, pos);
        if (chars::is_white_space(c.value)) {
            pos += c.length;
            continue;
        }
        ScoreDirectiveToken token;
        // Used only for the punctuation cases, which are ASCII and so one byte long; the `pos +=
        // 1` at the end of the loop relies on the same fact.
        const Span single{base + pos, base + pos + 1};
        switch (c.value) {
            case '(':
            case '[':
            case '{':
                token = {ScoreTokenKind::Open, static_cast<char>(c.value), {}, single};
                break;
            case ')':
            case ']':
            case '}':
                token = {ScoreTokenKind::Close, static_cast<char>(c.value), {}, single};
                break;
            case '|':
                token = {ScoreTokenKind::Bar, 0, {}, single};
                break;
            case ',':
                token = {ScoreTokenKind::Comma, 0, {}, single};
                break;
            case '*':
                token = {ScoreTokenKind::Star, 0, {}, single};
                break;
            default: {
                std::size_t end = pos;
                while (end < text.size()) {
                    const chars::Decoded next = chars::decode_at(text, end);
                    // Commas and stars do not end a word: "A,B" is one word, and "," or "*" is a
                    // token of its own only where a new token begins. The first character is none
                    // of the stop characters, so a word takes at least one and the scan moves on.
                    if (chars::is_white_space(next.value) ||
                        std::u32string_view(U"()[]{}|").find(next.value) != std::u32string_view::npos) {
                        break;
                    }
                    end += next.length;
                }
                directive.tokens.push_back(
                    {ScoreTokenKind::Word, 0, std::string(text.substr(pos, end - pos)), Span{base + pos, base + end}});
                pos = end;
                // Continues the outer loop, skipping the shared push and the one-byte step below,
                // as the word is already stored and `pos` already stands at its end.
                continue;
            }
        }
        directive.tokens.push_back(std::move(token));
        pos += 1;
    }
    return directive;
}

}  // namespace orvik_core::parse::field::voice
