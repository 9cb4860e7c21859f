// Scores for the performance tests, written as a few bars of MusicXML: one part, one whole note a measure unless a
// measure says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/musicxml/parse.h"

namespace stavel_performance::testing {

struct Bar {
    std::string left;    ///< children of a left barline
    std::string before;  ///< elements before the note
    std::string after;   ///< elements after the note
    std::string right;   ///< children of a right barline
    std::string notes =
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration>"
        "<type>whole</type></note>";
    std::string attributes;  ///< the measure element's attributes
};

inline std::string backward_repeat() {
    return "<bar-style>light-heavy</bar-style><repeat direction=\"backward\"/>";
}
inline std::string forward_repeat() {
    return "<bar-style>heavy-light</bar-style><repeat direction=\"forward\"/>";
}
inline std::string ending(std::string_view number, std::string_view type) {
    return "<ending number=\"" + std::string(number) + "\" type=\"" + std::string(type) + "\"/>";
}
inline std::string sound_direction(std::string_view type, std::string_view sound) {
    return "<direction><direction-type>" + std::string(type) + "</direction-type><sound " + std::string(sound) +
           "/></direction>";
}

inline std::string part_xml(const std::vector<Bar>& bars, std::string_view id = "P1") {
    std::string xml = "<part id=\"" + std::string(id) + "\">";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        xml += "<measure number=\"" + std::to_string(i + 1) + "\" " + bar.attributes + ">";
        if (i == 0) {
            xml += "<attributes><divisions>1</divisions></attributes>";
        }
        if (!bar.left.empty()) {
            xml += "<barline location=\"left\">" + bar.left + "</barline>";
        }
        xml += bar.before + bar.notes + bar.after;
        if (!bar.right.empty()) {
            xml += "<barline location=\"right\">" + bar.right + "</barline>";
        }
        xml += "</measure>";
    }
    return xml + "</part>";
}

/// A score of one part per list of bars; `score_parts` replaces the children of the part list.
inline stavel_model::score::Score score_of(const std::vector<std::vector<Bar>>& parts, std::string score_parts = "") {
    std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>";
    if (score_parts.empty()) {
        for (std::size_t p = 0; p < parts.size(); ++p) {
            score_parts += "<score-part id=\"P" + std::to_string(p + 1) + "\"><part-name>Part</part-name></score-part>";
        }
    }
    xml += score_parts + "</part-list>";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        xml += part_xml(parts[p], "P" + std::to_string(p + 1));
    }
    xml += "</score-partwise>";
    auto parsed = stavel_musicxml::parse_str(xml);
    EXPECT_TRUE(parsed.has_value()) << xml;
    return parsed ? std::move(parsed->score) : stavel_model::score::Score{};
}

inline stavel_model::score::Score score_of(const std::vector<Bar>& bars) {
    return score_of(std::vector<std::vector<Bar>>{bars});
}

}  // namespace stavel_performance::testing
