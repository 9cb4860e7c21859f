/*
 * Reads chord symbols and writes them as MusicXML harmony elements, or as direction words when
 * they name no chord. `write_chord_symbol_text` tries the strict grammar of `parse_chord_symbol`
 * first; the looser `unread_chord_symbol` gets its turn only when that fails and no separate kind
 * text was given. Both readers take the root through `chord_root`, which builds on
 * `parse_chord_tone`. The strict reader consumes the text from left to right, cutting off the
 * bass, then the kind, then the added degrees, and one leftover character makes it reject the
 * whole symbol.
 */
#include "orvik/musicxml/write/harmony.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text_case.h"
#include "base/unicode.h"
#include "orvik/musicxml/write/musicxml_writer.h"

namespace orvik_core::musicxml::harmony {

namespace {

// One row of the match table. No row may stand after a shorter one that begins it: with "m7" ahead
// of "m7b5", the text "m7b5" would read as a minor seventh with an added flat fifth. The kinds are
// string literals, so a `ChordSymbol` may keep a view of them after the parsed text is gone.
struct KindSuffix {
    std::string_view suffix;
    std::string_view kind;
};

/// The qualities a symbol may name, in match order: the first suffix that starts the quality text wins.
constexpr std::array<KindSuffix, 57> kind_suffixes{{
    {"maj7", "major-seventh"},
    {"Maj7", "major-seventh"},
    {"min7", "minor-seventh"},
    {"dim7", "diminished-seventh"},
    {"aug7", "augmented-seventh"},
    {"mi7b5", "half-diminished"},
    {"m7b5", "half-diminished"},
    {"ma7", "major-seventh"},
    {"M7", "major-seventh"},
    {"mi7", "minor-seventh"},
    {"m7", "minor-seventh"},
    {"o7", "diminished-seventh"},
    {"-7", "minor-seventh"},
    {"+7", "augmented-seventh"},
    {"7", "dominant"},
    {"min6", "minor-sixth"},
    {"ma6", "major-sixth"},
    {"M6", "major-sixth"},
    {"mi6", "minor-sixth"},
    {"m6", "minor-sixth"},
    {"6", "major-sixth"},
    {"maj9", "major-ninth"},
    {"Maj9", "major-ninth"},
    {"min9", "minor-ninth"},
    {"ma9", "major-ninth"},
    {"M9", "major-ninth"},
    {"mi9", "minor-ninth"},
    {"m9", "minor-ninth"},
    {"9", "dominant-ninth"},
    {"maj11", "major-11th"},
    {"Maj11", "major-11th"},
    {"min11", "minor-11th"},
    {"ma11", "major-11th"},
    {"M11", "major-11th"},
    {"mi11", "minor-11th"},
    {"m11", "minor-11th"},
    {"11", "dominant-11th"},
    {"maj13", "major-13th"},
    {"Maj13", "major-13th"},
    {"min13", "minor-13th"},
    {"ma13", "major-13th"},
    {"M13", "major-13th"},
    {"mi13", "minor-13th"},
    {"m13", "minor-13th"},
    {"13", "dominant-13th"},
    {"maj", "major"},
    {"Maj", "major"},
    {"aug", "augmented"},
    {"dim", "diminished"},
    {"min", "minor"},
    {"ma", "major"},
    {"mi", "minor"},
    {"M", "major"},
    {"m", "minor"},
    {"o", "diminished"},
    {"+", "augmented"},
    {"-", "minor"},
}};

// A degree number as spelled and as a value. No spelling here begins another, so unlike the kind
// suffixes these rows could stand in any order.
struct DegreeWord {
    std::string_view text;
    std::uint8_t value;
};

constexpr std::array<DegreeWord, 8> degree_words{{
    {"13", 13},
    {"11", 11},
    {"9", 9},
    {"7", 7},
    {"6", 6},
    {"5", 5},
    {"4", 4},
    {"2", 2},
}};

/// The words a chord symbol spells out: "Cadd9", "Dsus", "C7alt".
constexpr std::array<std::string_view, 8> chord_words{"add", "maj", "min", "dim", "aug", "sus", "omit", "alt"};

// Compares ranges directly, so the answer does not depend on the C locale.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Whether letters standing together after a chord's root are some a chord symbol writes: one letter alone (a
/// quality such as the "d" of "Gd", a bass such as the "f" of "D/f+"), or a chord word, after an "m" or "M" too.
bool chord_letters(std::string_view run) {
    const auto word = [](std::string_view letters) {
        return std::ranges::find(chord_words, letters) != chord_words.end();
    };
    // The run must not be empty, since `front` is read; the caller passes at least one letter.
    // Words match whole and in lower case: "msus" passes as "m" and "sus", while the "ine" of
    // "Fine" fails.
    return run.size() == 1 || word(run) || ((run.front() == 'm' || run.front() == 'M') && word(run.substr(1)));
}

}  // namespace

// Takes one letter and at most one accidental, and leaves everything else in `rest`, a view into
// the caller's text. Lower case is accepted because a bass may be written so; `chord_root` applies
// the stricter rule for roots. A "=" is consumed but leaves `alter` at 0, so "C=" and "C" differ
// only in the text they used up.
std::optional<ChordTone> parse_chord_tone(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const char step = base::ascii_upper(text[0]);
    if (step < 'A' || step > 'G') {
        return std::nullopt;
    }
    ChordTone tone{step, 0, text.substr(1)};
    if (!tone.rest.empty() && (tone.rest[0] == 'b' || tone.rest[0] == '#' || tone.rest[0] == '=')) {
        tone.alter = static_cast<std::int8_t>(tone.rest[0] == 'b' ? -1 : tone.rest[0] == '#' ? 1 : 0);
        tone.rest.remove_prefix(1);
    }
    return tone;
}

// The upper-case test has to come before `parse_chord_tone`, which folds case and would take the
// "c" of "cm" for a root.
std::optional<ChordTone> chord_root(std::string_view text) {
    const std::string_view symbol = base::trim_start(text);
    if (symbol.empty() || symbol[0] < 'A' || symbol[0] > 'Z') {
        return std::nullopt;
    }
    return parse_chord_tone(symbol);
}

// Walks the text after the root run by run: letters must satisfy `chord_letters`, while digits,
// slashes and signs are stepped over one at a time. For "D/f+" the slash is skipped, "f" passes as
// a single letter and "+" is skipped, so the root D is returned.
std::optional<ChordTone> unread_chord_root(std::string_view text) {
    const std::optional<ChordTone> root = chord_root(text);
    if (!root) {
        return std::nullopt;
    }
    const std::string_view rest = base::trim_end(root->rest);
    for (std::size_t at = 0; at < rest.size();) {
        const auto c = static_cast<unsigned char>(rest[at]);
        if (c >= 0x80 || c == '.' || std::isspace(c) != 0) {
            return std::nullopt;
        }
        // The whole run of letters is measured before it is judged, because "oda" must fail as one
        // word and not pass as three single letters.
        std::size_t end = at;
        while (end < rest.size() && is_ascii_letter(rest[end])) {
            ++end;
        }
        if (end == at) {
            ++at;
        } else if (chord_letters(rest.substr(at, end - at))) {
            at = end;
        } else {
            return std::nullopt;
        }
    }
    return root;
}

// Meant for text `parse_chord_symbol` has refused. That function takes "(E7)" for a tail with no
// chord before it, so the brackets come off here and "E7" goes back to it as a plain dominant.
std::optional<ChordSymbol> unread_chord_symbol(std::string_view text) {
    std::string_view symbol = base::trim(text);
    if (symbol.size() > 2 && symbol.front() == '(' && symbol.back() == ')') {
        symbol = symbol.substr(1, symbol.size() - 2);
        // One pair of brackets only: "(E7(b9))" is refused even though its inner text would parse.
        if (symbol.find_first_of("()") != std::string_view::npos) {
            return std::nullopt;
        }
        if (std::optional<ChordSymbol> chord = parse_chord_symbol(symbol)) {
            return chord;
        }
    }
    const std::optional<ChordTone> root = unread_chord_root(symbol);
    if (!root) {
        return std::nullopt;
    }
    // Nothing but the root is claimed. For "D/f+" the "f+" gets no bass entry and remains only in
    // the text written beside the kind.
    return ChordSymbol{root->step, root->alter, "other", {}, std::nullopt, 0};
}

// For "F#m7b9/C#" the root takes "F#", the slash splits off the bass C#, "m7" gives
// "minor-seventh", and "b9" becomes degree 9 with alter -1.
std::optional<ChordSymbol> parse_chord_symbol(std::string_view text) {
    std::string_view symbol = base::trim(text);
    if (symbol.empty()) {
        return std::nullopt;
    }
    // A parenthesised tail ("C7(b9)") is an alternative reading; the chord is what stands before it.
    if (const std::size_t paren = symbol.find('('); paren != std::string_view::npos && symbol.ends_with(')')) {
        symbol = base::trim_end(symbol.substr(0, paren));
        if (symbol.empty()) {
            // The text began with its bracket, as "(E7)" does, so no chord stands before the tail.
            return std::nullopt;
        }
    }
    const std::optional<ChordTone> root = chord_root(symbol);
    if (!root) {
        return std::nullopt;
    }
    ChordSymbol chord{root->step, root->alter, "major", {}, std::nullopt, 0};
    std::string_view quality = root->rest;
    if (const std::size_t slash = quality.find('/'); slash != std::string_view::npos) {
        // The bass must use up everything after the first slash: "C/E7" leaves "7" and "C/E/G"
        // leaves "/G", and both are refused.
        const std::optional<ChordTone> bass = parse_chord_tone(quality.substr(slash + 1));
        if (!bass || !bass->rest.empty()) {
            return std::nullopt;
        }
        chord.bass_step = bass->step;
        chord.bass_alter = bass->alter;
        quality = quality.substr(0, slash);
    }
    quality = base::trim(quality);

    // With no suffix matched and no suspension the kind stays "major", which is how a bare "C"
    // reads.
    bool matched = false;
    for (const KindSuffix& entry : kind_suffixes) {
        if (quality.starts_with(entry.suffix)) {
            chord.kind = entry.kind;
            quality.remove_prefix(entry.suffix.size());
            matched = true;
            break;
        }
    }
    if (matched) {
        // "7sus4" is still a dominant: the suspension is read and not shown in the kind.
        if (quality.starts_with("sus4") || quality.starts_with("sus2")) {
            quality.remove_prefix(4);
        } else if (quality.starts_with("sus")) {
            quality.remove_prefix(3);
        }
    } else if (quality.starts_with("sus4")) {
        // The longer spellings are tested before the bare "sus", which would leave the "4" behind
        // to be read as an added degree.
        chord.kind = "suspended-fourth";
        quality.remove_prefix(4);
    } else if (quality.starts_with("sus2")) {
        chord.kind = "suspended-second";
        quality.remove_prefix(4);
    } else if (quality.starts_with("sus")) {
        chord.kind = "suspended-fourth";
        quality.remove_prefix(3);
    }

    // Each turn removes one degree number or gives up, so the loop ends. "7b9#11" arrives here as
    // "b9#11" and yields 9 with -1, then 11 with +1.
    while (true) {
        quality = base::trim_start(quality);
        if (quality.empty()) {
            break;
        }
        Degree degree;
        if (quality[0] == 'b' || quality[0] == '=' || quality[0] == '#') {
            degree.alter = static_cast<std::int8_t>(quality[0] == 'b' ? -1 : quality[0] == '#' ? 1 : 0);
            quality.remove_prefix(1);
        }
        bool found = false;
        for (const DegreeWord& word : degree_words) {
            if (quality.starts_with(word.text)) {
                degree.value = word.value;
                quality.remove_prefix(word.text.size());
                found = true;
                break;
            }
        }
        // Also reached by an accidental with no number after it, as in "C7b", and by spelled words
        // such as the "add" of "Cadd9".
        if (!found) {
            return std::nullopt;
        }
        chord.degrees.push_back(degree);
    }
    return chord;
}

}  // namespace orvik_core::musicxml::harmony

namespace orvik_core::musicxml {

// Writes a single harmony element, or direction words on the sequence's voice and staff, or
// nothing at all for blank text. The children go out in the order the MusicXML schema fixes: root,
// kind, bass, degrees.
void MusicXmlWriter::write_chord_symbol_text(std::string_view text,
                                             const std::optional<model::HarmonyKindText>& kind_text,
                                             const MeasureSequence& sequence) {
    std::optional<harmony::ChordSymbol> chord = harmony::parse_chord_symbol(text);
    // A symbol the grammar cannot read ("D/f+", "Gd", "(E7)") is still a chord symbol to a player: it is written
    // with what it names and its text as written, which shows it whole and brings it back unchanged. Only that text
    // can show it, so with another kind text or none it stays words.
    if (!chord && !kind_text) {
        chord = harmony::unread_chord_symbol(text);
    }
    if (!chord) {
        const std::string_view words = base::trim(text);
        if (!words.empty()) {
            write_direction_words(words, std::nullopt, sequence.voice_number, sequence.staff);
        }
        return;
    }
    out.start("harmony");
    out.start("root");
    out.text_element("root-step", std::string(1, chord->root_step));
    if (chord->root_alter != 0) {
        text_number("root-alter", chord->root_alter);
    }
    out.end("root");
    // The kind's text attribute carries the symbol as written, so that reading the document back restores it.
    if (!kind_text) {
        out.text_element("kind", chord->kind, {{"text", text}});
    } else if (const auto* given = std::get_if<model::KindText>(&*kind_text)) {
        // A given kind text replaces the symbol as the attribute; the remaining alternative writes
        // the kind with no text attribute.
        out.text_element("kind", chord->kind, {{"text", given->text}});
    } else {
        out.text_element("kind", chord->kind);
    }
    if (chord->bass_step) {
        out.start("bass");
        out.text_element("bass-step", std::string(1, *chord->bass_step));
        if (chord->bass_alter != 0) {
            text_number("bass-alter", chord->bass_alter);
        }
        out.end("bass");
    }
    for (const harmony::Degree& degree : chord->degrees) {
        out.start("degree");
        text_number("degree-value", degree.value);
        // Written even when it is 0, unlike the root and bass alterations, because the schema
        // requires this element in a degree.
        text_number("degree-alter", degree.alter);
        out.text_element("degree-type", "add");
        out.end("degree");
    }
    out.end("harmony");
}

}  // namespace orvik_core::musicxml
