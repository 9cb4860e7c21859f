/*
 * Turns an ABC decoration name into the MusicXML notation it stands for. A lookup first goes
 * through a table of fixed names; a name not found there is tried as a carrier spelling, whose
 * prefix picks a reader for the rest of the text. The readers check its pieces against closed word
 * lists, digits or hex text, and a failed check gives no notation rather than a partial one. Fixed
 * words in the results are views of string literals, while numbers and free text are owned
 * strings, so a result outlives the name it came from.
 */
#include "orvik/musicxml/notation.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/number_text.h"
#include "orvik/syntax/hex.h"

namespace orvik_core::musicxml::notation {

namespace {

struct NamedNotation {
    std::string_view name;
    NotationKind kind;
};

// The table is built on the first call and shared by later ones. Several names may lead to one
// element, as "mordent" and "lowermordent" do, so the element doesn't tell which name was written.
// The plain "slide" is a scoop articulation; the line of that name comes from the
// "musicxml-slide-" carrier.
const std::vector<NamedNotation>& plain_names() {
    static const std::vector<NamedNotation> table{
        {".", Articulation{"staccato"}},
        {"staccato", Articulation{"staccato"}},
        {">", Articulation{"accent"}},
        {"accent", Articulation{"accent"}},
        {"emphasis", Articulation{"accent"}},
        {"tenuto", Articulation{"tenuto"}},
        {"wedge", Articulation{"staccatissimo"}},
        {"marcato", Articulation{"strong-accent"}},
        {"breath", Articulation{"breath-mark"}},
        {"caesura", Articulation{"caesura"}},
        {"slide", Articulation{"scoop"}},
        {"doit", Articulation{"doit"}},
        {"falloff", Articulation{"falloff"}},
        {"detached-legato", Articulation{"detached-legato"}},
        {"trill", Ornament{"trill-mark"}},
        {"turn", Ornament{"turn"}},
        // MusicXML has no roll; the turn sign is how tune books print one, and it sounds the notes of one.
        {"roll", Ornament{"turn"}},
        {"invertedturn", Ornament{"inverted-turn"}},
        {"mordent", Ornament{"mordent"}},
        {"lowermordent", Ornament{"mordent"}},
        {"uppermordent", Ornament{"inverted-mordent"}},
        {"pralltriller", Ornament{"inverted-mordent"}},
        {"+", Technical{"stopped"}},
        {"plus", Technical{"stopped"}},
        {"upbow", Technical{"up-bow"}},
        {"downbow", Technical{"down-bow"}},
        {"open", Technical{"open-string"}},
        {"snap", Technical{"snap-pizzicato"}},
        {"thumb", Technical{"thumb-position"}},
        {"0", TechnicalText{"0", "fingering"}},
        {"1", TechnicalText{"1", "fingering"}},
        {"2", TechnicalText{"2", "fingering"}},
        {"3", TechnicalText{"3", "fingering"}},
        {"4", TechnicalText{"4", "fingering"}},
        {"5", TechnicalText{"5", "fingering"}},
        {"fermata", Fermata{"upright"}},
        {"invertedfermata", Fermata{"inverted"}},
        {"arpeggio", Arpeggiate{}},
    };
    return table;
}

// tuplet_display_detail accepts just these names. note_type_attr searches a list of its own in
// note_types.cpp, so a name added here doesn't reach it.
constexpr std::array<std::string_view, 14> note_types{"1024th", "512th",   "256th", "128th", "64th",  "32nd", "16th",
                                                      "eighth", "quarter", "half",  "whole", "breve", "long", "maxima"};

// Returns the matching choice, not `word`: the choices passed here are string literals, whereas
// `word` is a slice of the decoration name and may be gone before the result is.
std::optional<std::string_view> one_of(std::string_view word, std::initializer_list<std::string_view> choices) {
    for (const std::string_view choice : choices) {
        if (word == choice) {
            return choice;
        }
    }
    return std::nullopt;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty pieces are kept, so the count reveals a missing or extra dash: "3--1" gives "3", "" and
// "1", and an empty text gives one empty piece.
std::vector<std::string_view> split_dashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dash = text.find('-', pos);
        pieces.push_back(text.substr(pos, dash == std::string_view::npos ? dash : dash - pos));
        if (dash == std::string_view::npos) {
            return pieces;
        }
        pos = dash + 1;
    }
}

std::optional<NotationKind> tremolo(std::string_view rest) {
    const auto pieces = split_dashes(rest);
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    auto type = one_of(pieces[0], {"start", "stop", "single"});
    auto marks = one_of(pieces[1], {"0", "1", "2", "3", "4", "5", "6", "7", "8"});
    if (!type || !marks) {
        return std::nullopt;
    }
    return Tremolo{*type, *marks};
}

// Reads TYPE-LINETYPE-NUMBER with an optional hex text: "start-wavy-1-hex-4869" gives type
// "start", line type "wavy", number "1" and text "Hi".
std::optional<NotationKind> line(std::string_view rest, std::string_view element) {
    std::string text;
    std::string_view head = rest;
    // The hex suffix must come off first, because the head has to split into exactly three pieces.
    // A suffix that decodes to nothing is refused, so a line without text has to leave the suffix
    // out.
    if (const std::size_t hex_at = rest.find("-hex-"); hex_at != std::string_view::npos) {
        auto decoded = hex::decode_hex_utf8(rest.substr(hex_at + 5));
        if (!decoded || decoded->empty()) {
            return std::nullopt;
        }
        text = std::move(*decoded);
        head = rest.substr(0, hex_at);
    }
    const auto pieces = split_dashes(head);
    if (pieces.size() != 3) {
        return std::nullopt;
    }
    auto type = one_of(pieces[0], {"start", "stop"});
    auto line_type = one_of(pieces[1], {"solid", "dashed", "dotted", "wavy"});
    if (!type || !line_type || !all_digits(pieces[2])) {
        return std::nullopt;
    }
    return Line{std::string(pieces[2]), std::move(text), element, *type, *line_type};
}

// The cut is at the first dash, so "stop-1-2" leaves "1-2" as the number, which fails the digit
// test.
std::optional<NotationKind> wavy_line(std::string_view rest) {
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    auto type = one_of(rest.substr(0, dash), {"start", "stop", "continue"});
    const std::string_view number = rest.substr(dash + 1);
    if (!type || !all_digits(number)) {
        return std::nullopt;
    }
    return WavyLine{std::string(number), *type};
}

// "yes-a3-eighth-0-n2-eighth-0" splits into bracket "yes", actual "3-eighth-0" and normal
// "2-eighth-0". The searches for "-a" and "-n" can't stop inside a valid detail, since no
// note-type name begins with either letter.
std::optional<NotationKind> tuplet_display(std::string_view rest) {
    TupletDisplay display;
    std::string_view bracket = rest;
    if (const std::size_t actual_at = rest.find("-a"); actual_at != std::string_view::npos) {
        bracket = rest.substr(0, actual_at);
        const std::string_view details = rest.substr(actual_at + 2);
        const std::size_t normal_at = details.find("-n");
        if (normal_at == std::string_view::npos) {
            return std::nullopt;
        }
        display.actual = tuplet_display_detail(details.substr(0, normal_at));
        display.normal = tuplet_display_detail(details.substr(normal_at + 2));
        if (!display.actual || !display.normal) {
            return std::nullopt;
        }
    }
    // "none" leaves the bracket unset and is accepted only along with details; on its own the
    // carrier would say nothing.
    if (bracket == "yes" || bracket == "no") {
        display.bracket = bracket == "yes" ? std::string_view("yes") : std::string_view("no");
    } else if (bracket != "none" || !display.actual) {
        return std::nullopt;
    }
    return display;
}

std::optional<NotationKind> carrier_notation(std::string_view name) {
    struct Prefix {
        std::string_view text;
        std::optional<NotationKind> (*read)(std::string_view rest);
    };
    static constexpr std::array<Prefix, 8> prefixes{{
        {"musicxml-tremolo-", &tremolo},
        {"musicxml-tech-string-",
         [](std::string_view rest) -> std::optional<NotationKind> {
             return all_digits(rest) ? std::optional<NotationKind>(TechnicalText{std::string(rest), "string"})
                                     : std::nullopt;
         }},
        {"musicxml-tech-fret-",
         [](std::string_view rest) -> std::optional<NotationKind> {
             return all_digits(rest) ? std::optional<NotationKind>(TechnicalText{std::string(rest), "fret"})
                                     : std::nullopt;
         }},
        {"musicxml-tech-fingering-hex-",
         [](std::string_view rest) -> std::optional<NotationKind> {
             auto text = hex::decode_hex_utf8(rest);
             if (!text || text->empty()) {
                 return std::nullopt;
             }
             return TechnicalText{std::move(*text), "fingering"};
         }},
        {"musicxml-glissando-", [](std::string_view rest) { return line(rest, "glissando"); }},
        {"musicxml-slide-", [](std::string_view rest) { return line(rest, "slide"); }},
        {"musicxml-wavy-line-", &wavy_line},
        {"musicxml-tuplet-detail-v1-b", &tuplet_display},
    }};
    // The first matching prefix decides, and a failed read is final. No prefix here is the start
    // of another, so their order doesn't matter; a new one that overlaps must put the longer
    // spelling first.
    for (const Prefix& prefix : prefixes) {
        if (name.starts_with(prefix.text)) {
            return prefix.read(name.substr(prefix.text.size()));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TupletDisplayDetail> tuplet_display_detail(std::string_view text) {
    const auto pieces = split_dashes(text);
    if (pieces.size() != 3 || !all_digits(pieces[0])) {
        return std::nullopt;
    }
    // The parsed value serves only to check the range and refuse zero. The result keeps the digits
    // as written, so "03-eighth-1" gives number "03", type "eighth" and one dot.
    auto value = base::parse_integer<std::uint32_t>(pieces[0]);
    if (!value || *value == 0) {
        return std::nullopt;
    }
    const auto type = std::find(note_types.begin(), note_types.end(), pieces[1]);
    auto dots = base::parse_integer<std::uint8_t>(pieces[2]);
    if (type == note_types.end() || !dots) {
        return std::nullopt;
    }
    return TupletDisplayDetail{std::string(pieces[0]), *type, *dots};
}

std::optional<NotationKind> decoration_notation(const model::DecorationAttachment& decoration) {
    const std::string_view name = decoration.name;
    // No fixed name begins with "musicxml-", so the table can't hide a carrier spelling.
    for (const NamedNotation& entry : plain_names()) {
        if (entry.name == name) {
            return entry.kind;
        }
    }
    return carrier_notation(name);
}

}  // namespace orvik_core::musicxml::notation
