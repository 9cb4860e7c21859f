/*
 * Converts score ticks to frames in whole-number arithmetic. Building the map sorts the tempo
 * segments and chains their start frames, each from the one before; a lookup then finds the
 * segment in force and adds the frames of the remaining ticks at its tempo. Both go through the
 * same two helpers, so a segment's first tick maps exactly to its stored start frame.
 */
#include "quova/audio/time.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace quova_audio::time {

namespace {

// A 32-bit rate times 60 times 64-bit ticks needs at most 102 bits, so the product cannot overflow
// here.
__extension__ using u128 = unsigned __int128;

constexpr std::uint64_t kMaxFrame = std::numeric_limits<std::uint64_t>::max();

// Frames that `ticks` last at one tempo: floor(rate x 60 x ticks / (bpm x ticks per quarter)), exact.
u128 frames_for_ticks(std::uint32_t sample_rate, std::uint64_t ticks, std::uint16_t bpm,
                      std::uint32_t ticks_per_quarter) {
    // 960 ticks at 48,000 Hz, 120 BPM and 960 ticks a quarter give 24,000 frames. The minimums of
    // 1 below prevent a division by zero.
    u128 numerator = u128{sample_rate} * 60 * ticks;
    u128 denominator = u128{std::max<std::uint16_t>(bpm, 1)} * std::max<std::uint32_t>(ticks_per_quarter, 1);
    return numerator / denominator;
}

std::uint64_t add_saturating(std::uint64_t start, u128 frames) {
    u128 sum = u128{start} + frames;
    return sum > kMaxFrame ? kMaxFrame : static_cast<std::uint64_t>(sum);
}

}  // namespace

TempoMap TempoMap::from_projection(const quova_score::projection::PlaybackProjection& projection,
                                   std::uint32_t sample_rate) {
    TempoMap map;
    map.sample_rate_ = sample_rate;
    map.ticks_per_quarter_ = projection.ticks_per_quarter;
    for (const auto& segment : projection.tempo) {
        map.segments_.push_back({segment.start_tick, 0, std::max<std::uint16_t>(segment.beats_per_minute, 1)});
    }
    if (map.segments_.empty()) {
        map.segments_.push_back({0, 0, 120});
    }
    // Must come before the loop, whose unsigned tick differences would wrap on unsorted segments.
    // Segments sharing a tick get the same frame, and the lookup uses the last of them.
    std::ranges::stable_sort(map.segments_, {}, &TempoMapSegment::start_tick);
    for (std::size_t i = 1; i < map.segments_.size(); ++i) {
        const TempoMapSegment& previous = map.segments_[i - 1];
        TempoMapSegment& segment = map.segments_[i];
        // Each start is rounded down, so a boundary can drop a fraction of a frame, which later
        // segments inherit.
        segment.start_frame =
            add_saturating(previous.start_frame, frames_for_ticks(sample_rate, segment.start_tick - previous.start_tick,
                                                                  previous.beats_per_minute, map.ticks_per_quarter_));
    }
    return map;
}

std::uint64_t TempoMap::frame_of_tick(std::uint64_t tick) const {
    // The last segment that starts at or before the tick; the first when all start later.
    auto after = std::ranges::upper_bound(segments_, tick, {}, &TempoMapSegment::start_tick);
    const TempoMapSegment& segment = after == segments_.begin() ? segments_.front() : *std::prev(after);
    std::uint64_t delta = tick > segment.start_tick ? tick - segment.start_tick : 0;
    return add_saturating(segment.start_frame,
                          frames_for_ticks(sample_rate_, delta, segment.beats_per_minute, ticks_per_quarter_));
}

}  // namespace quova_audio::time
