// The timed contents of a voice: notes, chords and rests with their tick positions and MIDI pitches, and nothing
// of their notation.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "quova/score/ids.h"

namespace quova_score::event {

/// A MIDI note number, 0 to 127; middle C is 60.
using Pitch = std::uint8_t;

struct Note {
    Pitch pitch = 60;
    std::uint8_t velocity = 0;
    friend bool operator==(const Note&, const Note&) = default;
};

struct Chord {
    std::vector<Pitch> pitches;  // one a member, in member order
    std::uint8_t velocity = 0;
    friend bool operator==(const Chord&, const Chord&) = default;
};

struct Rest {
    friend bool operator==(const Rest&, const Rest&) = default;
};

using ScoreEventKind = std::variant<Note, Chord, Rest>;

struct ScoreEvent {
    ids::EventId id;
    ids::MeasureId measure;
    std::uint64_t start = 0;     // ticks from the beginning of the score
    std::uint64_t duration = 0;  // ticks
    ScoreEventKind kind;
    friend bool operator==(const ScoreEvent&, const ScoreEvent&) = default;
};

}  // namespace quova_score::event
