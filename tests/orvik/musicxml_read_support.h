// Helpers for tests that read MusicXML into the notation model and take it on to ABC and back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lowering_support.h"
#include "orvik/musicxml/read/complete.h"
#include "orvik/musicxml/read/read_musicxml.h"
#include "orvik/to_abc/text_forms.h"
#include "orvik/to_abc/write_abc.h"

namespace orvik_test {

using orvik_core::musicxml::read::ReadScore;

inline ReadScore read_xml(std::string_view text) {
    return orvik_core::musicxml::read::read_musicxml(text);
}

/// A partwise document with one part "P1" named "Music" whose measures are `measures` (the `<measure>` elements).
inline std::string one_part(std::string_view measures, std::string_view header = "") {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">)";
    // `header` goes between the root tag and `<part-list>`, the place the format has for elements
    // such as work, identification or defaults.
    text += header;
    text += R"(<part-list><score-part id="P1"><part-name>Music</part-name></score-part></part-list><part id="P1">)";
    text += measures;
    text += "</part></score-partwise>";
    return text;
}

/// A note of `duration` divisions: "C4", "F#5", "Bb3"; `extra` goes inside the `<note>` after `<duration>`.
inline std::string note_xml(std::string_view pitch, int duration, std::string_view extra = "") {
    std::string text = "<note><pitch><step>";
    text += pitch.substr(0, 1);
    text += "</step>";
    // The first character is the step and the rest is read from left to right. "Bb3" gives step B,
    // then the sign b as alter -1, then octave 3. Taking the step off first keeps a lower-case b
    // from being mistaken for the note. An empty pitch makes substr(1) throw.
    std::string_view rest = pitch.substr(1);
    // One sign at most is taken off; whatever is left goes into `<octave>` as it is.
    if (rest.starts_with('#')) {
        text += "<alter>1</alter>";
        rest.remove_prefix(1);
    } else if (rest.starts_with('b')) {
        text += "<alter>-1</alter>";
        rest.remove_prefix(1);
    }
    text += "<octave>" + std::string(rest) + "</octave></pitch><duration>" + std::to_string(duration) + "</duration>";
    text += extra;
    text += "</note>";
    return text;
}

// Order and repeats are kept, so comparing the result with a full list also proves that nothing
// else was reported.
inline std::vector<std::string> codes_of(const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics) {
    std::vector<std::string> result;
    for (const auto& diagnostic : diagnostics) {
        result.emplace_back(diagnostic.code);
    }
    return result;
}

// For tests that must tell apart diagnostics by their wording, where the code alone would not show
// which case was met.
inline std::vector<std::string> messages_of(const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics) {
    std::vector<std::string> result;
    for (const auto& diagnostic : diagnostics) {
        result.push_back(diagnostic.message);
    }
    return result;
}

/// A sounding note of a voice with where it lies and its ties; chords give one entry per member.
struct TimedNote {
    std::uint32_t measure = 0;
    orvik_core::model::Fraction start;
    orvik_core::model::Fraction duration;
    char32_t letter = 'C';
    int octave = 4;
    int alter = 0;
    bool tie_start = false;
    bool tie_stop = false;
    // Compares all the fields, ties included, so whole lists of notes can be compared directly.
    bool operator==(const TimedNote&) const = default;
};

// GoogleTest prints a failed comparison through this operator. An F sharp 5 lasting a quarter, at
// 1/4 in measure index 0 and starting a tie, prints as "m0@1/4 F5+1 1/4 tie>". A negative alter
// brings its own minus sign, so a plus is added only from 0 up. The letter is cast because a
// char32_t cannot be written to a narrow stream as a character.
inline std::ostream& operator<<(std::ostream& out, const TimedNote& note) {
    return out << "m" << note.measure << "@" << note.start.numerator << "/" << note.start.denominator << " "
               << static_cast<char>(note.letter) << note.octave << (note.alter >= 0 ? "+" : "") << note.alter << " "
               << note.duration.numerator << "/" << note.duration.denominator << (note.tie_stop ? " <tie" : "")
               << (note.tie_start ? " tie>" : "");
}

// Walks the events in order and skips those that are neither a note nor a chord, such as rests and
// spacers, so gaps show only in the start times.
inline std::vector<TimedNote> timed_notes(const orvik_core::model::Voice& voice) {
    using orvik_core::model::SlurRole;
    const auto tie = [](const orvik_core::model::EventAttachments& attachments, SlurRole role) {
        return std::any_of(attachments.ties.begin(), attachments.ties.end(),
                           [&](const auto& end) { return end.role == role; });
    };
    std::vector<TimedNote> notes;
    for (const auto& event : voice.events) {
        if (const auto* note = std::get_if<orvik_core::model::NoteEvent>(&event.kind)) {
            // The values are matched to TimedNote by position, so a change to the order of its
            // fields must be made here and for the chord members below as well.
            notes.push_back({event.measure.index, event.start, event.duration, note->letter, note->octave, note->alter,
                             tie(event.attachments, SlurRole::Start), tie(event.attachments, SlurRole::Stop)});
        } else if (const auto* chord = std::get_if<orvik_core::model::ChordEvent>(&event.kind)) {
            // Members share the measure and start of their chord, but each has its own duration
            // and ties; ties attached to the chord event itself are not looked at.
            for (const auto& member : chord->members) {
                notes.push_back({event.measure.index, event.start, member.duration, member.letter, member.octave,
                                 member.alter, tie(member.attachments, SlurRole::Start),
                                 tie(member.attachments, SlurRole::Stop)});
            }
        }
    }
    return notes;
}

/// A MusicXML text read, completed and written as ABC, and that ABC parsed and lowered again.
struct AbcRoundTrip {
    ReadScore read;
    std::string abc;
    Lowered again;
};

inline AbcRoundTrip through_abc(std::string_view xml) {
    AbcRoundTrip trip{read_xml(xml), {}, {}};
    // Works on the score inside `trip`, so `trip.read` holds the completed score afterwards and
    // not the one first read. It has to run before write_abc, which takes its text from the
    // result.
    orvik_core::musicxml::read::complete_score_for_abc(trip.read.score);
    trip.abc = orvik_core::to_abc::write_abc(trip.read.score, false);
    trip.again = lower(trip.abc);
    return trip;
}

// Warnings and other lesser severities do not count, and an empty list gives false.
inline bool has_error(const std::vector<orvik_core::diagnostic::Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const auto& diagnostic) {
        return diagnostic.severity == orvik_core::diagnostic::Severity::Error;
    });
}

}  // namespace orvik_test
