/*
 * Turns the notes of a score projection, timed in ticks, into note-on and note-off events timed in
 * sample frames. compile builds the tempo map first, because the frames of both ends of a note are
 * read from it, then writes one pair of events per key and sorts them all by sort_key. The order
 * of notes in the projection matters only where two events have equal sort keys.
 */
#include "quova/audio/plan.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "base/checked.h"

namespace quova_audio::plan {

namespace {

constexpr auto add_saturating = base::saturating_add<std::uint64_t>;

// Releases sort before attacks at one frame, so that a note repeated without a gap is struck again.
int kind_rank(const CompiledEventKind& kind) {
    return std::holds_alternative<NoteOff>(kind) ? 0 : 1;
}

std::uint8_t key_of(const CompiledEventKind& kind) {
    return std::visit([](const auto& k) { return k.key; }, kind);
}

auto sort_key(const CompiledEvent& e) {
    return std::make_tuple(e.frame, kind_rank(e.kind), e.part.value, e.staff.value, e.voice.value, e.event.value,
                           key_of(e.kind));
}

}  // namespace

PlaybackPlan PlaybackPlan::compile(const quova_score::projection::PlaybackProjection& projection,
                                   std::uint32_t sample_rate) {
    PlaybackPlan plan;
    plan.tempo = time::TempoMap::from_projection(projection, sample_rate);
    plan.sample_rate = sample_rate;
    plan.ticks_per_quarter = projection.ticks_per_quarter;
    plan.initial_bpm = projection.tempo.empty() ? std::uint16_t{120}
                                                : std::max<std::uint16_t>(projection.tempo.front().beats_per_minute, 1);
    for (const auto& route : projection.routes) {
        plan.routes.push_back({route.part, route.instrument});
    }

    for (const auto& note : projection.notes) {
        std::uint64_t on = plan.tempo.frame_of_tick(note.start_tick);
        // The end tick is converted, not the duration, so tempo changes inside a note count, and a
        // note that starts on this end tick gets the same frame.
        std::uint64_t off = plan.tempo.frame_of_tick(add_saturating(note.start_tick, note.duration_ticks));
        // Taken before the skip below, so a note too short to sound still extends the plan.
        plan.end_frame = std::max(plan.end_frame, off);
        if (on == off) {
            continue;
        }
        for (std::uint8_t key : note.keys) {
            plan.events.push_back({on, note.part, note.staff, note.voice, note.event, NoteOn{key, note.velocity}});
            plan.events.push_back({off, note.part, note.staff, note.voice, note.event, NoteOff{key}});
        }
    }
    std::ranges::stable_sort(plan.events,
                             [](const CompiledEvent& a, const CompiledEvent& b) { return sort_key(a) < sort_key(b); });
    return plan;
}

}  // namespace quova_audio::plan
