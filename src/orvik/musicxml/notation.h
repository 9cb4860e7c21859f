// The MusicXML notations that ABC decoration names stand for: articulations, ornaments, technical marks,
// fermatas, arpeggios, lines, and the library's "musicxml-" carrier spellings of details ABC has no word for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvik/model/attachments.h"

namespace orvik_core::musicxml::notation {

/// An empty element inside `<ornaments>`.
struct Ornament {
    std::string_view element;
    bool operator==(const Ornament&) const = default;
};
/// An empty element inside `<articulations>`.
struct Articulation {
    std::string_view element;
    bool operator==(const Articulation&) const = default;
};
/// An empty element inside `<technical>`.
struct Technical {
    std::string_view element;
    bool operator==(const Technical&) const = default;
};
/// An element with text inside `<technical>`: "fingering", "string" or "fret".
struct TechnicalText {
    std::string text;
    std::string_view element;
    bool operator==(const TechnicalText&) const = default;
};
/// `<fermata type="upright|inverted"/>` directly under `<notations>`.
struct Fermata {
    std::string_view type;
    bool operator==(const Fermata&) const = default;
};
/// `<tremolo type="start|stop|single">marks</tremolo>` inside `<ornaments>`.
struct Tremolo {
    std::string_view type;
    std::string_view marks;  ///< one digit "0" to "8"
    bool operator==(const Tremolo&) const = default;
};

/// One `<tuplet-actual>` or `<tuplet-normal>`.
struct TupletDisplayDetail {
    std::string number;     ///< digits as written, value 1 to 4294967295
    std::string_view type;  ///< a MusicXML note-type name
    std::uint8_t dots = 0;
    bool operator==(const TupletDisplayDetail&) const = default;
};
/// How a tuplet's bracket and numbers are shown; not an element of its own, the tuplet writer takes it.
struct TupletDisplay {
    std::optional<TupletDisplayDetail> actual;
    std::optional<TupletDisplayDetail> normal;
    std::optional<std::string_view> bracket;  ///< "yes" or "no"
    bool operator==(const TupletDisplay&) const = default;
};
/// `<glissando>` or `<slide>` directly under `<notations>`.
struct Line {
    std::string number;
    std::string text;            ///< may be empty
    std::string_view element;    ///< "glissando" or "slide"
    std::string_view type;       ///< "start" or "stop"
    std::string_view line_type;  ///< "solid", "dashed", "dotted" or "wavy"
    bool operator==(const Line&) const = default;
};
/// `<wavy-line>` inside `<ornaments>`.
struct WavyLine {
    std::string number;
    std::string_view type;  ///< "start", "stop" or "continue"
    bool operator==(const WavyLine&) const = default;
};
/// `<arpeggiate/>` directly under `<notations>`.
struct Arpeggiate {
    bool operator==(const Arpeggiate&) const = default;
};

using NotationKind = std::variant<Ornament, Articulation, Technical, TechnicalText, Fermata, Tremolo, TupletDisplay,
                                  Line, WavyLine, Arpeggiate>;

/// The notation a decoration stands for, by exact, case-sensitive name; none for every other name (dynamics,
/// "segno", "coda", hairpins, malformed carrier names). A roll is written as a turn.
[[nodiscard]] std::optional<NotationKind> decoration_notation(const model::DecorationAttachment& decoration);

/// One DETAIL of a tuplet display carrier: NUMBER "-" TYPE "-" DOTS.
[[nodiscard]] std::optional<TupletDisplayDetail> tuplet_display_detail(std::string_view text);

}  // namespace orvik_core::musicxml::notation
