// The tempo map of playback: where each tempo segment of a score starts, in ticks and in frames of one rate.
#pragma once

#include <cstdint>
#include <vector>

#include "quova/score/projection.h"

namespace quova_audio::time {

struct TempoMapSegment {
    std::uint64_t start_tick = 0;
    std::uint64_t start_frame = 0;
    std::uint16_t beats_per_minute = 120;  // at least 1
    friend bool operator==(const TempoMapSegment&, const TempoMapSegment&) = default;
};

class TempoMap {
  public:
    /// The projection's segments sorted stably by tick (one of 120 BPM at tick 0 when it has none), the first at
    /// frame 0 whatever its tick.
    [[nodiscard]] static TempoMap from_projection(const quova_score::projection::PlaybackProjection& projection,
                                                  std::uint32_t sample_rate);

    /// The frame at which a tick sounds; ticks before the first segment fall on its start. Saturates rather than
    /// overflowing.
    [[nodiscard]] std::uint64_t frame_of_tick(std::uint64_t tick) const;

    [[nodiscard]] const std::vector<TempoMapSegment>& segments() const { return segments_; }
    [[nodiscard]] std::uint32_t sample_rate() const { return sample_rate_; }
    [[nodiscard]] std::uint32_t ticks_per_quarter() const { return ticks_per_quarter_; }

    friend bool operator==(const TempoMap&, const TempoMap&) = default;

  private:
    std::vector<TempoMapSegment> segments_;
    std::uint32_t sample_rate_ = 0;
    std::uint32_t ticks_per_quarter_ = 960;
};

}  // namespace quova_audio::time
