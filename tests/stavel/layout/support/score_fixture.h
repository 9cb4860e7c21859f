// Scores for the layout tests, written as a few bars of MusicXML, and the embedded music font for real metrics.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/musicxml/parse.h"
#include "stavel/paint/font/font_context.h"

namespace stavel_layout::testing {

/// The contents of each measure of one part, divisions 4 to the quarter, `staves` staves.
inline std::string part_xml(const std::vector<std::string>& measures, std::string_view id, int staves = 1) {
    // The id must be the one the part list declares for this part, since MusicXML joins the two by
    // it.
    std::string xml = "<part id=\"" + std::string(id) + "\">";
    for (std::size_t i = 0; i < measures.size(); ++i) {
        xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
        // Divisions are stated in the first measure and stay in force for the later ones, so a
        // duration of 4 is a quarter in the whole part and 1 is a sixteenth.
        if (i == 0) {
            xml += "<attributes><divisions>4</divisions>";
            if (staves > 1) {
                xml += "<staves>" + std::to_string(staves) + "</staves>";
            }
            xml += "</attributes>";
        }
        xml += measures[i] + "</measure>";
    }
    return xml + "</part>";
}

/// A score of one part per list of measures.
inline stavel_model::score::Score score_of(const std::vector<std::vector<std::string>>& parts, int staves = 1) {
    std::string xml = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list>";
    // The ids run P1, P2 and so on by position, and the second loop builds them by the same
    // formula, so each declared part finds its music.
    for (std::size_t p = 0; p < parts.size(); ++p) {
        xml += "<score-part id=\"P" + std::to_string(p + 1) + "\"><part-name>Part</part-name></score-part>";
    }
    xml += "</part-list>";
    for (std::size_t p = 0; p < parts.size(); ++p) {
        xml += part_xml(parts[p], "P" + std::to_string(p + 1), staves);
    }
    xml += "</score-partwise>";
    auto parsed = stavel_musicxml::parse_str(xml);
    // A parse failure marks the test as failed and prints the score text, then the caller gets an
    // empty score and carries on.
    EXPECT_TRUE(parsed.has_value()) << xml;
    return parsed ? std::move(parsed->score) : stavel_model::score::Score{};
}

inline stavel_model::score::Score score_of(const std::vector<std::string>& measures, int staves = 1) {
    // Naming the nested vector type picks the overload for several parts; a bare braced list could
    // match this function as well.
    return score_of(std::vector<std::vector<std::string>>{measures}, staves);
}

/// A note: "C#5" style pitch text (step, optional # or b repeated, octave), a type and a duration in sixteenths;
/// `extra` goes inside the note after the type.
inline std::string note(std::string_view pitch, std::string_view type = "quarter", int duration = 4,
                        std::string_view extra = "", bool chord = false) {
    std::string alter;
    std::size_t at = 1;
    int semitones = 0;
    // The accidentals are summed and `at` ends on the octave: "F##4" gives 2 semitones and octave
    // "4", "Bb3" gives -1 and "3". The pitch needs at least its step letter.
    while (at < pitch.size() && (pitch[at] == '#' || pitch[at] == 'b')) {
        semitones += pitch[at] == '#' ? 1 : -1;
        ++at;
    }
    if (semitones != 0) {
        alter = "<alter>" + std::to_string(semitones) + "</alter>";
    }
    // MusicXML fixes the order of these children: chord mark, pitch, duration, then type.
    return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + std::string(pitch.substr(0, 1)) +
           "</step>" + alter + "<octave>" + std::string(pitch.substr(at)) + "</octave></pitch><duration>" +
           std::to_string(duration) + "</duration><type>" + std::string(type) + "</type>" + std::string(extra) +
           "</note>";
}

inline std::string chord_note(std::string_view pitch, std::string_view type = "quarter", int duration = 4,
                              std::string_view extra = "") {
    // The chord mark gives this note the onset of the note before it, so it has to follow one in
    // the measure.
    return note(pitch, type, duration, extra, true);
}

inline std::string rest(std::string_view type = "quarter", int duration = 4) {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration><type>" + std::string(type) +
           "</type></note>";
}

inline std::string backup(int duration) {
    // Moves the writing position back so that another voice can start earlier; 16 goes back over a
    // full 4/4 bar.
    return "<backup><duration>" + std::to_string(duration) + "</duration></backup>";
}

inline std::string attributes(std::string_view content) {
    // The first measure already opens with an attributes element holding the divisions, so the
    // content can leave them out.
    return "<attributes>" + std::string(content) + "</attributes>";
}

inline const stavel_paint::font::FontContext& leland() {
    // The font is loaded on the first call and shared by later ones, so the reference stays valid
    // while tests run.
    static const stavel_paint::font::FontContext context =
        *stavel_paint::font::FontContext::load_with_metadata_json_and_overrides(
            0, stavel_paint::font::leland_metadata_json(), std::nullopt, std::nullopt);
    return context;
}

}  // namespace stavel_layout::testing
