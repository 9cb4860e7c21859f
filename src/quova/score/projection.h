// The playback view of a score document: its tempo, its parts' routes and its notes in ticks, read-only for the
// audio side that turns it into sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quova/score/ids.h"

namespace quova_score::projection {

struct TempoSegment {
    std::uint64_t start_tick = 0;
    std::uint16_t beats_per_minute = 120;
    friend bool operator==(const TempoSegment&, const TempoSegment&) = default;
};

struct PartRoute {
    std::string instrument;
    ids::PartId part;
    friend bool operator==(const PartRoute&, const PartRoute&) = default;
};

/// One note or chord: every key it sounds starts and ends together.
struct PlaybackNoteEvent {
    std::vector<std::uint8_t> keys;  // MIDI key numbers
    ids::EventId event;
    ids::PartId part;
    ids::StaffId staff;
    ids::VoiceId voice;
    std::uint64_t start_tick = 0;
    std::uint64_t duration_ticks = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const PlaybackNoteEvent&, const PlaybackNoteEvent&) = default;
};

struct PlaybackProjection {
    std::vector<TempoSegment> tempo;       // in tick order
    std::vector<PartRoute> routes;         // in part order
    std::vector<PlaybackNoteEvent> notes;  // sorted for playback
    std::uint64_t end_tick = 0;
    std::uint32_t ticks_per_quarter = 960;
};

}  // namespace quova_score::projection
