// Notation scores built by hand, for the partition, lane and edit tests.
#pragma once

#include <initializer_list>
#include <string>

#include "orvik/model/score.h"

namespace quova_source_tests {

namespace om = orvik_core::model;

// Only the id is set; a test adds the label, clef or MIDI data it needs.
inline om::Voice notation_voice(std::string id) {
    om::Voice voice;
    voice.id.text = std::move(id);
    return voice;
}

/// A part whose voices each sit on a staff of their own, or all on one staff.
inline om::Part notation_part(std::initializer_list<std::string> voice_ids, bool one_staff = false) {
    om::Part part;
    for (const std::string& id : voice_ids) {
        part.voices.push_back(notation_voice(id));
        // The first voice always opens a staff, because there is none to join yet. For A and B,
        // one_staff gives staff 1 holding both; without it A gets staff 1 and B staff 2.
        if (one_staff && !part.staves.empty()) {
            part.staves.back().voices.push_back(part.voices.back().id);
        } else {
            om::Staff staff;
            staff.number = static_cast<std::uint32_t>(part.staves.size() + 1);
            staff.voices.push_back(part.voices.back().id);
            part.staves.push_back(std::move(staff));
        }
    }
    return part;
}

// Each entry has the same id, I1, so two instruments differ by name and MIDI data alone.
inline om::MusicXmlPartInstrumentModel instrument(std::optional<std::string> name,
                                                  std::optional<std::uint8_t> program = std::nullopt,
                                                  std::optional<std::uint8_t> channel = std::nullopt,
                                                  bool unpitched = false) {
    om::MusicXmlPartInstrumentModel entry;
    entry.id = "I1";
    entry.name = std::move(name);
    // The MIDI block stays absent unless one of its values is given, so a name alone makes an
    // instrument with no MIDI data at all.
    if (program || channel || unpitched) {
        entry.midi = om::MidiInstrumentModel{};
        entry.midi->program = program;
        entry.midi->channel = channel;
        if (unpitched) {
            entry.midi->unpitched = 36;
        }
    }
    return entry;
}

// The text holds just the groups, as in "{A} B", without the directive's own word.
inline om::ScoreDirectiveModel score_directive(std::string text) {
    om::ScoreDirectiveModel directive;
    directive.text = std::move(text);
    return directive;
}

}  // namespace quova_source_tests
