/*
 * Renders a compiled plan of note events into interleaved float audio through one of two synths.
 * position_ and next_event_ move through the plan together: each render call cuts its buffer into
 * chunks that end at the next event, the loop end or the scratch size, so notes start on their
 * exact frame. Commands, gain changes and pauses alter the state that the next chunk reads. The
 * event list must be sorted by frame, as both seeking and dispatching rely on it.
 */
#include "quova/audio/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/checked.h"
#include "base/overloaded.h"

namespace quova_audio::engine {

namespace {

// The tick computation in position multiplies a 64-bit frame count by tempo and resolution, which
// can exceed 64 bits. The __extension__ keeps pedantic builds from warning about the non-standard
// type.
__extension__ using u128 = unsigned __int128;

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

/// Larger of the two, a NaN never winning.
float peak(float current, float sample) {
    float magnitude = std::fabs(sample);
    return magnitude > current ? magnitude : current;
}

// Assignments are keyed by the part's value, the same key dispatch later uses to address the
// synth.
instrument::InstrumentAssignments assignments_of(const plan::PlaybackPlan& plan) {
    instrument::InstrumentAssignments assignments;
    for (const plan::PartRoute& route : plan.routes) {
        assignments.assignments.push_back(
            {static_cast<std::size_t>(route.part.value), instrument::bundled_instrument_from_route(route.instrument)});
    }
    return assignments;
}

}  // namespace

// At least one channel is enforced because rendering divides by the count. The scratch buffers get
// their full size here, so rendering never has to grow them.
AudioEngine::AudioEngine(plan::PlaybackPlan plan, OutputConfig output, mixer::MixerState mixer, SynthBackend synth)
    : plan_(std::move(plan)),
      mixer_(std::move(mixer)),
      scratch_left_(kScratchFrames, 0.0f),
      scratch_right_(kScratchFrames, 0.0f),
      synth_(std::move(synth)),
      channels_(std::max<std::uint16_t>(output.channels, 1)),
      sample_rate_(std::max<std::uint32_t>(output.sample_rate, 1)) {}

AudioEngine AudioEngine::from_parts(plan::PlaybackPlan plan, OutputConfig output, mixer::MixerState mixer,
                                    SynthBackend synth) {
    return AudioEngine(std::move(plan), output, std::move(mixer), std::move(synth));
}

AudioEngine AudioEngine::new_with_soundfont(plan::PlaybackPlan plan, OutputConfig output, bool reverb) {
    // Raised to 1 here as well, since the synths are built from these values before the
    // constructor sees them.
    output.channels = std::max<std::uint16_t>(output.channels, 1);
    output.sample_rate = std::max<std::uint32_t>(output.sample_rate, 1);
    // The mixer and the assignments are read from the plan before it is moved into the engine.
    mixer::MixerState mixer = mixer::MixerState::from_plan(plan.routes);
    instrument::InstrumentAssignments assignments = assignments_of(plan);
    // If the SoundFont synth cannot be created, the engine falls back to the basic one; the voice
    // count of the output matters only there.
    if (auto soundfont = soundfont_synth::SoundFontSynth::create(output.sample_rate, assignments, reverb)) {
        return from_parts(std::move(plan), output, std::move(mixer), std::move(*soundfont));
    }
    auto basic = std::make_unique<synth::BasicSynth>(output.sample_rate, output.voices, assignments);
    return from_parts(std::move(plan), output, std::move(mixer), std::move(basic));
}

// Non-finite values are replaced first because a clamp lets a NaN through. Infinity therefore
// becomes the default gain and not the upper limit, while a gain of 5 becomes 2.
void AudioEngine::sanitize(mixer::PartMixerChannel& channel) {
    if (!std::isfinite(channel.gain)) {
        channel.gain = mixer::kDefaultPartGain;
    }
    if (!std::isfinite(channel.pan)) {
        channel.pan = 0.0f;
    }
    channel.gain = std::clamp(channel.gain, 0.0f, 2.0f);
    channel.pan = std::clamp(channel.pan, -1.0f, 1.0f);
}

// A command for a part the mixer does not have is ignored, and kinds not listed here fall to the
// empty last handler without effect.
void AudioEngine::apply_command(const command::EngineCommand& command) {
    auto channel_at = [this](std::size_t part) -> mixer::PartMixerChannel* {
        return part < mixer_.parts.size() ? &mixer_.parts[part] : nullptr;
    };
    command.visit(base::overloaded{
        [&](const command::Seek& c) {
            position_ = c.frame;
            // The first event at or after the target comes next, so events on the target frame
            // still play: with events at 0, 100, 100 and 200, a seek to 100 gives index 1. A note
            // whose start lies before the target is not started again.
            next_event_ = static_cast<std::size_t>(
                std::ranges::lower_bound(plan_.events, c.frame, {}, &plan::CompiledEvent::frame) -
                plan_.events.begin());
            reset_synth();
        },
        [&](const command::SetLoop& c) { looping_ = c.enabled; },
        [&](const command::SetPartGain& c) {
            if (auto* channel = channel_at(c.part)) {
                channel->gain = c.gain;
                sanitize(*channel);
            }
        },
        [&](const command::SetPartPan& c) {
            if (auto* channel = channel_at(c.part)) {
                channel->pan = c.pan;
                sanitize(*channel);
            }
        },
        [&](const command::SetPartMute& c) {
            if (auto* channel = channel_at(c.part)) {
                channel->mute = c.muted;
                sanitize(*channel);
            }
        },
        [&](const command::SetPartSolo& c) {
            if (auto* channel = channel_at(c.part)) {
                channel->solo = c.soloed;
                sanitize(*channel);
            }
        },
        [](const auto&) {},
    });
}

void AudioEngine::set_master_gain(float gain) {
    // A non-finite gain keeps the last good one.
    if (std::isfinite(gain)) {
        master_gain_ = std::clamp(gain, 0.0f, 1.0f);
    }
}

// Needed wherever the timeline jumps, at a seek or a loop wrap, since the note-offs of sounding
// notes may be skipped by the jump.
void AudioEngine::reset_synth() {
    std::visit(base::overloaded{
                   [](soundfont_synth::SoundFontSynth& soundfont) { soundfont.reset(); },
                   [](std::unique_ptr<synth::BasicSynth>& basic) { basic->reset(); },
               },
               synth_);
}

// position_ and next_event_ stay as they are, so playback can go on from the same frame.
void AudioEngine::pause() {
    playing_ = false;
    std::visit(base::overloaded{
                   [](soundfont_synth::SoundFontSynth& soundfont) { soundfont.release_all(); },
                   [](std::unique_ptr<synth::BasicSynth>& basic) { basic->release_all(); },
               },
               synth_);
}

void AudioEngine::dispatch(const plan::CompiledEvent& event) {
    std::uint64_t key = event.part.value;
    std::visit(base::overloaded{
                   [&](soundfont_synth::SoundFontSynth& soundfont) {
                       soundfont_synth::SoundFontPart* part = soundfont.part(key);
                       // A part unknown to the SoundFont synth loses its events silently; the
                       // basic synth is handed the key directly.
                       if (part == nullptr) {
                           return;
                       }
                       std::visit(base::overloaded{
                                      [&](const plan::NoteOn& on) { soundfont.note_on(*part, on.key, on.velocity); },
                                      [&](const plan::NoteOff& off) { soundfont.note_off(*part, off.key); },
                                  },
                                  event.kind);
                   },
                   [&](std::unique_ptr<synth::BasicSynth>& basic) {
                       std::visit(base::overloaded{
                                      [&](const plan::NoteOn& on) { basic->note_on(key, on.key, on.velocity); },
                                      [&](const plan::NoteOff& off) { basic->note_off(key, off.key); },
                                  },
                                  event.kind);
                   },
               },
               synth_);
}

// Needs frames to be at most kScratchFrames, as the spans are laid over the scratch buffers
// without a check.
void AudioEngine::render_chunk(std::size_t frames) {
    std::span<float> left(scratch_left_.data(), frames);
    std::span<float> right(scratch_right_.data(), frames);
    std::visit(base::overloaded{
                   [&](soundfont_synth::SoundFontSynth& soundfont) {
                       // The gains are refilled for every chunk, so a mixer change is heard from
                       // the next chunk on.
                       mixer_.fill_stereo_gains(soundfont.gains());
                       soundfont.render_with_gains(left, right, master_gain_);
                   },
                   [&](std::unique_ptr<synth::BasicSynth>& basic) { basic->render_stereo_block(left, right, mixer_); },
               },
               synth_);
}

void AudioEngine::render_interleaved_f32(std::span<float> buffer) {
    // Clearing first gives silence while paused, in channels beyond the second and in samples left
    // over after the last whole frame.
    std::ranges::fill(buffer, 0.0f);
    // The peaks cover one call only, so a paused call reports 0.
    peak_left_ = 0.0f;
    peak_right_ = 0.0f;
    if (!playing_ || channels_ > buffer.size()) {
        return;
    }
    std::size_t frames = buffer.size() / channels_;
    std::uint64_t length = plan_.end_frame;
    for (std::size_t done = 0; done < frames;) {
        // The wrap comes before the dispatch so that events at frame 0 sound in the same pass. A
        // plan of length 0 never wraps, as it would otherwise reset the synth before every chunk.
        if (looping_ && length != 0 && position_ >= length) {
            position_ = 0;
            next_event_ = 0;
            reset_synth();
        }
        // Events sharing a frame all go out before any audio of that frame is rendered, in plan
        // order.
        while (next_event_ < plan_.events.size() && plan_.events[next_event_].frame == position_) {
            dispatch(plan_.events[next_event_]);
            ++next_event_;
        }
        std::uint64_t chunk = std::min<std::uint64_t>(frames - done, kScratchFrames);
        if (next_event_ < plan_.events.size()) {
            // The chunk stops just before the next event. At position 100 with an event at 130 and
            // a loop end at 120, the chunk is cut to 30 here and to 20 below, given enough room in
            // the buffer and the scratch.
            std::uint64_t next = plan_.events[next_event_].frame;
            chunk = std::min(chunk, next > position_ ? next - position_ : 0);
        }
        // At least one frame per pass, or the loop would not end.
        chunk = std::max<std::uint64_t>(chunk, 1);
        // The remaining length is at least 1 here, so the cut cannot bring the chunk back to 0.
        // Without looping, rendering simply runs on past the end of the plan.
        if (looping_ && position_ < length) {
            chunk = std::min(chunk, length - position_);
        }
        auto m = static_cast<std::size_t>(chunk);
        render_chunk(m);
        for (std::size_t i = 0; i < m; ++i) {
            float* frame = buffer.data() + (done + i) * channels_;
            frame[0] = scratch_left_[i];
            if (channels_ != 1) {
                frame[1] = scratch_right_[i];
            }
            peak_left_ = peak(peak_left_, scratch_left_[i]);
            peak_right_ = peak(peak_right_, scratch_right_[i]);
        }
        // Saturates, so an extreme seek target cannot wrap the position around to the start.
        position_ = saturating_add(position_, chunk);
        done += m;
    }
}

// Derives the tick and beat from the frame by the tempo segment in force; without segments both
// stay 0.
EnginePosition AudioEngine::position() const {
    const auto& segments = plan_.tempo.segments();
    EnginePosition result{position_, 0, 0.0};
    if (segments.empty()) {
        return result;
    }
    auto after = std::ranges::upper_bound(segments, position_, {}, &time::TempoMapSegment::start_frame);
    const time::TempoMapSegment& segment = after == segments.begin() ? segments.front() : *std::prev(after);
    std::uint64_t df = position_ > segment.start_frame ? position_ - segment.start_frame : 0;
    std::uint32_t per_quarter = std::max<std::uint32_t>(plan_.tempo.ticks_per_quarter(), 1);
    // Gives the last tick whose start, rounded down to a whole frame, has been reached. At 44100
    // Hz, 120 BPM and 480 ticks per quarter, tick 1 starts at 45.94, so at frame 45: 46 * 57600 -
    // 1 = 2649599, divided by 2646000, is 1. Plain division of 45 * 57600 would still say 0.
    u128 numerator = (u128{df} + 1) * std::max<std::uint16_t>(segment.beats_per_minute, 1) * per_quarter - 1;
    u128 denominator = u128{std::max<std::uint32_t>(plan_.tempo.sample_rate(), 1)} * 60;
    auto ticks = static_cast<std::uint64_t>(numerator / denominator);
    result.tick = saturating_add(segment.start_tick, ticks);
    // Taken from the whole tick, so the beat moves in steps of one tick.
    result.beat = static_cast<double>(result.tick) / static_cast<double>(per_quarter);
    return result;
}

}  // namespace quova_audio::engine
