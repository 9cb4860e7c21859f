/*
 * Feeds audio to a worker in laps of fixed length and blends the answers back in, whatever block
 * sizes the callback uses. EffectProcessor::process gathers input frame by frame; a full lap goes
 * out through hand_over_lap, and at_lap_boundary collects the answer at the next frame, so wet
 * audio comes one lap plus the plug-in's latency late. A dry copy is delayed by the same amount,
 * which lets a late, faulted or bypassed slot fade to dry without a shift in time. Faults go to
 * the shared GraphHealth, which process reads again at each frame.
 */
#include "quova/audio/effect_processor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "base/checked.h"

namespace quova_audio::effect_graph {

namespace {

namespace rt = kavlo::realtime;

// A full fade between dry and wet takes kCrossfadeFrames frames.
constexpr float kCrossfadeStep = 1.0f / static_cast<float>(kCrossfadeFrames);
constexpr double kFallbackBpm = 120.0;

constexpr auto sat_add = base::saturating_add<std::uint64_t>;

// Clamps rather than truncates: 0 becomes 1 and 300 becomes 255, where a plain cast would give 44.
std::uint8_t meter_byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::uint32_t>(value, 1, 255));
}

bool all_finite(std::span<const float> samples) {
    return std::ranges::all_of(samples, [](float s) { return std::isfinite(s); });
}

}  // namespace

void StereoDelay::process(std::span<float> left, std::span<float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    for (std::size_t j = 0; j < frames; ++j) {
        process_frame(left[j], right[j]);
    }
}

// Each swap takes out the sample stored one ring length ago and leaves the new one in its place,
// so the vector's size is the delay. With three entries, the frame put in at call 0 comes out at
// call 3. An empty ring means no delay and leaves the frame alone.
void StereoDelay::process_frame(float& left, float& right) {
    if (left_.empty()) {
        return;
    }
    std::swap(left, left_[position_]);
    std::swap(right, right_[position_]);
    position_ = position_ + 1 == left_.size() ? 0 : position_ + 1;
}

// Empties the ring but keeps its length, so the delay stays the same and plays silence first.
void StereoDelay::clear() {
    std::ranges::fill(left_, 0.0f);
    std::ranges::fill(right_, 0.0f);
    position_ = 0;
}

// An error from the session, a skipped lap and a faulted one all count as Refused, which the
// processor turns into a slot fault. Only InFlight tells it that the worker is merely late.
LapHandoff WorkerEffectSession::publish_lap(std::span<const float> left, std::span<const float> right,
                                            std::size_t input_bus) {
    using Kind = kavlo_isolation::remote::LapStatus::Kind;
    const std::span<const float> channels[] = {left, right};
    const kavlo::audio_input::BusInput<float> bus[] = {{input_bus, channels}};
    auto status = session_.publish_lap_with_input(bus);
    if (!status) {
        return LapHandoff::Refused;
    }
    switch (status->kind) {
        case Kind::Done:
            return LapHandoff::Published;
        case Kind::InFlight:
            return LapHandoff::Outstanding;
        case Kind::Skipped:
        case Kind::Faulted:
            break;
    }
    return LapHandoff::Refused;
}

// An empty result means the answer is still to come and must be collected later. A frame count,
// even a short one, is passed on for the caller to judge.
std::optional<std::size_t> WorkerEffectSession::collect_lap(std::span<float> left, std::span<float> right,
                                                            std::chrono::nanoseconds wait) {
    const std::span<float> outputs[] = {left, right};
    const std::size_t frames = session_.collect_lap(outputs, wait);
    // A collection that ran out of time hands back silence and keeps the lap in flight.
    if (frames != 0 && session_.lap_outstanding()) {
        return std::nullopt;
    }
    return frames;
}

// The lap is max_block frames but at least one, and the other sizes are read back from
// input_left_, so that member must be declared before those that use it. The collection wait is
// half a lap: 512 frames at 48 kHz last about 10.67 ms, which gives a wait of about 5.33 ms. A
// bypassed slot starts fully dry instead of fading out.
EffectProcessor::EffectProcessor(EffectProcessorParts parts)
    : session_(std::move(parts.session)),
      handle_(std::move(parts.handle)),
      input_left_(std::max<std::size_t>(parts.max_block, 1), 0.0f),
      input_right_(input_left_.size(), 0.0f),
      output_left_(input_left_.size(), 0.0f),
      output_right_(input_left_.size(), 0.0f),
      dry_delay_(static_cast<std::size_t>(sat_add(parts.plugin_latency, input_left_.size()))),
      slot_index_(parts.slot_index),
      input_bus_(parts.input_bus),
      latency_(sat_add(parts.plugin_latency, input_left_.size())),
      collect_wait_(std::chrono::nanoseconds(static_cast<std::int64_t>(5e8 * static_cast<double>(input_left_.size()) /
                                                                       std::max<std::uint32_t>(parts.sample_rate, 1)))),
      wet_gain_(parts.bypass ? 0.0f : 1.0f),
      bypass_(parts.bypass) {}

// Resets audio and counters only. The flags for a lap in flight or a worker behind stay, so the
// graph raises its reprepare flag first to keep old laps from being collected.
void EffectProcessor::clear() {
    for (auto* buffer : {&input_left_, &input_right_, &output_left_, &output_right_}) {
        std::ranges::fill(*buffer, 0.0f);
    }
    dry_delay_.clear();
    fill_ = 0;
    stream_frame_ = 0;
}

// Does nothing without a handle; a command that cannot be sent faults the slot.
void EffectProcessor::send(const rt::RealtimeCommand& command, GraphHealth& health) {
    if (handle_ && !handle_->send(command)) {
        health.fault(slot_index_);
    }
}

void EffectProcessor::send_transport(std::size_t frames, std::uint64_t position, std::uint64_t offset,
                                     const effective_clock::EffectiveClock& clock, const transport::TempoContext& tempo,
                                     bool playing, GraphHealth& health) {
    // Stamps count frames of this processor's own stream, including those gathered for the
    // unfinished lap, and not timeline frames.
    const std::uint64_t stamp = sat_add(stream_frame_, fill_);
    const bool before_offset = position < offset;
    // The audio arriving here is offset frames old, so it belongs to an earlier place on the
    // timeline. The subtraction is unsigned, hence the clamp to 0 when the position is still below
    // the offset.
    const std::uint64_t engine_frame = before_offset ? 0 : position - offset;

    const transport::BlockTransport now =
        transport::effective_transport_for_frame(clock, tempo.meters, tempo.ticks_per_quarter, engine_frame);
    const double raw_bpm = now.tempo_bpm;
    const double bpm = std::isfinite(raw_bpm) && raw_bpm > 0.0 ? raw_bpm : kFallbackBpm;
    send(rt::command::Tempo{stamp, bpm}, health);
    send(rt::command::TimeSignature{stamp, meter_byte(now.numerator), meter_byte(now.denominator)}, health);
    send(rt::command::Transport{stamp, playing}, health);

    // Before the offset the audio is older than the timeline's start: its beat runs back from beat 0.
    double beat = clock.beat_at_frame(engine_frame);
    if (before_offset) {
        const double seconds =
            -static_cast<double>(offset - position) / std::max<std::uint32_t>(clock.sample_rate(), 1);
        beat += raw_bpm * seconds / 60.0;
    }
    // Also catches an unusable raw tempo, which may have made the beat non-finite just above.
    beat = std::isfinite(beat) ? std::max(beat, 0.0) : 0.0;
    const transport::MusicalPosition at =
        transport::musical_position_command(tempo.meters, tempo.ticks_per_quarter, 0, beat);
    send(rt::command::MusicalPosition{stamp, at.quarter_notes, at.bar_start_quarter_notes}, health);

    // The changes inside the block, the frames before engine frame 0 left out.
    const std::uint64_t skipped = before_offset ? offset - position : 0;
    // With position 1400 and offset 1512, the first 112 frames lie before the start. A 512-frame
    // block then scans 400 frames from engine frame 0, and a change at offset 40 is stamped 152
    // frames after the block's stamp.
    if (skipped >= frames) {
        return;
    }
    // Starts the scan from the tempo and meter just sent; the tempo is kept as the bits of the raw
    // value, not of the fallback.
    transport::LastSentTransport last{std::bit_cast<std::uint64_t>(raw_bpm), true, now.numerator, now.denominator};
    std::size_t staged = 0;
    bool overflow = false;
    transport::for_each_effective_transport_command(clock, tempo.meters, tempo.ticks_per_quarter, engine_frame,
                                                    frames - skipped, last, staged_, staged, overflow);
    for (std::size_t i = 0; i < staged; ++i) {
        const transport::TransportCommand& change = staged_[i];
        const std::uint64_t at_frame = sat_add(stamp, sat_add(skipped, change.offset));
        if (change.kind == transport::TransportCommand::Kind::Tempo) {
            send(rt::command::Tempo{at_frame, change.bpm}, health);
        } else {
            send(rt::command::TimeSignature{at_frame, meter_byte(change.numerator), meter_byte(change.denominator)},
                 health);
        }
    }
}

void EffectProcessor::at_lap_boundary(bool healthy, GraphHealth& health) {
    const auto silence_output = [this] {
        std::ranges::fill(output_left_, 0.0f);
        std::ranges::fill(output_right_, 0.0f);
    };
    // A lap that was not handed over has no answer to play now, so the skip noted at the end of
    // the last lap becomes a dry lap here.
    wet_missing_ = std::exchange(lap_skipped_, false);
    if (handle_) {
        if (auto fault = handle_->fault()) {
            // A worker fault ends the boundary before any collection, and the output is silenced
            // so that the fade to dry does not start from an old lap.
            health.fault(slot_index_);
            silence_output();
            if (fault->kind == rt::RealtimeFault::Kind::ReprepareRequired) {
                health.reprepare.store(true, std::memory_order_release);
            }
            return;
        }
    }
    if (lap_in_flight_ && healthy && session_) {
        const std::optional<std::size_t> collected = session_->collect_lap(output_left_, output_right_, collect_wait_);
        if (!collected) {
            // The lap now starting plays dry, and hand_over_lap looks for the late answer when it
            // ends.
            worker_behind_ = true;
            wet_missing_ = true;
        } else if (*collected != output_left_.size() || !all_finite(output_left_) || !all_finite(output_right_)) {
            // A wrong length or a NaN or infinity anywhere in the lap faults the slot, and none of
            // that lap reaches the output.
            health.fault(slot_index_);
            silence_output();
        }
        // Cleared for a late lap too, since worker_behind_ tracks it from here on.
        lap_in_flight_ = false;
    }
}

// Needs a session, which process checks. If lap 1's answer misses its boundary, lap 2 plays dry;
// once the answer turns up at the end of lap 2, that lap's input is published and lap 3 can be wet
// again.
void EffectProcessor::hand_over_lap(GraphHealth& health) {
    // The lap played last is over, so its output buffers can take the late answer, which belongs to a lap that
    // already played dry.
    if (worker_behind_ && session_->collect_lap(output_left_, output_right_, std::chrono::nanoseconds(0))) {
        worker_behind_ = false;
    }
    if (worker_behind_) {
        // This lap's input is lost to the worker, so the next lap has to play dry.
        lap_skipped_ = true;
        return;
    }
    switch (session_->publish_lap(input_left_, input_right_, input_bus_)) {
        case LapHandoff::Published:
            lap_in_flight_ = true;
            break;
        case LapHandoff::Outstanding:
            worker_behind_ = true;
            lap_skipped_ = true;
            break;
        case LapHandoff::Refused:
            health.fault(slot_index_);
            break;
    }
}

void EffectProcessor::process(std::span<float> left, std::span<float> right, std::uint64_t position,
                              std::uint64_t offset, const effective_clock::EffectiveClock& clock,
                              const transport::TempoContext& tempo, bool playing, GraphHealth& health) {
    const auto is_healthy = [&] {
        return !health.is_faulted(slot_index_) && !health.reprepare.load(std::memory_order_acquire);
    };
    const std::size_t frames = std::min(left.size(), right.size());
    if (is_healthy() && handle_) {
        send_transport(frames, position, offset, clock, tempo, playing, health);
    }
    const std::size_t lap = input_left_.size();
    for (std::size_t j = 0; j < frames; ++j) {
        // Collecting is put off to the first frame of the new lap, so when blocks match the lap
        // the worker has the time between two callbacks as well as the wait.
        if (fill_ == 0) {
            at_lap_boundary(is_healthy(), health);
        }
        // Read after the boundary, so a fault found there already steers this frame.
        const bool healthy = is_healthy();
        // The input is saved before left and right are overwritten, as the block is processed in
        // place.
        input_left_[fill_] = left[j];
        input_right_[fill_] = right[j];
        float dry_left = left[j];
        float dry_right = right[j];
        // Runs for fully wet frames as well, so the dry path is filled and aligned whenever a fade
        // begins.
        dry_delay_.process_frame(dry_left, dry_right);

        // Without wet audio there is nothing to fade from: the dry path, as late as the wet one, takes over.
        if (wet_missing_) {
            wet_gain_ = 0.0f;
        }
        const float target = !bypass_ && healthy && !wet_missing_ ? 1.0f : 0.0f;
        // The min and max make the gain land exactly on its target, which the equality tests below
        // depend on.
        wet_gain_ = wet_gain_ < target ? std::min(target, wet_gain_ + kCrossfadeStep)
                                       : std::max(target, wet_gain_ - kCrossfadeStep);
        if (wet_gain_ == 0.0f) {
            left[j] = dry_left;
            right[j] = dry_right;
        } else if (wet_gain_ == 1.0f) {
            left[j] = output_left_[fill_];
            right[j] = output_right_[fill_];
        } else {
            left[j] = dry_left + wet_gain_ * (output_left_[fill_] - dry_left);
            right[j] = dry_right + wet_gain_ * (output_right_[fill_] - dry_right);
        }

        if (++fill_ == lap) {
            if (session_ && healthy) {
                hand_over_lap(health);
            }
            // Counts skipped and unhealthy laps too, so stamps keep pace with the audio that has
            // passed.
            stream_frame_ = sat_add(stream_frame_, lap);
            fill_ = 0;
        }
    }
}

}  // namespace quova_audio::effect_graph
