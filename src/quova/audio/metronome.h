// The metronome: where its clicks fall in a score (a click on every beat, the first of each measure accented),
// prepared off the audio thread, and the click sound mixed into real-time playback at the frames where the
// effective clock puts those beats, so the clicks follow a tempo override.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/audio/effective_clock.h"

namespace quova_audio::metronome {

/// The most clicks one plan holds.
inline constexpr std::size_t kMaxClicks = 65'536;

/// One click per beat of the meter, a beat lasting 4 ÷ denominator quarter notes.
struct MeterPattern {
    std::uint16_t numerator = 4;
    std::uint16_t denominator = 4;
};
/// One click every that many quarter notes.
struct StepPattern {
    double quarter_notes = 1.0;
};

/// A measure in playing order, its span in quarter notes from the start of the score.
struct ClickMeasure {
    std::variant<MeterPattern, StepPattern> pattern = MeterPattern{};
    double start_beat = 0.0;
    double end_beat = 4.0;
};

struct Click {
    double beat = 0.0;
    bool accent = false;  // the first click of a measure
    friend bool operator==(const Click&, const Click&) = default;
};

/// Measure numbers count from 1.
struct ClickPlanError {
    enum class Kind : std::uint8_t {
        NoMeasures,
        InvalidCapacity,
        InvalidBeatBounds,
        InvalidMeter,
        InvalidClickStep,
        StartsBeforePriorEnd,
        CapacityTooSmall,
    };
    Kind kind = Kind::NoMeasures;
    std::size_t measure = 0;  // 1-based
    std::size_t capacity = 0;
    std::size_t count = 0;  // the maximum, or the clicks needed
    double first = 0.0;     // a start, a step
    double second = 0.0;    // an end, a prior end
    std::uint16_t numerator = 0;
    std::uint16_t denominator = 0;
    [[nodiscard]] std::string message() const;
};

class ClickPlan {
  public:
    /// At most `kMaxClicks` clicks.
    [[nodiscard]] static base::Result<ClickPlan, ClickPlanError> prepare(std::span<const ClickMeasure> measures);
    /// At most `capacity` clicks (1 to `kMaxClicks`); the first invalid measure in order is reported.
    [[nodiscard]] static base::Result<ClickPlan, ClickPlanError> prepare_bounded(std::span<const ClickMeasure> measures,
                                                                                 std::size_t capacity);

    /// In non-decreasing beat order.
    [[nodiscard]] std::span<const Click> clicks() const { return clicks_; }

  private:
    std::vector<Click> clicks_;
};

/// The click sound, owned by the audio callback.
class ClickVoice {
  public:
    /// A silent, disabled voice at level 0.7.
    explicit ClickVoice(std::uint32_t sample_rate);

    /// Adds the clicks that fall in the block starting at `start_frame` to both buffers (the shorter length is
    /// the block); a click begun in an earlier block rings on, and one whose frame has passed is never played late.
    void mix_planar_stereo(std::span<const Click> clicks, const effective_clock::EffectiveClock& clock,
                           std::uint64_t start_frame, bool playing, std::span<float> left, std::span<float> right);

    /// Switching off also stops a sounding click.
    void set_enabled(bool enabled);
    /// Stops a sounding click and returns its oscillator to rest; enabled and level stay.
    void reset();
    /// A level that is not finite is 0; others are held to 0..=1.
    void set_level(float level);

    [[nodiscard]] bool enabled() const { return enabled_; }
    [[nodiscard]] float level() const { return level_; }
    [[nodiscard]] bool sounding() const { return sounding_; }
    [[nodiscard]] std::uint32_t duration_frames() const { return duration_frames_; }
    [[nodiscard]] std::uint32_t attack_frames() const { return attack_frames_; }

  private:
    void silence();
    void start(bool accent);

    float sample_rate_ = 1.0f;
    float level_ = 0.7f;
    float phase_ = 0.0f;
    float phase_step_ = 0.0f;
    float amplitude_ = 0.0f;
    std::uint32_t sample_index_ = 0;
    std::uint32_t duration_frames_ = 1;
    std::uint32_t attack_frames_ = 1;
    bool enabled_ = false;
    bool sounding_ = false;
};

}  // namespace quova_audio::metronome
