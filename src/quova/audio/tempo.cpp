/*
 * Turns a list of tempo points into segments that each store where they start, in seconds and in
 * beats, and how fast beats run from there. Building walks the points in tick order and carries
 * the elapsed seconds forward; queries then only search for a segment and extend its line. The
 * searches fall back to the first segment, so they rely on the builder leaving at least one.
 */
#include "quova/audio/tempo.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quova_audio::tempo {

namespace {

constexpr double kDefaultBeatsPerSecond = 2.0;  // 120 BPM

// A zero would later be a divisor. The sort is stable so that, of several points on one tick, the
// last given stays last and is the one the searches pick.
std::vector<TempoPoint> sorted_nonzero(std::span<const TempoPoint> points) {
    std::vector<TempoPoint> kept;
    for (const TempoPoint& point : points) {
        if (point.micros_per_quarter != 0) {
            kept.push_back(point);
        }
    }
    std::ranges::stable_sort(kept, {}, &TempoPoint::tick);
    return kept;
}

}  // namespace

std::uint64_t frames_from_float(double frames) {
    // Written as a negation so that not-a-number also ends here, ahead of the cast.
    if (!(frames > 0.0)) {
        return 0;
    }
    double rounded = std::round(frames);
    // 2^64 is exactly representable; anything at or beyond it saturates.
    if (rounded >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(rounded);
}

BeatClock BeatClock::from_tempo_map(std::span<const TempoPoint> points, double ticks_per_quarter) {
    BeatClock clock;
    if (!(ticks_per_quarter >= 1.0)) {
        ticks_per_quarter = 1.0;
    }
    std::vector<TempoPoint> kept = sorted_nonzero(points);
    if (kept.empty()) {
        clock.segments_.push_back({0.0, 0.0, kDefaultBeatsPerSecond});
        return clock;
    }
    double seconds = 0.0;
    double first_beat = static_cast<double>(kept.front().tick) / ticks_per_quarter;
    // At 480 ticks a quarter, a first point at tick 960 is beat 2, so the lead-in lasts 1 second.
    if (first_beat > 0.0) {
        clock.segments_.push_back({0.0, 0.0, kDefaultBeatsPerSecond});
        seconds = first_beat / kDefaultBeatsPerSecond;
    }
    clock.segments_.reserve(clock.segments_.size() + kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        double beat = static_cast<double>(kept[i].tick) / ticks_per_quarter;
        double beats_per_second = 1'000'000.0 / kept[i].micros_per_quarter;
        clock.segments_.push_back({seconds, beat, beats_per_second});
        if (i + 1 < kept.size()) {
            double next_beat = static_cast<double>(kept[i + 1].tick) / ticks_per_quarter;
            // The stretch up to the next point runs at this point's tempo: 4 beats at 500,000
            // microseconds each add 2 seconds.
            seconds += std::max(next_beat - beat, 0.0) / beats_per_second;
        }
    }
    return clock;
}

const Segment& BeatClock::segment_at_seconds(double seconds) const {
    auto after = std::ranges::upper_bound(segments_, seconds, {}, &Segment::start_seconds);
    return after == segments_.begin() ? segments_.front() : *std::prev(after);
}

const Segment& BeatClock::segment_at_beat(double beat) const {
    auto after = std::ranges::upper_bound(segments_, beat, {}, &Segment::start_beat);
    return after == segments_.begin() ? segments_.front() : *std::prev(after);
}

double BeatClock::beats_at(double seconds) const {
    if (!(seconds > 0.0)) {
        seconds = 0.0;
    }
    const Segment& segment = segment_at_seconds(seconds);
    return segment.start_beat + (seconds - segment.start_seconds) * segment.beats_per_second;
}

std::span<const Segment> BeatClock::crossed_segments(std::uint64_t start_frame, std::uint64_t end_frame,
                                                     std::uint32_t sample_rate) const {
    if (start_frame >= end_frame) {
        return {};
    }
    auto frame_of = [sample_rate](const Segment& segment) {
        return frames_from_float(segment.start_seconds * static_cast<double>(sample_rate));
    };
    // Both searches compare rounded frames. With starts at frames 0, 100 and 200, the block [100,
    // 200) crosses nothing and [50, 200) crosses only the second segment.
    auto first = std::ranges::partition_point(segments_, [&](const Segment& s) { return frame_of(s) <= start_frame; });
    auto last = std::ranges::partition_point(segments_, [&](const Segment& s) { return frame_of(s) < end_frame; });
    if (last <= first) {
        return {};
    }
    return {first, last};
}

}  // namespace quova_audio::tempo
