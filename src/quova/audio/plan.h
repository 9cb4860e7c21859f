// The compiled, frame-timed form of a score's playback: note-on and note-off events at sample frames of one
// output rate, in one deterministic order, with the parts' routes and the tempo map used.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "quova/audio/time.h"
#include "quova/score/projection.h"

namespace quova_audio::plan {

struct PartRoute {
    quova_score::ids::PartId part;
    std::string instrument;
    friend bool operator==(const PartRoute&, const PartRoute&) = default;
};

struct NoteOn {
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    friend bool operator==(const NoteOn&, const NoteOn&) = default;
};
struct NoteOff {
    std::uint8_t key = 0;
    friend bool operator==(const NoteOff&, const NoteOff&) = default;
};
using CompiledEventKind = std::variant<NoteOn, NoteOff>;

struct CompiledEvent {
    std::uint64_t frame = 0;
    quova_score::ids::PartId part;
    quova_score::ids::StaffId staff;
    quova_score::ids::VoiceId voice;
    quova_score::ids::EventId event;
    CompiledEventKind kind;
    friend bool operator==(const CompiledEvent&, const CompiledEvent&) = default;
};

struct PlaybackPlan {
    time::TempoMap tempo;
    std::vector<PartRoute> routes;
    /// By frame; at one frame releases before attacks, then by part, staff, voice, event and key.
    std::vector<CompiledEvent> events;
    std::uint64_t end_frame = 0;  // the latest note end
    std::uint32_t sample_rate = 0;
    std::uint32_t ticks_per_quarter = 960;
    std::uint16_t initial_bpm = 120;

    /// Never fails; the same projection and rate always give the same plan. A note too short to last one frame
    /// at this rate sounds nothing: its release would sort before its attack and leave it hanging.
    [[nodiscard]] static PlaybackPlan compile(const quova_score::projection::PlaybackProjection& projection,
                                              std::uint32_t sample_rate);

    friend bool operator==(const PlaybackPlan&, const PlaybackPlan&) = default;
};

}  // namespace quova_audio::plan
