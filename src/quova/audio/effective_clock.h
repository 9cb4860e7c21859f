// The score's authored tempo curve, and the clock of real-time playback that follows it at a tempo the musician
// may override (20 to 300 BPM): output frames to beats and back, re-anchored whenever the speed changes so that
// the beat playing at that moment stays where it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quova/audio/tempo.h"

namespace quova_audio::effective_clock {

inline constexpr double kMinOverrideBpm = 20.0;
inline constexpr double kMaxOverrideBpm = 300.0;

struct AuthoredSegment {
    double beat = 0.0;
    double seconds = 0.0;
    double beats_per_second = 2.0;
    friend bool operator==(const AuthoredSegment&, const AuthoredSegment&) = default;
};

class AuthoredTempoMap {
  public:
    /// As the beat clock, but of several points at one tick only the last one's tempo is kept, so beats strictly
    /// increase from segment to segment.
    [[nodiscard]] static AuthoredTempoMap from_tempo_map(std::span<const tempo::TempoPoint> points,
                                                         double ticks_per_quarter);

    /// Authored seconds at a beat, by the segment in force there.
    [[nodiscard]] double seconds_at_beat(double beat) const;
    /// The beat at authored seconds, by the segment in force then.
    [[nodiscard]] double beat_at_seconds(double seconds) const;
    [[nodiscard]] const AuthoredSegment& segment_at_beat(double beat) const;

    [[nodiscard]] std::span<const AuthoredSegment> segments() const { return segments_; }
    /// The first segment's tempo.
    [[nodiscard]] double base_bpm() const { return base_bpm_; }

  private:
    std::vector<AuthoredSegment> segments_;
    double base_bpm_ = 120.0;
};

class EffectiveClock {
  public:
    /// No override, anchored at frame 0 and beat 0.
    EffectiveClock(AuthoredTempoMap authored, std::uint32_t sample_rate);

    /// The beat playing at an output frame.
    [[nodiscard]] double beat_at_frame(std::uint64_t frame) const;
    /// The output frame at which a beat not before the anchor beat plays; none for an earlier or non-finite beat.
    [[nodiscard]] std::optional<std::uint64_t> frame_for_future_beat(double beat) const;

    /// Applies a tempo command newer than the last one: the requested tempo (none returns to the authored one)
    /// from `frame` on. An older or equal generation changes nothing.
    void retime(std::uint64_t frame, std::uint64_t generation, std::optional<double> requested_bpm);
    /// Re-anchors at a frame and beat without changing the speed, as a seek does.
    void anchor(std::uint64_t frame, double beat);
    /// Returns to the authored tempo from `frame` on, keeping the beat playing there and the generation.
    void drop_override(std::uint64_t frame);

    [[nodiscard]] std::optional<double> tempo_override() const { return tempo_override_; }
    [[nodiscard]] std::uint64_t anchor_frame() const { return anchor_frame_; }
    [[nodiscard]] double anchor_beat() const { return anchor_beat_; }
    /// Authored seconds per real second.
    [[nodiscard]] double speed() const { return speed_; }
    [[nodiscard]] std::uint64_t generation() const { return generation_; }
    [[nodiscard]] const AuthoredTempoMap& authored() const { return authored_; }
    [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }

  private:
    [[nodiscard]] double sanitized_anchor_beat() const;

    std::optional<double> tempo_override_;
    std::uint64_t anchor_frame_ = 0;
    double anchor_beat_ = 0.0;
    double speed_ = 1.0;
    std::uint64_t generation_ = 0;
    AuthoredTempoMap authored_;
    std::uint32_t sample_rate_ = 0;
};

}  // namespace quova_audio::effective_clock
