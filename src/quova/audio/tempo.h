// The authored beat clock: seconds from the start of playback to quarter-note beats, piecewise linear over a
// tempo list in MIDI form. Offline renders, the plug-in transport and the prerendered callback read it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quova_audio::tempo {

/// One tempo change in MIDI form.
struct TempoPoint {
    std::uint64_t tick = 0;
    std::uint32_t micros_per_quarter = 500'000;
    friend bool operator==(const TempoPoint&, const TempoPoint&) = default;
};

struct Segment {
    double start_seconds = 0.0;
    double start_beat = 0.0;
    double beats_per_second = 2.0;
    friend bool operator==(const Segment&, const Segment&) = default;
};

/// Rounds to nearest with halves away from zero; negative or not-a-number values give 0, and values beyond the
/// largest count saturate.
[[nodiscard]] std::uint64_t frames_from_float(double frames);

class BeatClock {
  public:
    /// Points of 0 microseconds are dropped; without points the clock runs at 120 BPM, and a first point after
    /// beat 0 is preceded by 120 BPM from beat 0. Ticks per quarter below 1 or not a number count as 1.
    [[nodiscard]] static BeatClock from_tempo_map(std::span<const TempoPoint> points, double ticks_per_quarter);

    /// The beat at a time; negative or not-a-number seconds count as 0.
    [[nodiscard]] double beats_at(double seconds) const;

    /// The segments that begin strictly inside the frames [start, end) at a rate: a segment starting exactly at
    /// `start` is not crossed.
    [[nodiscard]] std::span<const Segment> crossed_segments(std::uint64_t start_frame, std::uint64_t end_frame,
                                                            std::uint32_t sample_rate) const;

    /// The segment in force at a time (the first one before all).
    [[nodiscard]] const Segment& segment_at_seconds(double seconds) const;
    /// The segment in force at a beat: the last whose start beat is not after it.
    [[nodiscard]] const Segment& segment_at_beat(double beat) const;

    /// Never empty, sorted by start.
    [[nodiscard]] std::span<const Segment> segments() const { return segments_; }

    friend bool operator==(const BeatClock&, const BeatClock&) = default;

  private:
    std::vector<Segment> segments_;
};

}  // namespace quova_audio::tempo
