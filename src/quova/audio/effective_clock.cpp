/*
 * Turns tempo points into segments that each hold a start beat, a start second and a constant
 * tempo, and lets a playback clock run along them. The clock keeps one anchor, a frame and the
 * beat playing there, plus a speed; both conversions go through authored seconds, scaled by that
 * speed. A change of speed must first read the beat under the old speed and then move the anchor
 * there, or the music would jump.
 */
#include "quova/audio/effective_clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quova_audio::effective_clock {

namespace {

constexpr double kDefaultBeatsPerSecond = 2.0;  // 120 BPM

}  // namespace

// Sorts the points, keeps one per tick and sums up the seconds at which each segment starts. With
// 480 ticks per quarter and a single point at tick 960 of 1,000,000 microseconds, the segments are
// beat 0 at 0 s with 2 beats per second, then beat 2 at 1 s with 1 beat per second.
AuthoredTempoMap AuthoredTempoMap::from_tempo_map(std::span<const tempo::TempoPoint> points, double ticks_per_quarter) {
    // Written as a negation so that a NaN is caught too; infinity passes the first test and needs
    // the second.
    if (!(ticks_per_quarter > 0.0) || !std::isfinite(ticks_per_quarter)) {
        ticks_per_quarter = 1.0;
    }
    std::vector<tempo::TempoPoint> kept;
    for (const tempo::TempoPoint& point : points) {
        // A zero would become a division by zero when the tempo is computed below.
        if (point.micros_per_quarter != 0) {
            kept.push_back(point);
        }
    }
    // The sort must be stable: points at one tick keep their given order, which decides the one
    // that counts as last.
    std::ranges::stable_sort(kept, {}, &tempo::TempoPoint::tick);
    // Of several points at one tick, the last one's tempo holds.
    std::vector<tempo::TempoPoint> unique;
    for (const tempo::TempoPoint& point : kept) {
        if (!unique.empty() && unique.back().tick == point.tick) {
            unique.back() = point;
        } else {
            unique.push_back(point);
        }
    }

    std::vector<AuthoredSegment> segments;
    if (unique.empty()) {
        segments.push_back({0.0, 0.0, kDefaultBeatsPerSecond});
    } else {
        double seconds = 0.0;
        double first_beat = static_cast<double>(unique.front().tick) / ticks_per_quarter;
        // Music before the first point plays at the default tempo, so the map starts at beat 0
        // even then, and base_bpm is 120.
        if (first_beat > 0.0) {
            segments.push_back({0.0, 0.0, kDefaultBeatsPerSecond});
            seconds = first_beat / kDefaultBeatsPerSecond;
        }
        for (std::size_t i = 0; i < unique.size(); ++i) {
            double beat = static_cast<double>(unique[i].tick) / ticks_per_quarter;
            double beats_per_second = 1'000'000.0 / unique[i].micros_per_quarter;
            segments.push_back({beat, seconds, beats_per_second});
            if (i + 1 < unique.size()) {
                double next_beat = static_cast<double>(unique[i + 1].tick) / ticks_per_quarter;
                seconds += std::max(next_beat - beat, 0.0) / beats_per_second;
            }
        }
    }
    AuthoredTempoMap map;
    map.segments_.assign(segments.begin(), segments.end());  // sized exactly to its length
    map.base_bpm_ = map.segments_.front().beats_per_second * 60.0;
    return map;
}

// A beat exactly on a boundary belongs to the segment starting there, and one before the first
// start uses the first segment. The map must not be empty, which from_tempo_map ensures.
const AuthoredSegment& AuthoredTempoMap::segment_at_beat(double beat) const {
    auto after = std::ranges::upper_bound(segments_, beat, {}, &AuthoredSegment::beat);
    return after == segments_.begin() ? segments_.front() : *std::prev(after);
}

double AuthoredTempoMap::seconds_at_beat(double beat) const {
    const AuthoredSegment& segment = segment_at_beat(beat);
    return segment.seconds + (beat - segment.beat) / segment.beats_per_second;
}

double AuthoredTempoMap::beat_at_seconds(double seconds) const {
    auto after = std::ranges::upper_bound(segments_, seconds, {}, &AuthoredSegment::seconds);
    const AuthoredSegment& segment = after == segments_.begin() ? segments_.front() : *std::prev(after);
    return segment.beat + (seconds - segment.seconds) * segment.beats_per_second;
}

EffectiveClock::EffectiveClock(AuthoredTempoMap authored, std::uint32_t sample_rate)
    : authored_(std::move(authored)), sample_rate_(sample_rate) {}

double EffectiveClock::sanitized_anchor_beat() const {
    return std::isfinite(anchor_beat_) ? std::max(anchor_beat_, 0.0) : 0.0;
}

double EffectiveClock::beat_at_frame(std::uint64_t frame) const {
    double elapsed =
        frame > anchor_frame_ ? static_cast<double>(frame - anchor_frame_) / static_cast<double>(sample_rate_) : 0.0;
    double anchor_seconds = authored_.seconds_at_beat(sanitized_anchor_beat());
    double now = anchor_seconds + elapsed * speed_;
    if (!std::isfinite(now) || now < 0.0) {
        now = 0.0;
    }
    return authored_.beat_at_seconds(now);
}

std::optional<std::uint64_t> EffectiveClock::frame_for_future_beat(double beat) const {
    if (!std::isfinite(beat) || beat < anchor_beat_) {
        return std::nullopt;
    }
    beat = std::max(beat, 0.0);
    double beat_seconds = authored_.seconds_at_beat(beat);
    double anchor_seconds = authored_.seconds_at_beat(sanitized_anchor_beat());
    double frames = std::max((beat_seconds - anchor_seconds) / speed_, 0.0) *
                    static_cast<double>(std::max<std::uint32_t>(sample_rate_, 1));
    if (!std::isfinite(frames)) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    std::uint64_t offset = tempo::frames_from_float(frames);
    std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    // Compared by subtraction because the sum itself could wrap; a beat too far away gives the
    // largest frame.
    return offset > limit - anchor_frame_ ? limit : anchor_frame_ + offset;
}

void EffectiveClock::retime(std::uint64_t frame, std::uint64_t generation, std::optional<double> requested_bpm) {
    // The clock starts at generation 0, so the first command needs at least 1 to take effect.
    if (generation <= generation_) {
        return;
    }
    double beat = beat_at_frame(frame);
    if (requested_bpm) {
        // A non-finite request means the base tempo, but is clamped like any other: a base of 400
        // BPM gives an override of 300.
        double bpm = std::isfinite(*requested_bpm) ? *requested_bpm : authored_.base_bpm();
        bpm = std::clamp(bpm, kMinOverrideBpm, kMaxOverrideBpm);
        // The override scales the whole curve instead of flattening it: 180 BPM on a base of 120
        // is a speed of 1.5, and a later authored 60 BPM then plays at 90.
        speed_ = bpm / authored_.base_bpm();
        tempo_override_ = bpm;
    } else {
        speed_ = 1.0;
        tempo_override_.reset();
    }
    anchor_frame_ = frame;
    anchor_beat_ = beat;
    generation_ = generation;
}

void EffectiveClock::drop_override(std::uint64_t frame) {
    double beat = beat_at_frame(frame);
    speed_ = 1.0;
    tempo_override_.reset();
    anchor_frame_ = frame;
    anchor_beat_ = beat;
}

// The beat is stored as given; the conversions read a negative or non-finite one as 0.
void EffectiveClock::anchor(std::uint64_t frame, double beat) {
    anchor_frame_ = frame;
    anchor_beat_ = beat;
}

}  // namespace quova_audio::effective_clock
