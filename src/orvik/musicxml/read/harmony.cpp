// An ABC chord text from the structured elements of a `<harmony>` that carries no chord text of its own.
#include <fmt/format.h>

#include <array>

#include "base/unicode.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/reader.h"

namespace orvik_core::musicxml::read {

namespace {

/// MusicXML chord kinds and the ABC suffix each is written with.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kind_suffixes{{
    {"major", ""},
    {"minor", "m"},
    {"power", "5"},
    {"dominant", "7"},
    {"dominant-seventh", "7"},
    {"augmented", "+"},
    {"diminished", "dim"},
    {"major-sixth", "6"},
    {"minor-sixth", "m6"},
    {"major-seventh", "maj7"},
    {"minor-seventh", "m7"},
    {"augmented-seventh", "aug7"},
    {"diminished-seventh", "dim7"},
    {"half-diminished", "m7b5"},
    {"half-diminished-seventh", "m7b5"},
    {"major-ninth", "maj9"},
    {"minor-ninth", "m9"},
    {"dominant-ninth", "9"},
    {"major-11th", "maj11"},
    {"minor-11th", "m11"},
    {"dominant-11th", "11"},
    {"major-13th", "maj13"},
    {"minor-13th", "m13"},
    {"dominant-13th", "13"},
    {"suspended-fourth", "sus4"},
    {"suspended-second", "sus2"},
}};

/// The first character of a step text upper-cased, when it is an ASCII letter.
std::optional<char> step_letter(std::string_view step) {
    if (step.empty()) {
        return std::nullopt;
    }
    char c = step.front();
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    // Checked after upper-casing, so "b" gives B, while a digit or a byte of a non-ASCII character
    // gives nothing. Characters after the first are ignored.
    if (c < 'A' || c > 'Z') {
        return std::nullopt;
    }
    return c;
}

// An absent alteration counts as 0. Zero and values outside -2 to 2 add no accidental.
std::string_view alteration_suffix(std::optional<std::int8_t> alter) {
    switch (alter.value_or(0)) {
        case -2:
            return "bb";
        case -1:
            return "b";
        case 1:
            return "#";
        case 2:
            return "##";
        default:
            return "";
    }
}

}  // namespace

// Builds the symbol from left to right: root, kind suffix, degrees, then slash bass. A root B
// altered by -1, with kind "minor-seventh" and bass D, becomes "Bbm7/D". Without a root letter or
// a <kind> the result is nullopt, and read_harmony then attaches no symbol.
std::optional<std::string> Reader::synthesise_chord_symbol(base::XmlNode harmony) {
    // Blank text means no alteration and never reaches parse_alter.
    const auto read_alter = [&](base::XmlNode element, std::string_view name) -> std::optional<std::int8_t> {
        const std::string_view text = trimmed_text(element);
        return text.empty() ? std::nullopt : parse_alter(text, name);
    };
    const base::XmlNode root = child_element(harmony, "root");
    if (!root) {
        warn(codes::harmony_without_root, "textless <harmony> has no <root>; chord symbol not reconstructed");
        return std::nullopt;
    }
    const std::optional<char> letter = step_letter(trimmed_text(child_element(root, "root-step")));
    if (!letter) {
        warn(codes::harmony_without_root,
             "textless <harmony> <root> has no <root-step> letter; chord symbol not reconstructed");
        return std::nullopt;
    }
    // The parentheses matter: braces would choose the initializer-list constructor and put a
    // character of value 1 before the letter.
    std::string text(1, *letter);
    text += alteration_suffix(read_alter(child_element(root, "root-alter"), "root-alter"));

    const base::XmlNode kind = child_element(harmony, "kind");
    // A missing <kind> discards the root built so far, whereas an empty or unknown one below still
    // leaves a usable symbol.
    if (!kind) {
        warn(codes::harmony_unmodellable_kind, "textless <harmony> has no <kind>; chord symbol not reconstructed");
        return std::nullopt;
    }
    const std::string_view kind_text = trimmed_text(kind);
    // An empty <kind> passes without a warning and reads like "major", whose suffix is empty.
    if (!kind_text.empty()) {
        const auto found = std::find_if(kind_suffixes.begin(), kind_suffixes.end(),
                                        [&](const auto& entry) { return entry.first == kind_text; });
        if (found != kind_suffixes.end()) {
            text += found->second;
        } else {
            // Not a failure: degrees and bass are still appended to the bare root.
            warn(codes::harmony_unknown_kind,
                 fmt::format("textless <harmony> <kind> `{}` is not a known quality; emitting the bare root (the "
                             "kind@text carrier preserves the label)",
                             kind_text));
        }
    }

    // Degrees are appended in document order, straight after the kind suffix: C "dominant" with a
    // 9 raised by 1 gives "C7#9".
    for (const base::XmlNode degree : harmony.elements("degree")) {
        // Tested before the value is appended, or a degree taken away would appear as one added.
        // Other degree types are all written alike.
        if (trimmed_text(child_element(degree, "degree-type")) == "subtract") {
            warn(codes::harmony_unsupported_detail,
                 fmt::format("<degree> taking away the {} has no ABC chord form; skipped",
                             trimmed_text(child_element(degree, "degree-value"))));
            continue;
        }
        const std::string_view value = trimmed_text(child_element(degree, "degree-value"));
        // Skipped before the alteration is written, so no accidental is left without its number.
        if (value.empty()) {
            continue;
        }
        const std::optional<std::int8_t> alter = read_alter(child_element(degree, "degree-alter"), "degree-alter");
        // Unlike the root and bass, just the sign counts here: -1 and -2 both write one "b".
        if (alter && *alter < 0) {
            text += "b";
        } else if (alter && *alter > 0) {
            text += "#";
        }
        text += value;
    }

    // A <bass> element takes precedence: the inversion is looked at only when there is none, even
    // if the bass has no usable letter and adds nothing.
    if (const base::XmlNode bass = child_element(harmony, "bass")) {
        if (const std::optional<char> bass_letter = step_letter(trimmed_text(child_element(bass, "bass-step")))) {
            text += '/';
            text += *bass_letter;
            text += alteration_suffix(read_alter(child_element(bass, "bass-alter"), "bass-alter"));
        }
    } else if (const std::string_view inversion = trimmed_text(child_element(harmony, "inversion"));
               !inversion.empty() && inversion != "0") {
        // Inversion 0 is root position already and needs no warning. Other values are reported but
        // leave the text unchanged.
        warn(codes::harmony_unsupported_detail,
             fmt::format("<inversion> `{}` has no ABC chord form; the chord is written in root position", inversion));
    }
    return text;
}

}  // namespace orvik_core::musicxml::read
