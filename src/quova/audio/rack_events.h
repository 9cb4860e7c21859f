// The merged MIDI stream of a shared rack: the events of its member parts in one deterministic order, every note
// given a rack-wide identity that no other member's note can collide with, member channels re-addressed by each
// member's route, and the stream measured against what the worker accepts in one lap. Pure computation, done
// once off the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/realtime_events.h"

namespace quova_audio::rack_worker {

/// The most simultaneous notes a rack may sound on the real-time path.
inline constexpr std::uint64_t kRackNoteCapacity = 256;
/// The most events a worker takes in one lap on the real-time path.
inline constexpr std::uint64_t kRackLapEventCapacity = 451;
/// Budgets are twice the densest lap, capped here.
inline constexpr std::uint64_t kRackBudgetCap = 513;

/// One member part of a rack with its MIDI route.
struct RackMemberEvents {
    realtime_events::FramedPartEvents events;
    std::size_t part = 0;
    /// The explicit channel (0 to 15) the member is re-addressed to; none keeps its source channels.
    std::optional<std::uint8_t> channel;
};

struct RackChannelPlan {
    /// Per MIDI channel, the first member in member order routed explicitly to it.
    std::array<std::optional<std::size_t>, 16> channel_owner{};
    /// Per member, its explicit channel, or none for one that keeps its source channels.
    std::vector<std::optional<std::uint8_t>> member_channels;
    std::uint16_t preserved_channel_mask = 0;
};

struct PreparedRackEvents {
    std::vector<realtime_events::FramedNote> events;
    std::vector<std::size_t> member_parts;
    std::unique_ptr<RackChannelPlan> channel_plan;
    /// The highest rack note id issued, which is the most notes sounding at once: freed ids are reused first.
    std::uint64_t peak_notes = 0;
    // What the stream was measured against; all 0 when prepared offline.
    std::uint64_t lap_frames = 0;
    std::uint64_t max_lap_events = 0;
    std::uint64_t max_lap_note_ons = 0;
    std::uint64_t score_event_budget = 0;
    std::uint64_t note_on_budget = 0;
    std::uint16_t channel_mask = 0;

    /// Merges the members; with a lap, the stream must fit the worker's lap capacity of `event_capacity` events
    /// and its note capacity.
    [[nodiscard]] static base::Result<PreparedRackEvents, RackPrepareError> prepare_inner(
        std::span<const RackMemberEvents> members, std::optional<std::uint64_t> lap_frames,
        std::uint64_t event_capacity);
    [[nodiscard]] static base::Result<PreparedRackEvents, RackPrepareError> prepare_offline(
        std::span<const RackMemberEvents> members);

    /// Measures the stream again in beats for a tempo override that can play up to `density` beats a second.
    base::Result<void, RackPrepareError> tighten_for_effective_clock(std::uint64_t lap_frames,
                                                                     std::uint32_t sample_rate,
                                                                     std::uint64_t event_capacity, double density);

    /// The frame after the last event; 0 without events.
    [[nodiscard]] std::uint64_t end_frame() const;
};

/// The most selected events in any window of `lap` frames of the stream played as a loop.
template <class Select>
[[nodiscard]] std::uint64_t max_events_in_circular_window(std::span<const realtime_events::FramedNote> events,
                                                          std::uint64_t lap, Select select);
/// The same over beats, for a window of `window` beats.
template <class Select>
[[nodiscard]] std::uint64_t max_events_in_circular_beat_window(std::span<const realtime_events::FramedNote> events,
                                                               double window, Select select);

/// Whether an event starts a note: a note-on of non-zero velocity.
[[nodiscard]] bool sounding_note_on(const realtime_events::FramedNote& note);

template <class Select>
std::uint64_t max_events_in_circular_window(std::span<const realtime_events::FramedNote> events, std::uint64_t lap,
                                            Select select) {
    std::vector<std::uint64_t> frames;
    for (const auto& e : events) {
        if (select(e)) {
            frames.push_back(e.frame);
        }
    }
    const std::size_t n = frames.size();
    if (n == 0) {
        return 0;
    }
    if (frames.back() < lap) {
        return n;
    }
    const std::uint64_t period = frames.back() + 1;
    auto unrolled = [&](std::size_t k) { return k < n ? frames[k] : frames[k - n] + period; };
    std::uint64_t best = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        end = std::max(end, i);
        const std::uint64_t limit = frames[i] + lap;
        while (end < i + n && unrolled(end) < limit) {
            ++end;
        }
        best = std::max<std::uint64_t>(best, end - i);
    }
    return best;
}

template <class Select>
std::uint64_t max_events_in_circular_beat_window(std::span<const realtime_events::FramedNote> events, double window,
                                                 Select select) {
    std::vector<double> beats;
    for (const auto& e : events) {
        if (select(e)) {
            beats.push_back(e.beat);
        }
    }
    const std::size_t n = beats.size();
    if (n == 0) {
        return 0;
    }
    const double period = std::max(beats.back() + 0.000000001, window);
    if (window >= period) {
        return n;
    }
    auto unrolled = [&](std::size_t k) { return k < n ? beats[k] : beats[k - n] + period; };
    std::uint64_t best = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < n; ++i) {
        end = std::max(end, i);
        const double limit = beats[i] + window;
        while (end < i + n && unrolled(end) < limit) {
            ++end;
        }
        best = std::max<std::uint64_t>(best, end - i);
    }
    return best;
}

}  // namespace quova_audio::rack_worker
