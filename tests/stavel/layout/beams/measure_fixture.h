// Measures for the beam tests written as MusicXML, and their notes gathered into onset groups the way score
// preparation gathers them, with staff positions on a treble staff.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/prepare/onset_groups.h"
#include "stavel/layout/prepare/prepared_score.h"
#include "stavel/model/score.h"
#include "stavel/musicxml/parse.h"
#include "stavel/paint/font/font_context.h"

namespace stavel_layout::beam_testing {

/// A score of one part: `staves` staves, divisions 4 to the quarter, the given time in the first measure.
inline stavel_model::score::Score score_of(const std::vector<std::string>& measures, std::string_view time = "4/4",
                                           int staves = 1, std::string_view clefs = "") {
    const auto slash = time.find('/');
    std::string xml =
        "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Piano"
        "</part-name></score-part></part-list><part id=\"P1\">";
    for (std::size_t i = 0; i < measures.size(); ++i) {
        xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
        if (i == 0) {
            xml += "<attributes><divisions>4</divisions><time><beats>" + std::string(time.substr(0, slash)) +
                   "</beats><beat-type>" + std::string(time.substr(slash + 1)) + "</beat-type></time><staves>" +
                   std::to_string(staves) + "</staves>" + std::string(clefs) + "</attributes>";
        }
        xml += measures[i] + "</measure>";
    }
    xml += "</part></score-partwise>";
    auto parsed = stavel_musicxml::parse_str(xml);
    EXPECT_TRUE(parsed.has_value()) << xml;
    return parsed ? std::move(parsed->score) : stavel_model::score::Score{};
}

struct NoteOptions {
    std::string_view extra;  ///< written after the type: beams, stems, notations, lyrics
    int voice = 1;
    int staff = 1;
    bool chord = false;
    bool grace = false;
};

/// A note such as "C#5" with its type and a duration in sixteenths.
inline std::string note(std::string_view pitch, std::string_view type = "eighth", int duration = 2,
                        const NoteOptions& options = {}) {
    std::string alter;
    std::size_t at = 1;
    int semitones = 0;
    while (at < pitch.size() && (pitch[at] == '#' || pitch[at] == 'b')) {
        semitones += pitch[at] == '#' ? 1 : -1;
        ++at;
    }
    if (semitones != 0) {
        alter = "<alter>" + std::to_string(semitones) + "</alter>";
    }
    std::string xml = "<note>";
    xml += options.grace ? "<grace/>" : "";
    xml += options.chord ? "<chord/>" : "";
    xml += "<pitch><step>" + std::string(pitch.substr(0, 1)) + "</step>" + alter + "<octave>" +
           std::string(pitch.substr(at)) + "</octave></pitch>";
    xml += options.grace ? "" : "<duration>" + std::to_string(duration) + "</duration>";
    xml += "<voice>" + std::to_string(options.voice) + "</voice><type>" + std::string(type) + "</type>";
    xml += std::string(options.extra) + "<staff>" + std::to_string(options.staff) + "</staff></note>";
    return xml;
}

inline std::string rest(std::string_view type = "eighth", int duration = 2, int voice = 1,
                        std::string_view extra = "") {
    return "<note><rest/><duration>" + std::to_string(duration) + "</duration><voice>" + std::to_string(voice) +
           "</voice><type>" + std::string(type) + "</type>" + std::string(extra) + "</note>";
}

/// The clefs of a piano: treble above, bass below.
inline constexpr std::string_view kPianoClefs =
    "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef>";

inline std::string backup(int duration) {
    return "<backup><duration>" + std::to_string(duration) + "</duration></backup>";
}

/// Beam marks for levels 1, 2, ...: b begin, c continue, e end, f forward hook, k backward hook.
inline std::string beams(std::string_view marks) {
    std::string xml;
    int level = 1;
    for (const char mark : marks) {
        const char* value = mark == 'b'   ? "begin"
                            : mark == 'c' ? "continue"
                            : mark == 'e' ? "end"
                            : mark == 'f' ? "forward hook"
                                          : "backward hook";
        xml += "<beam number=\"" + std::to_string(level++) + "\">" + value + "</beam>";
    }
    return xml;
}

/// The notes of one measure as onset groups: treble staff positions, stems as the score writes them.
inline prepare::OnsetGroups onset_groups_of(const stavel_model::score::Score& score, std::size_t measure = 0) {
    prepare::OnsetGroups groups;
    const auto& events = score.parts.at(0).measures.at(measure).events;
    for (std::size_t e = 0; e < events.size(); ++e) {
        const auto& event = events[e];
        std::vector<stavel_model::score::ChordMember> members;
        if (const auto* single = std::get_if<stavel_model::score::Note>(&event.kind)) {
            members.push_back({*single, event.staff, event.voice});
        } else if (const auto* chord = std::get_if<stavel_model::score::event::Chord>(&event.kind)) {
            members = chord->members;
        }
        for (std::size_t m = 0; m < members.size(); ++m) {
            const auto& note = members[m].note;
            if (!note.pitch) {
                continue;
            }
            chords::SimultaneousNoteInput input;
            input.note = note;
            input.source = {.part = 0,
                            .measure = static_cast<std::uint32_t>(measure),
                            .event = static_cast<std::uint32_t>(e),
                            .member = m,
                            .component = stavel_model::identity::ComponentKind::Notehead};
            input.staff = static_cast<std::uint8_t>(members[m].staff - 1);
            input.voice = members[m].voice;
            input.staff_position = static_cast<int>(note.pitch->step) + 7 * note.pitch->octave - 30;
            input.display_pitch = *note.pitch;
            if (note.stem && note.stem->value == stavel_model::notation::StemValue::Up) {
                input.stem_direction = chords::StemDirection::Up;
            } else if (note.stem && note.stem->value == stavel_model::notation::StemValue::Down) {
                input.stem_direction = chords::StemDirection::Down;
            }
            const std::uint32_t grace =
                stavel_model::score::is_grace(note.kind) ? static_cast<std::uint32_t>(e + 1) : 0;
            groups[{event.offset, input.staff, grace}].push_back(std::move(input));
        }
    }
    return groups;
}

/// Every measure's onset groups as prepared onsets in onset order, each note's head resolved where it stands (no
/// ink), for the stages that only ask which notes were solved.
inline std::vector<prepare::PreparedOnset> resolved_onsets_of(const stavel_model::score::Score& score) {
    std::vector<prepare::PreparedOnset> onsets;
    for (std::size_t m = 0; m < score.parts.at(0).measures.size(); ++m) {
        for (auto& [key, inputs] : onset_groups_of(score, m)) {
            chords::PreparedSimultaneous solved;
            std::vector<chords::ResolvedNotehead> heads;
            for (const auto& input : inputs) {
                heads.push_back({.display_pitch = input.display_pitch,
                                 .source = input.source,
                                 .staff = input.staff,
                                 .voice = input.voice});
            }
            solved.noteheads = shape::share(std::move(heads));
            onsets.push_back({.inputs = shape::share(std::move(inputs)),
                              .solved = std::make_shared<const chords::PreparedSimultaneous>(std::move(solved)),
                              .measure = m,
                              .position = key.position,
                              .staff = key.staff});
        }
    }
    std::ranges::stable_sort(onsets, prepare::precedes_in_onset_order);
    return onsets;
}

/// The embedded music font, for real glyphs and engraving defaults.
inline const stavel_paint::font::FontContext& leland() {
    static const stavel_paint::font::FontContext context =
        *stavel_paint::font::FontContext::load_with_metadata_json_and_overrides(
            0, stavel_paint::font::leland_metadata_json(), std::nullopt, std::nullopt);
    return context;
}

}  // namespace stavel_layout::beam_testing
