// A note's `<notations>` back into ABC decoration names, with the library's "musicxml-" carrier names for the
// details ABC has no word for; and MusicXML accidental words.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/unicode.h"
#include "orvik/musicxml/direction_marks.h"
#include "orvik/musicxml/read/codes.h"
#include "orvik/musicxml/read/reader.h"
#include "orvik/syntax/hex.h"

namespace orvik_core::musicxml::read {

namespace {

// One row ties an element name to the decoration it becomes. Names may differ, as "staccatissimo"
// does from "wedge", so a lookup has to go through the element.
struct NameEntry {
    std::string_view element;
    std::string_view decoration;
};

/// The empty marks inside `<ornaments>`, `<technical>` and `<articulations>`, whichever container holds them.
constexpr std::array<NameEntry, 22> container_marks{{
    {"staccato", "staccato"},
    {"accent", "accent"},
    {"tenuto", "tenuto"},
    {"staccatissimo", "wedge"},
    {"strong-accent", "marcato"},
    {"breath-mark", "breath"},
    {"caesura", "caesura"},
    {"scoop", "slide"},
    {"doit", "doit"},
    {"falloff", "falloff"},
    {"detached-legato", "detached-legato"},
    {"trill-mark", "trill"},
    {"turn", "turn"},
    {"inverted-turn", "invertedturn"},
    {"mordent", "mordent"},
    {"inverted-mordent", "uppermordent"},
    {"stopped", "plus"},
    {"up-bow", "upbow"},
    {"down-bow", "downbow"},
    {"open-string", "open"},
    {"snap-pizzicato", "snap"},
    {"thumb-position", "thumb"},
}};

// Empty text is refused, so a missing value does not pass as a number. The digits are checked as
// characters and not converted, so a long run cannot overflow.
bool all_ascii_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares whole words with their case, so "Start" does not match "start".
bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

/// The children of `<notations>` that the note reader takes elsewhere: ties, slurs and tuplets.
bool read_with_the_note(std::string_view name) {
    // These names are skipped without a warning in read_decorations; a name left out here would be
    // reported as unsupported.
    return name == "tied" || name == "slur" || name == "tuplet";
}

/// The nearest `<note>` above an element.
base::XmlNode enclosing_note(base::XmlNode element) {
    // A mark sits inside a container within `<notations>`, so the note is several levels up.
    // Without a note above, the result is an empty node.
    for (base::XmlNode node = element.parent(); node; node = node.parent()) {
        if (node.is_element() && node.name() == "note") {
            return node;
        }
    }
    return {};
}

}  // namespace

std::optional<model::Accidental> Reader::accidental_from_name(std::string_view word) {
    static constexpr std::array<std::pair<std::string_view, model::Accidental>, 5> names{{
        {"flat-flat", model::Accidental::DoubleFlat},
        {"flat", model::Accidental::Flat},
        {"natural", model::Accidental::Natural},
        {"sharp", model::Accidental::Sharp},
        {"double-sharp", model::Accidental::DoubleSharp},
    }};
    // Words must match exactly. One outside the table, such as "quarter-sharp", raises a warning
    // and gives no value, so the caller has to cope with an empty result.
    for (const auto& [name, accidental] : names) {
        if (name == word) {
            return accidental;
        }
    }
    warn(codes::unknown_accidental, fmt::format("<accidental> `{}` is not a recognised MusicXML accidental", word));
    return std::nullopt;
}

void Reader::read_dynamics(base::XmlNode dynamics, std::optional<model::Placement> placement,
                           std::vector<model::DecorationAttachment>& decorations) {
    // The child's element name is itself the dynamic: `<mf/>` becomes the decoration "mf". Several
    // children give several decorations in document order, with the same placement; an unknown one
    // is skipped with a warning and the rest are still read.
    for (const base::XmlNode dynamic : dynamics.elements()) {
        if (direction::dynamic_decoration(dynamic.name())) {
            decorations.push_back(
                model::DecorationAttachment{.name = std::string(dynamic.name()), .placement = placement});
        } else {
            warn(codes::unsupported_dynamic,
                 fmt::format("<dynamics> child <{}> has no ABC decoration inverse; skipped", dynamic.name()));
        }
    }
}

void Reader::read_decorations(base::XmlNode notations, std::vector<model::DecorationAttachment>& decorations) {
    // Decorations added this way carry no placement; dynamics do not pass through here and keep
    // theirs.
    const auto add = [&](std::string name) {
        decorations.push_back(model::DecorationAttachment{.name = std::move(name)});
    };
    const auto read_mark = [&](base::XmlNode mark) {
        const std::string_view name = mark.name();
        const std::string_view text = trimmed_text(mark);
        // The table is tried first and ends the search, so the text and attributes of a mark
        // listed there are not used. What follows handles marks whose text or attributes matter.
        for (const NameEntry& entry : container_marks) {
            if (entry.element == name) {
                add(std::string(entry.decoration));
                return;
            }
        }
        if (name == "fingering") {
            // A single digit from 0 to 5 is a decoration by itself, so "3" stays "3". Other text,
            // such as "6" or "2-1", goes into a carrier name in hex, which keeps its characters
            // from mixing with the name's own hyphens.
            if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') {
                add(std::string(text));
            } else if (!text.empty()) {
                add("musicxml-tech-fingering-hex-" + hex::encode_hex_utf8(text));
            } else {
                warn(codes::unsupported_fingering, "<fingering> lacks text; skipped");
            }
        } else if (name == "fret" || name == "string") {
            // Fret 3 becomes "musicxml-tech-fret-3". The number is copied as text, so leading
            // zeros are kept.
            if (all_ascii_digits(text)) {
                add(fmt::format("musicxml-tech-{}-{}", name, text));
            } else {
                warn(codes::unsupported_notation, fmt::format("<{}> lacks decimal text; skipped", name));
            }
        } else if (name == "tremolo") {
            // A tremolo without a type counts as "single"; with the text "3" it becomes
            // "musicxml-tremolo-single-3".
            const std::string_view type = mark.attribute("type").value_or("single");
            if (text.empty()) {
                // The count must be one digit from 0 to 8. Empty text is tested apart so that its
                // warning can say what is lacking.
                warn(codes::unsupported_notation, "<tremolo> lacks a mark count; skipped");
            } else if (is_one_of(type, {"start", "stop", "single"}) && text.size() == 1 && text[0] >= '0' &&
                       text[0] <= '8') {
                std::string carrier = fmt::format("musicxml-tremolo-{}-{}", type, text);
                if (type != "single") {
                    // A measured tremolo between two notes keeps the notes' time modification with it.
                    const base::XmlNode modification = child_element(enclosing_note(mark), "time-modification");
                    const auto actual = parse_u32_text(trimmed_text(child_element(modification, "actual-notes")));
                    const auto normal = parse_u32_text(trimmed_text(child_element(modification, "normal-notes")));
                    // A start with three marks on a note in 3:2 gives
                    // "musicxml-tremolo-start-3-tm-3-2". If either number is missing or zero the
                    // suffix is left out, and the tremolo itself is still added.
                    if (actual && normal && *actual > 0 && *normal > 0) {
                        carrier += fmt::format("-tm-{}-{}", *actual, *normal);
                    }
                }
                add(std::move(carrier));
            } else {
                warn(codes::unsupported_notation,
                     fmt::format("<tremolo type=\"{}\">{}</tremolo> has no ABC decoration inverse; skipped", type,
                                 text));
            }
        } else if (name == "wavy-line") {
            const std::string_view type = mark.attribute("type").value_or("start");
            const std::string_view number = mark.attribute("number").value_or("1");
            // Without attributes the line reads as "musicxml-wavy-line-start-1". The number tells
            // overlapping lines apart, so a value that is not decimal drops the mark with a
            // warning.
            if (is_one_of(type, {"start", "stop", "continue"}) && all_ascii_digits(number)) {
                add(fmt::format("musicxml-wavy-line-{}-{}", type, number));
            } else {
                warn(codes::unsupported_notation,
                     fmt::format("<wavy-line type=\"{}\" number=\"{}\"> has no ABC decoration inverse; skipped", type,
                                 number));
            }
        } else {
            warn(codes::unsupported_notation, fmt::format("<{}> has no ABC decoration inverse; skipped", name));
        }
    };
    // Serves glissando and slide alike, with the element name as part of the carrier. Missing
    // attributes fall back to a solid start numbered 1, while a value outside the lists skips the
    // whole line.
    const auto read_line = [&](base::XmlNode line) {
        const std::string_view name = line.name();
        const std::string_view type = line.attribute("type").value_or("start");
        const std::string_view line_type = line.attribute("line-type").value_or("solid");
        const std::string_view number = line.attribute("number").value_or("1");
        if (is_one_of(type, {"start", "stop"}) && is_one_of(line_type, {"solid", "dashed", "dotted", "wavy"}) &&
            all_ascii_digits(number)) {
            const std::string_view text = trimmed_text(line);
            // The text comes last and is optional: a plain slide gives
            // "musicxml-slide-start-solid-1", and one with text adds "-hex-" and the encoded text.
            const std::string suffix = text.empty() ? std::string() : "-hex-" + hex::encode_hex_utf8(text);
            add(fmt::format("musicxml-{}-{}-{}-{}{}", name, type, line_type, number, suffix));
        } else {
            warn(codes::unsupported_notation,
                 fmt::format("<{} type=\"{}\" line-type=\"{}\" number=\"{}\"> has no ABC decoration inverse; skipped",
                             name, type, line_type, number));
        }
    };
    // Decorations are appended in document order after whatever the caller's list already holds.
    for (const base::XmlNode child : notations.elements()) {
        const std::string_view name = child.name();
        if (name == "ornaments" || name == "technical" || name == "articulations") {
            for (const base::XmlNode mark : child.elements()) {
                read_mark(mark);
            }
        } else if (name == "fermata") {
            // Anything but "inverted", a missing type included, gives the upright fermata.
            add(child.attribute("type") == "inverted" ? "invertedfermata" : "fermata");
        } else if (name == "arpeggiate") {
            // Attributes such as the direction of the arpeggio are not carried over.
            add("arpeggio");
        } else if (name == "glissando" || name == "slide") {
            read_line(child);
        } else if (name == "dynamics") {
            // A dynamic written with the note is the same mark as a dynamic direction at the note.
            read_dynamics(child, mark_placement(child.attribute("placement")), decorations);
        } else if (!read_with_the_note(name)) {
            // Reached by names that neither a branch above nor the note reader takes; the child is
            // dropped and reading goes on with the next one.
            warn(codes::unsupported_notation, fmt::format("<{}> has no ABC decoration inverse; skipped", name));
        }
    }
}

}  // namespace orvik_core::musicxml::read
