// Small MusicXML documents for the reader's tests: one part of a few measures, with the notes of a read looked up
// by kind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "stavel/musicxml/parse.h"

namespace stavel_musicxml::testing {

/// A score-partwise document with part P1 whose measures hold the given contents, divisions 1 (one a quarter)
/// unless the first measure states its own attributes.
inline std::string one_part(const std::vector<std::string>& measures, std::string_view before_parts = "") {
    std::string text = "<?xml version=\"1.0\"?><score-partwise version=\"4.0\">";
    text += before_parts;
    text += "<part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part></part-list><part id=\"P1\">";
    for (std::size_t i = 0; i < measures.size(); ++i) {
        text += "<measure number=\"" + std::to_string(i + 1) + "\">" + measures[i] + "</measure>";
    }
    text += "</part></score-partwise>";
    return text;
}

inline ParsedScore read(const std::string& text) {
    auto parsed = parse_str(text);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
    return parsed ? std::move(*parsed) : ParsedScore{};
}

template <class Kind>
std::vector<Kind> notes_of(const ParsedScore& parsed) {
    std::vector<Kind> found;
    for (const auto& warning : parsed.warnings) {
        if (const auto* kind = std::get_if<Kind>(&warning)) {
            found.push_back(*kind);
        }
    }
    return found;
}

inline std::vector<std::string> skipped_messages(const ParsedScore& parsed) {
    std::vector<std::string> messages;
    for (const auto& note : notes_of<error::Skipped>(parsed)) {
        messages.push_back(note.message);
    }
    return messages;
}

inline const stavel_model::score::Note& note_event(const ParsedScore& parsed, std::size_t measure, std::size_t event) {
    return std::get<stavel_model::score::Note>(parsed.score.parts.at(0).measures.at(measure).events.at(event).kind);
}

/// A quarter-note C4 (or another pitch) with extra children.
inline std::string quarter(std::string_view step = "C", std::string_view extra = "", int octave = 4) {
    return "<note><pitch><step>" + std::string(step) + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>1</duration><type>quarter</type>" + std::string(extra) + "</note>";
}

inline const std::string kDivisionsOne = "<attributes><divisions>1</divisions></attributes>";

}  // namespace stavel_musicxml::testing
