// Small playback plans for the engine's tests: parts by route name and notes by tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quova/audio/plan.h"

namespace quova_audio_tests {

struct NoteAt {
    std::size_t part = 0;  // index into the routes
    std::uint8_t key = 60;
    std::uint64_t start_tick = 0;
    std::uint64_t duration_ticks = 960;
    std::uint8_t velocity = 100;
};

/// One tempo, parts named after their routes with part ids 1, 2, ..., 960 ticks a quarter.
inline quova_audio::plan::PlaybackPlan plan_of(const std::vector<std::string>& routes, const std::vector<NoteAt>& notes,
                                               std::uint32_t sample_rate = 48'000, std::uint16_t bpm = 120) {
    quova_score::projection::PlaybackProjection projection;
    projection.tempo.push_back({0, bpm});
    for (std::size_t i = 0; i < routes.size(); ++i) {
        projection.routes.push_back({routes[i], quova_score::ids::PartId{i + 1}});
    }
    std::uint64_t event = 1;
    for (const NoteAt& note : notes) {
        quova_score::projection::PlaybackNoteEvent played;
        played.keys = {note.key};
        played.event = quova_score::ids::EventId{event++};
        played.part = quova_score::ids::PartId{note.part + 1};
        played.start_tick = note.start_tick;
        played.duration_ticks = note.duration_ticks;
        played.velocity = note.velocity;
        projection.notes.push_back(played);
    }
    return quova_audio::plan::PlaybackPlan::compile(projection, sample_rate);
}

}  // namespace quova_audio_tests
