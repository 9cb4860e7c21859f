/*
 * Plans metronome clicks from a list of measures and plays them as short decaying sine bursts.
 * ClickPlan checks the measures and lays out clicks in beat order; mix_planar_stereo relies on
 * that order to find the first click of a block by binary search, then asks the clock for its
 * frame. The voice keeps its phase and sample index between calls, so a click can run across block
 * boundaries. It sounds one click at a time, and a new one replaces the last.
 */
#include "quova/audio/metronome.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/overloaded.h"

namespace quova_audio::metronome {

namespace {

// Slack for rounding, in quarter notes. With a measure ending at 4, a beat computed as
// 3.9999999999 counts as the end and gets no click.
constexpr double kBeatTolerance = 1e-9;

struct ClickSound {
    float frequency;
    float amplitude;
};
constexpr ClickSound kAccentedClick{1760.0f, 0.36f};
constexpr ClickSound kOrdinaryClick{1100.0f, 0.22f};

// At 48,000 frames per second a click lasts 960 frames, of which the attack takes 24.
constexpr double kClickSeconds = 0.02;
constexpr double kAttackSeconds = 0.0005;

// Held to at least 1 because both results are used as divisors in the envelope.
std::uint32_t frames_of(float sample_rate, double seconds) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(sample_rate * seconds)), 1);
}

bool is_power_of_two(std::uint16_t value) {
    // 8 & 7 is 0, but 6 & 5 is 4. Zero needs its own test, since it would pass the mask.
    return value != 0 && (value & (value - 1)) == 0;
}

// The caller fills in whichever fields message() prints for that kind.
ClickPlanError error(ClickPlanError::Kind kind) {
    ClickPlanError e;
    e.kind = kind;
    return e;
}

}  // namespace

std::string ClickPlanError::message() const {
    switch (kind) {
        case Kind::NoMeasures:
            return "metronome plan requires at least one measure";
        case Kind::InvalidCapacity:
            return fmt::format("invalid metronome click capacity {}; maximum is {}", capacity, count);
        case Kind::InvalidBeatBounds:
            return fmt::format("measure {} has invalid beat bounds {}..{}", measure, first, second);
        case Kind::InvalidMeter:
            return fmt::format("measure {} has invalid meter {}/{}", measure, numerator, denominator);
        case Kind::InvalidClickStep:
            return fmt::format("measure {} has invalid click step {}", measure, first);
        case Kind::StartsBeforePriorEnd:
            return fmt::format("measure {} starts at {} before the prior end {}", measure, first, second);
        case Kind::CapacityTooSmall:
            return fmt::format("metronome click capacity {} is too small; need at least {}", capacity, count);
    }
    return "metronome plan failed";
}

base::Result<ClickPlan, ClickPlanError> ClickPlan::prepare(std::span<const ClickMeasure> measures) {
    return prepare_bounded(measures, kMaxClicks);
}

// Measures are checked and expanded one at a time, so running out of capacity in an early measure
// is reported before a fault in a later one. The span decides how many clicks there are: 6/8 over
// beats 0 to 3 steps by 0.5 and gives six, while 4/4 over 0 to 1 gives one.
base::Result<ClickPlan, ClickPlanError> ClickPlan::prepare_bounded(std::span<const ClickMeasure> measures,
                                                                   std::size_t capacity) {
    if (measures.empty()) {
        return base::fail(error(ClickPlanError::Kind::NoMeasures));
    }
    if (capacity < 1 || capacity > kMaxClicks) {
        ClickPlanError e = error(ClickPlanError::Kind::InvalidCapacity);
        e.capacity = capacity;
        e.count = kMaxClicks;
        return base::fail(e);
    }
    std::vector<Click> clicks;
    // Four clicks per measure is an estimate; the vector grows if meters need more.
    clicks.reserve(std::min(measures.size() * 4, capacity));
    for (std::size_t i = 0; i < measures.size(); ++i) {
        const ClickMeasure& measure = measures[i];
        double start = measure.start_beat;
        double end = measure.end_beat;
        bool start_valid = std::isfinite(start) && (start >= 0.0);  // -0 compares equal to 0
        // Written as a negated comparison so that a span that is not a number is rejected too.
        if (!start_valid || !std::isfinite(end) || !(end - start > kBeatTolerance)) {
            ClickPlanError e = error(ClickPlanError::Kind::InvalidBeatBounds);
            e.measure = i + 1;
            e.first = start;
            e.second = end;
            return base::fail(e);
        }
        // Gaps between measures are allowed. Clicks stop short of a measure's end by this same
        // tolerance, so a start accepted here cannot fall before the previous measure's last
        // click, and the list stays sorted.
        if (i > 0 && start < measures[i - 1].end_beat - kBeatTolerance) {
            ClickPlanError e = error(ClickPlanError::Kind::StartsBeforePriorEnd);
            e.measure = i + 1;
            e.first = start;
            e.second = measures[i - 1].end_beat;
            return base::fail(e);
        }
        std::optional<double> step = std::visit(
            base::overloaded{
                [](const StepPattern& p) -> std::optional<double> {
                    return std::isfinite(p.quarter_notes) && p.quarter_notes > 0.0 ? std::optional(p.quarter_notes)
                                                                                   : std::nullopt;
                },
                [](const MeterPattern& p) -> std::optional<double> {
                    return p.numerator != 0 && is_power_of_two(p.denominator)
                               ? std::optional(4.0 / static_cast<double>(p.denominator))
                               : std::nullopt;
                },
            },
            measure.pattern);
        // An empty step means the pattern was rejected; the alternative the variant holds decides
        // which error describes it.
        if (!step) {
            if (const auto* meter = std::get_if<MeterPattern>(&measure.pattern)) {
                ClickPlanError e = error(ClickPlanError::Kind::InvalidMeter);
                e.measure = i + 1;
                e.numerator = meter->numerator;
                e.denominator = meter->denominator;
                return base::fail(e);
            }
            ClickPlanError e = error(ClickPlanError::Kind::InvalidClickStep);
            e.measure = i + 1;
            e.first = std::get<StepPattern>(measure.pattern).quarter_notes;
            return base::fail(e);
        }
        for (std::uint64_t k = 0;; ++k) {
            // Multiplying from the start, rather than adding the step repeatedly, keeps rounding
            // errors from building up. A step too small to move the beat is stopped by the
            // capacity check.
            double beat = start + static_cast<double>(k) * *step;
            if (!std::isfinite(beat) || !(beat < end - kBeatTolerance)) {
                break;
            }
            if (clicks.size() >= capacity) {
                ClickPlanError e = error(ClickPlanError::Kind::CapacityTooSmall);
                e.capacity = capacity;
                // Planning stops at the first click that does not fit, so this is a lower bound on
                // the need. A plan that fills the capacity exactly succeeds.
                e.count = capacity + 1;
                return base::fail(e);
            }
            clicks.push_back({beat, k == 0});
        }
    }
    clicks.shrink_to_fit();
    ClickPlan plan;
    plan.clicks_ = std::move(clicks);
    return plan;
}

ClickVoice::ClickVoice(std::uint32_t sample_rate)
    : sample_rate_(static_cast<float>(std::max<std::uint32_t>(sample_rate, 1))),
      duration_frames_(frames_of(sample_rate_, kClickSeconds)),
      attack_frames_(frames_of(sample_rate_, kAttackSeconds)) {}

// Amplitude and sample index may keep old values here, since start() sets both again.
void ClickVoice::silence() {
    sounding_ = false;
    phase_ = 0.0f;
    phase_step_ = 0.0f;
}

void ClickVoice::reset() {
    silence();
    amplitude_ = 0.0f;
    sample_index_ = 0;
}

void ClickVoice::set_enabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        silence();
    }
}

void ClickVoice::set_level(float level) {
    // Clamping would let a value that is not a number through, hence the test first. Infinity also
    // becomes 0, not 1.
    level_ = std::isfinite(level) ? std::clamp(level, 0.0f, 1.0f) : 0.0f;
}

void ClickVoice::start(bool accent) {
    const ClickSound& sound = accent ? kAccentedClick : kOrdinaryClick;
    sample_index_ = 0;
    // Starts at the sine's peak, leaving the attack ramp to shape the onset. At 48,000 the
    // accented click then advances about 0.23 radians per frame.
    phase_ = std::numbers::pi_v<float> / 2.0f;
    phase_step_ = 2.0f * std::numbers::pi_v<float> * sound.frequency / sample_rate_;
    amplitude_ = sound.amplitude;
    sounding_ = true;
}

void ClickVoice::mix_planar_stereo(std::span<const Click> clicks, const effective_clock::EffectiveClock& clock,
                                   std::uint64_t start_frame, bool playing, std::span<float> left,
                                   std::span<float> right) {
    if (!playing || !enabled_ || !(level_ > 0.0f)) {
        // Drops the rest of a sounding click, so it does not resume when playback or the level
        // returns.
        silence();
        return;
    }
    std::size_t n = std::min(left.size(), right.size());
    // Saturates instead of wrapping, which would put the end before the start.
    std::uint64_t end = n > std::numeric_limits<std::uint64_t>::max() - start_frame
                            ? std::numeric_limits<std::uint64_t>::max()
                            : start_frame + n;

    // The first click at or after the beat playing at the block's start, then the first of those whose frame has
    // not passed.
    double beat = clock.beat_at_frame(start_frame) - kBeatTolerance;
    auto next = std::ranges::partition_point(clicks, [beat](const Click& c) { return c.beat < beat; });
    constexpr std::uint64_t kNothingPending = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t pending_frame = kNothingPending;
    // Skips clicks that have no frame or whose frame has passed, and stops at the first one still
    // to come. If that lies beyond the block, nothing is pending and the next call searches again.
    auto find_pending = [&](std::uint64_t not_before) {
        pending_frame = kNothingPending;
        for (; next != clicks.end(); ++next) {
            auto frame = clock.frame_for_future_beat(next->beat);
            if (frame && *frame >= not_before) {
                if (*frame < end) {
                    pending_frame = *frame;
                }
                return;
            }
        }
    };
    find_pending(start_frame);

    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t frame = start_frame + i;
        if (pending_frame == frame) {
            start(next->accent);
            ++next;
            // Searching from the following frame drops any further click that lands on this same
            // frame.
            find_pending(frame + 1);
        }
        if (!sounding_) {
            continue;
        }
        // At 48,000 the attack rises from 1/24 to full over 24 frames. Decay is squared below, so
        // halfway, at index 480, the gain is 0.25, and it is almost zero by the last frame,
        // avoiding an abrupt cut.
        float attack = std::min(static_cast<float>(sample_index_ + 1) / static_cast<float>(attack_frames_), 1.0f);
        float decay = std::max(1.0f - static_cast<float>(sample_index_) / static_cast<float>(duration_frames_), 0.0f);
        float sample = std::sin(phase_) * amplitude_ * attack * decay * decay * level_;
        left[i] += sample;
        right[i] += sample;
        // Wrapping keeps the phase small, where a float still resolves fine steps.
        phase_ = std::fmod(phase_ + phase_step_, kTwoPi);
        if (phase_ < 0.0f) {
            phase_ += kTwoPi;
        }
        if (sample_index_ < UINT32_MAX) {
            ++sample_index_;
        }
        if (sample_index_ >= duration_frames_) {
            sounding_ = false;
        }
    }
}

}  // namespace quova_audio::metronome
