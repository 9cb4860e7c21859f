// Helpers for tests that lower a few bars of ABC into the notation model.
#pragma once

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "abc_test_support.h"
#include "orvik/lower/lower_score.h"

namespace orvik_test {

// Holds both stages of one run. The parse report is kept beside the score because text() needs it
// to turn a span back into source text.
struct Lowered {
    ParseReport<AbcDocument> parsed;
    ParseReport<std::optional<orvik_core::model::Score>> lowered;

    // Throws std::bad_optional_access when lowering gave no score, so a test fails instead of
    // reading nothing. The reference points into this object, which must outlive it.
    [[nodiscard]] const orvik_core::model::Score& score() const { return lowered.value.value(); }
    // The part index comes first: voice(1) is the first voice of the second part, not the second
    // voice of the first. An index out of range throws.
    [[nodiscard]] const orvik_core::model::Voice& voice(std::size_t part = 0, std::size_t index = 0) const {
        return score().parts.at(part).voices.at(index);
    }
    // Only the diagnostics of lowering are listed, in their order; those of parsing stay in parsed
    // and are not seen by has_code or count_code.
    [[nodiscard]] std::vector<std::string> codes() const {
        std::vector<std::string> result;
        for (const auto& diagnostic : lowered.diagnostics) {
            result.emplace_back(diagnostic.code);
        }
        return result;
    }
    [[nodiscard]] std::string text(orvik_core::diagnostic::Span span) const { return text_of(parsed, span); }
};

inline Lowered lower(std::string_view text) {
    Lowered result{parse(text), {}};
    result.lowered = orvik_core::lower_score(result.parsed.value);
    return result;
}

/// A tune of "X:1", the header lines, "K:C" (unless the header holds a K: line) and the music.
inline Lowered lower_tune(std::string_view music, std::string_view header = "L:1/8\n") {
    std::string text = "X:1\n";
    text += header;
    // A "K:" anywhere in the header text suppresses the default key. The key line has to come
    // last, since it ends the tune header. A caller's header also replaces the default L:1/8, so
    // it must state its own unit length.
    if (header.find("K:") == std::string_view::npos) {
        text += "K:C\n";
    }
    text += music;
    text += "\n";
    return lower(text);
}

}  // namespace orvik_test

namespace orvik_test {

/// A note of a voice, flattened: chords give one entry per member.
struct NoteFact {
    char32_t letter = 'C';
    int octave = 4;
    int alter = 0;
    orvik_core::model::Fraction duration;
    bool operator==(const NoteFact&) const = default;
};

// Lets a failed comparison print notes readably: a C in octave 4 lasting 1/8 comes out as "C4+0
// 1/8".
inline std::ostream& operator<<(std::ostream& out, const NoteFact& note) {
    return out << static_cast<char>(note.letter) << note.octave << (note.alter >= 0 ? "+" : "") << note.alter << " "
               << note.duration.numerator << "/" << note.duration.denominator;
}

// A single note takes its duration from the event, a chord member from the member itself. Rests
// and other events are skipped, so an index counts notes, not events.
inline std::vector<NoteFact> note_facts(const orvik_core::model::Voice& voice) {
    std::vector<NoteFact> notes;
    for (const auto& event : voice.events) {
        if (const auto* note = std::get_if<orvik_core::model::NoteEvent>(&event.kind)) {
            notes.push_back({note->letter, note->octave, note->alter, event.duration});
        } else if (const auto* chord = std::get_if<orvik_core::model::ChordEvent>(&event.kind)) {
            for (const auto& member : chord->members) {
                notes.push_back({member.letter, member.octave, member.alter, member.duration});
            }
        }
    }
    return notes;
}

/// The events that carry notes or rests, in order.
inline std::vector<const orvik_core::model::TimedEvent*> sounding_events(const orvik_core::model::Voice& voice) {
    // Clefs, keys, spacers and the like are left out, so an index here can differ from one into
    // voice.events. The pointers lead into the voice, which must stay alive.
    std::vector<const orvik_core::model::TimedEvent*> events;
    for (const auto& event : voice.events) {
        if (std::holds_alternative<orvik_core::model::NoteEvent>(event.kind) ||
            std::holds_alternative<orvik_core::model::ChordEvent>(event.kind) ||
            std::holds_alternative<orvik_core::model::RestEvent>(event.kind)) {
            events.push_back(&event);
        }
    }
    return events;
}

// Compares the whole code, not a prefix.
inline bool has_code(const Lowered& result, std::string_view code) {
    const auto codes = result.codes();
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

inline std::size_t count_code(const Lowered& result, std::string_view code) {
    const auto codes = result.codes();
    return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
}

}  // namespace orvik_test
