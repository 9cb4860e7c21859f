// The application's own light model of a compiled score: parts, staves and voices holding flat lists of notes,
// chords and rests, every position an integer tick count. What the application shows and plays from without
// touching the engraving model; it carries no ties, slurs, beams, accidentals, lyrics or layout. A document owns
// everything in it, and a copy is a deep copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quova/score/event.h"
#include "quova/score/ids.h"

namespace quova_score::document {

enum class StaffClef : std::uint8_t { Treble, Bass, Alto, Tenor };

struct ScoreMetadata {
    std::string title = "Untitled";
    std::optional<std::string> composer;
    friend bool operator==(const ScoreMetadata&, const ScoreMetadata&) = default;
};

struct TempoMark {
    std::uint64_t tick = 0;
    std::uint16_t bpm = 120;
    friend bool operator==(const TempoMark&, const TempoMark&) = default;
};

/// A denominator of 0 stands for a measure of a whole note.
struct MeterMark {
    std::uint64_t tick = 0;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;
    friend bool operator==(const MeterMark&, const MeterMark&) = default;
};

struct KeyMark {
    std::uint64_t tick = 0;
    std::string key = "C";
    friend bool operator==(const KeyMark&, const KeyMark&) = default;
};

struct Voice {
    ids::VoiceId id;
    std::string name;
    std::vector<event::ScoreEvent> events;  // in timeline order
    friend bool operator==(const Voice&, const Voice&) = default;
};

struct Staff {
    ids::StaffId id;
    std::string name;
    StaffClef clef = StaffClef::Treble;
    std::vector<Voice> voices;
    friend bool operator==(const Staff&, const Staff&) = default;
};

struct Part {
    ids::PartId id;
    std::string name;
    std::string instrument;  // the label playback routes the part by
    std::vector<Staff> staves;
    friend bool operator==(const Part&, const Part&) = default;
};

struct ScoreDocument {
    std::uint64_t id = 1;        // the identity of the page projection's whole-score anchor
    std::uint64_t revision = 1;  // one more than the document it replaces in the open score
    ScoreMetadata metadata;
    std::vector<TempoMark> tempo_marks;
    std::vector<MeterMark> meter_marks;
    std::vector<KeyMark> key_marks;
    std::vector<Part> parts;  // in document order

    /// The first part with this id.
    [[nodiscard]] Part* part_mut(ids::PartId part);
    friend bool operator==(const ScoreDocument&, const ScoreDocument&) = default;
};

/// The length of a measure under the document's first meter: 3840 ticks without one or with a denominator of 0.
[[nodiscard]] std::uint64_t first_meter_measure_ticks(const ScoreDocument& document);

}  // namespace quova_score::document
