/*
 * Plays sound on an output stream from one of two callbacks, one rendering a live engine and one
 * mixing prerendered stems, and gives the UI thread control over them. Commands pass through a
 * queue that the callback empties at the start of each block, while play state, gain, peaks and
 * position pass through atomics in a shared CallbackControl. Stopping is a handshake: the UI
 * thread requests a park and the callback confirms it after a block of silence. The device is
 * resolved before anything is built, because the engine or stems are made for its rate and channel
 * count; the stream is then started by play() or start_stream_paused().
 */
#include "quova/audio/backend.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/overloaded.h"
#include "quova/audio/backend_assembly.h"
#include "quova/audio/mixdown.h"
#include "quova/audio/mixer.h"

namespace quova_audio::backend {

namespace {

using command::EngineCommand;

constexpr std::uint8_t state_value(ParkState state) {
    return static_cast<std::uint8_t>(state);
}

// Moves the park state only if it still holds `from`, and returns false otherwise. A transition
// therefore cannot overwrite a state that the other thread has set in the meantime.
bool swap_state(std::atomic<std::uint8_t>& word, ParkState from, ParkState to) {
    std::uint8_t expected = state_value(from);
    return word.compare_exchange_strong(expected, state_value(to));
}

float larger_magnitude(float current, float sample) {
    float magnitude = std::fabs(sample);
    return magnitude > current ? magnitude : current;  // a NaN never wins
}

// Renders the engine block by block. It owns the engine, so once the stream runs other threads
// reach it only through the command queue and the atomics of the control.
struct PlainCallback {
    std::shared_ptr<CallbackControl> control;
    base::SpscConsumer<EngineCommand> commands;
    engine::AudioEngine engine;
    std::size_t channels;

    void operator()(std::span<float> buffer) {
        CallbackControl& c = *control;
        auto [started, start] = start_stamp(c);
        // Commands are applied before anything is rendered, so a seek queued ahead of this
        // callback already holds for the whole block.
        while (auto command = commands.try_pop()) {
            engine.apply_command(*command);
        }
        // The park state is read once and used for the whole block. A request that arrives during
        // rendering is thus confirmed by the next callback, after a block that was really silent.
        std::uint8_t state = c.park_state.load(std::memory_order_acquire);
        // The exchange consumes the request, so one pause() on the UI thread leads to one
        // engine.pause() here.
        if (c.flush.exchange(false)) {
            engine.pause();
        }
        engine.set_playing(state == state_value(ParkState::Running) && c.playing.load(std::memory_order_acquire));
        engine.set_master_gain(c.master_gain.load());
        float left = 0.0f;
        float right = 0.0f;
        if (engine.playing()) {
            engine.render_interleaved_f32(buffer);
            left = engine.peak_left();
            right = engine.peak_right();
        } else {
            // The device plays whatever the buffer holds, so an idle block has to be overwritten
            // with zeros.
            std::ranges::fill(buffer, 0.0f);
        }
        c.master_peak_left.store(left);
        c.master_peak_right.store(right);
        engine::EnginePosition position = engine.position();
        c.publish_position(position.frame, position.tick, position.beat);
        // Confirmed last, when the silence is written and the peaks are already at zero.
        if (state == state_value(ParkState::ParkRequested)) {
            finish_callback_park(c.park_state);
        }
        c.telemetry.finish(started, start, buffer.size() / channels, std::uint64_t{0}, std::nullopt);
    }
};

// Plays finished stems, keeping the cursor in frames, and detects the end of playback by itself.
// Cursor, mix and peaks belong to the callback alone.
struct PrerenderedCallback {
    std::shared_ptr<CallbackControl> control;
    base::SpscConsumer<EngineCommand> commands;
    std::vector<shared_pcm::SharedPcm> stems;
    StemMixState mix;
    std::vector<std::pair<float, float>> peaks;
    tempo::BeatClock beat_clock;
    std::size_t channels;
    std::uint64_t cursor = 0;
    std::uint64_t length = 0;
    std::uint32_t sample_rate = 1;

    void operator()(std::span<float> buffer) {
        CallbackControl& c = *control;
        auto [started, start] = start_stamp(c);
        while (auto command = commands.try_pop()) {
            apply_stem_command(cursor, length, mix, *command);
        }
        // Stems have no sounding voices to cut, so the request is only cleared; the cleared
        // `playing` flag is what silences the block.
        c.flush.store(false);
        std::uint8_t state = c.park_state.load(std::memory_order_acquire);
        bool mixed = false;
        if (state == state_value(ParkState::Running) && c.playing.load(std::memory_order_acquire)) {
            cursor = mix_stems_block(buffer, stems, channels, cursor, length, mix, c.master_gain.load(), peaks);
            mixed = true;
        } else {
            std::ranges::fill(buffer, 0.0f);
            // Without this the meters would keep the values of the last block that sounded.
            std::ranges::fill(peaks, std::pair{0.0f, 0.0f});
        }
        float master_left = 0.0f;
        float master_right = 0.0f;
        // The master peak is the largest stem peak, not the level of the sum, and is taken before
        // master gain and clipping: two stems peaking at 0.5 give 0.5 even where they add up to
        // 1.0.
        for (std::size_t i = 0; i < peaks.size() && i < c.part_count; ++i) {
            c.part_peaks[i].left.store(peaks[i].first);
            c.part_peaks[i].right.store(peaks[i].second);
            master_left = peaks[i].first > master_left ? peaks[i].first : master_left;
            master_right = peaks[i].second > master_right ? peaks[i].second : master_right;
        }
        c.master_peak_left.store(master_left);
        c.master_peak_right.store(master_right);
        double beat = beat_clock.beats_at(static_cast<double>(cursor) / static_cast<double>(sample_rate));
        c.publish_position(cursor, ticks_from_beat(beat), beat);
        // The end is checked only after a mixed block, so the last samples are in the buffer
        // before parking starts. With length 1000, cursor 900 and 256 frames the cursor comes back
        // as 1000 and a park is requested; the next callback writes silence and confirms it. An
        // empty set of stems ends after its first block.
        if (mixed && (length == 0 || (!mix.looping && cursor >= length))) {
            // The swap fails when stop() has already requested the park, and then the flags stay
            // clear, so a stop by the user is not reported as a natural end.
            if (request_callback_park(c.park_state)) {
                c.playing.store(false);
                c.completed.store(true);
                c.natural_end.store(true);
            }
        } else if (state == state_value(ParkState::ParkRequested)) {
            finish_callback_park(c.park_state);
        }
        c.telemetry.finish(started, start, buffer.size() / channels, std::uint64_t{0}, std::nullopt);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Shared state

CallbackControl::CallbackControl(std::size_t parts, std::size_t return_slots, std::uint32_t sample_rate,
                                 std::uint16_t channels, float gain)
    : part_peaks(std::make_unique<PeakPair[]>(parts)),
      part_count(parts),
      telemetry(sample_rate, channels, true),
      return_peaks(return_peak_slots(return_slots)),
      return_slot_count(return_slots),
      master_gain(gain) {}

// Stores the beat as whole millionths, so that it fits an integer atomic: beat 1.5 becomes
// 1500000. The three values are stored separately, so a reader can catch frames of one block with
// the beat of another.
void CallbackControl::publish_position(std::uint64_t frames, std::uint64_t ticks, double beat) {
    position_frames.store(frames);
    position_ticks.store(ticks);
    double micros = beat * 1'000'000.0;
    std::uint64_t value = 0;
    // The comparison is false for NaN as well as for negative beats; these and infinity are
    // published as 0.
    if (beat > 0.0 && std::isfinite(beat)) {
        // The constant is 2 to the power 64. Converting a double of that size or more to a 64-bit
        // integer is undefined, so the value saturates instead.
        value = micros >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                 : static_cast<std::uint64_t>(micros);
    }
    beat_micros.store(value);
}

// Accepts a park from normal running or from a pending end drain, which it replaces. Returns false
// when a park is already requested or done, so only one caller gets true for each park.
bool request_callback_park(std::atomic<std::uint8_t>& park_state) {
    return swap_state(park_state, ParkState::Running, ParkState::ParkRequested) ||
           swap_state(park_state, ParkState::EndDrainRequested, ParkState::ParkRequested);
}

bool finish_callback_park(std::atomic<std::uint8_t>& park_state) {
    return swap_state(park_state, ParkState::ParkRequested, ParkState::Parked);
}

bool request_callback_end_drain(std::atomic<std::uint8_t>& park_state) {
    return swap_state(park_state, ParkState::Running, ParkState::EndDrainRequested);
}

// While `drained` is false the state is left alone, so the callback can call this every block
// until its tail has run out. A park requested meanwhile makes the swap fail and is completed by
// finish_callback_park instead.
bool finish_callback_end_drain(std::atomic<std::uint8_t>& park_state, bool drained) {
    return drained && swap_state(park_state, ParkState::EndDrainRequested, ParkState::Parked);
}

std::unique_ptr<RackReturnPeakSlot[]> return_peak_slots(std::size_t count) {
    return std::make_unique<RackReturnPeakSlot[]>(count);
}

// Assigns the slots to the given returns in order and zeroes their peaks. Sources beyond the
// allocated slots are dropped, since the array is not resized here.
void refresh_return_peak_registry(CallbackControl& control, std::span<const ReturnPeakSource> returns) {
    // The count goes to zero before the ids change and is set again at the end, so a reader that
    // loads it in between finds no slots rather than half-written ones.
    control.return_count.store(0);
    std::size_t written = 0;
    for (const ReturnPeakSource& source : returns) {
        if (written >= control.return_slot_count) {
            break;
        }
        RackReturnPeakSlot& slot = control.return_peaks[written++];
        slot.rack = source.rack;
        slot.return_id = source.return_id;
        slot.left.store(0.0f);
        slot.right.store(0.0f);
    }
    control.return_count.store(written);
}

// Expects the sources in the order in which they were registered. A slot whose rack and return ids
// do not match the source at its index gets zero, so a return never shows the level of another
// one.
void publish_return_peaks(CallbackControl& control, std::span<const ReturnPeakSource> returns) {
    std::size_t registered = std::min(control.return_count.load(std::memory_order_acquire), control.return_slot_count);
    for (std::size_t i = 0; i < returns.size() && i < registered; ++i) {
        RackReturnPeakSlot& slot = control.return_peaks[i];
        bool same = slot.rack == returns[i].rack && slot.return_id == returns[i].return_id;
        slot.left.store(same ? returns[i].left : 0.0f);
        slot.right.store(same ? returns[i].right : 0.0f);
    }
}

void clear_return_peaks(CallbackControl& control) {
    std::size_t registered = std::min(control.return_count.load(std::memory_order_acquire), control.return_slot_count);
    for (std::size_t i = 0; i < registered; ++i) {
        control.return_peaks[i].left.store(0.0f);
        control.return_peaks[i].right.store(0.0f);
    }
}

// Scans whole frames only. For two channels, 0.2, -0.5, -0.3, 0.1 gives left 0.3 and right 0.5.
std::pair<float, float> master_peak_from_interleaved(std::span<const float> samples, std::size_t channels) {
    if (channels == 0) {
        return {0.0f, 0.0f};
    }
    std::size_t frames = samples.size() / channels;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t f = 0; f < frames; ++f) {
        left = larger_magnitude(left, samples[f * channels]);
        // A mono buffer has no second sample in its frame, so its one channel is measured for both
        // sides.
        right = larger_magnitude(right, samples[f * channels + (channels >= 2 ? 1 : 0)]);
    }
    return {left, right};
}

// ---------------------------------------------------------------------------------------------------------------
// Prerendered stems

StemMixState::StemMixState(std::size_t stems) : gains(stems, 1.0f), pans(stems, 0.0f), mutes(stems), solos(stems) {}

// Runs on the callback, between blocks, so a change holds from the first frame of the next mix.
// Part indices without a stem are ignored, and so are command kinds that have no meaning for
// stems.
void apply_stem_command(std::uint64_t& cursor, std::uint64_t length, StemMixState& mix, const EngineCommand& command) {
    command.visit(base::overloaded{
        [&](const command::Seek& c) { cursor = std::min(c.frame, length); },
        [&](const command::SetLoop& c) { mix.looping = c.enabled; },
        // A NaN is neither below nor above the range: it is refused, and the stem keeps the value it had
        // rather than turning its samples into NaN.
        [&](const command::SetPartGain& c) {
            if (c.part < mix.gains.size() && !std::isnan(c.gain)) {
                mix.gains[c.part] = std::clamp(c.gain, 0.0f, 2.0f);
            }
        },
        [&](const command::SetPartPan& c) {
            if (c.part < mix.pans.size() && !std::isnan(c.pan)) {
                mix.pans[c.part] = std::clamp(c.pan, -1.0f, 1.0f);
            }
        },
        [&](const command::SetPartMute& c) {
            if (c.part < mix.mutes.size()) {
                mix.mutes[c.part] = c.muted;
            }
        },
        [&](const command::SetPartSolo& c) {
            if (c.part < mix.solos.size()) {
                mix.solos[c.part] = c.soloed;
            }
        },
        [](const auto&) {},
    });
}

// Mixes one block and returns the cursor for the next. Peaks are measured per stem after gain and
// pan but before the master gain. Example with length 1000, cursor 900 and 256 frames: looping
// plays 900 to 999, then 0 to 155, and returns 156; without looping the last 156 frames are silent
// and 1000 is returned.
std::uint64_t mix_stems_block(std::span<float> output, std::span<const shared_pcm::SharedPcm> stems,
                              std::size_t channels, std::uint64_t cursor, std::uint64_t length, const StemMixState& mix,
                              float master_gain, std::span<std::pair<float, float>> peaks) {
    std::ranges::fill(peaks, std::pair{0.0f, 0.0f});
    channels = std::max<std::size_t>(channels, 1);
    std::size_t frames = output.size() / channels;
    // Worked out once per block, because a single solo silences all stems that are not soloed.
    bool any_solo = std::ranges::find(mix.solos, true) != mix.solos.end();
    if (channels <= output.size()) {
        bool silent = length == 0 || stems.empty();
        for (std::size_t f = 0; f < frames; ++f) {
            float left_sum = 0.0f;
            float right_sum = 0.0f;
            std::uint64_t source = cursor + f;
            bool inside = true;
            if (silent) {
                inside = false;
            } else if (mix.looping) {
                // Wrapping each frame by itself lets a loop shorter than the block repeat several
                // times within it.
                source %= length;
            } else if (source >= length) {
                inside = false;
            }
            for (std::size_t i = 0; inside && i < stems.size(); ++i) {
                std::span<const float> samples = stems[i].samples();
                // `length` is that of the longest stem, so shorter ones run out earlier and stay
                // silent until the loop comes round.
                if (source >= stems[i].frames(channels)) {
                    continue;
                }
                bool muted = i < mix.mutes.size() && mix.mutes[i];
                bool soloed = i < mix.solos.size() && mix.solos[i];
                // Mute wins over solo: a stem with both set stays silent. A skipped stem also
                // leaves its peak at zero.
                if (muted || (any_solo && !soloed)) {
                    continue;
                }
                float gain = i < mix.gains.size() ? mix.gains[i] : 1.0f;
                float pan = i < mix.pans.size() ? std::clamp(mix.pans[i], -1.0f, 1.0f) : 0.0f;
                std::size_t at = static_cast<std::size_t>(source) * channels;
                float left_sample = samples[at];
                float right_sample = channels == 1 ? left_sample : samples[at + 1];
                auto [left_factor, right_factor] = mixer::balance(pan);
                float v_left = left_sample * gain * left_factor;
                float v_right = right_sample * gain * right_factor;
                if (i < peaks.size()) {
                    peaks[i] = {larger_magnitude(peaks[i].first, v_left), larger_magnitude(peaks[i].second, v_right)};
                }
                left_sum += v_left;
                right_sum += v_right;
            }
            float* frame = output.data() + f * channels;
            // Clipping comes after the stems are summed and the master gain is applied, since that
            // product is what can exceed full scale.
            frame[0] = mixdown::soft_clip(master_gain * left_sum);
            // Channels past the second repeat the right side, because the mix itself is only
            // stereo.
            for (std::size_t ch = 1; ch < channels; ++ch) {
                frame[ch] = mixdown::soft_clip(master_gain * right_sum);
            }
        }
    }
    if (length == 0) {
        return 0;
    }
    // Saturates at the largest value, as a wrapped sum would send the cursor back to the start.
    std::uint64_t end = frames > std::numeric_limits<std::uint64_t>::max() - cursor
                            ? std::numeric_limits<std::uint64_t>::max()
                            : cursor + frames;
    if (mix.looping) {
        return end >= length ? end % length : end;
    }
    return std::min(end, length);
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError> AudioOutputBackend::try_new_selected(
    const OutputSelection& selection, const EngineBuilder& build) {
    // On failure TRY returns the error at once, before the engine is built.
    ResolvedOutput resolved = TRY(resolve_output_for_open(selection));
    std::uint32_t rate = resolved.config.sample_rate;
    std::uint16_t channels = width_of(resolved.config);
    auto engine = std::make_shared<engine::AudioEngine>(build(rate, channels));
    // The control starts with the engine's own gain, because the callback sets the engine's gain
    // from the control in every block. It has no part slots, so part_peaks() is empty for an
    // engine backend.
    auto control = std::make_shared<CallbackControl>(0, 0, rate, channels, engine->master_gain());
    // Must be read before the engine is moved into the callback below.
    control->duration_frames.store(engine->plan().end_frame);
    return BackendAssembly::open(selection, resolved, control, nullptr,
                                 [&](base::SpscConsumer<EngineCommand> consumer) -> platform_audio::DataCallback {
                                     auto callback = std::make_shared<PlainCallback>(
                                         PlainCallback{control, std::move(consumer), std::move(*engine), channels});
                                     // The callback is held by shared pointer, so a copy of this
                                     // function would still drive the same engine and queue.
                                     return [callback](std::span<float> buffer) { (*callback)(buffer); };
                                 });
}

base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
AudioOutputBackend::try_new_prerendered_shared_stems_selected(const OutputSelection& selection,
                                                              tempo::BeatClock beat_clock, const StemsBuilder& build) {
    ResolvedOutput resolved = TRY(resolve_output_for_open(selection));
    std::uint32_t rate = resolved.config.sample_rate;
    std::uint16_t channels = width_of(resolved.config);
    std::vector<shared_pcm::SharedPcm> stems = build(rate, channels);
    // The longest stem sets the duration: stems of 48000 and 96000 frames give 96000.
    std::uint64_t length = 0;
    for (const auto& stem : stems) {
        length = std::max<std::uint64_t>(length, stem.frames(channels));
    }
    auto control = std::make_shared<CallbackControl>(stems.size(), 0, rate, channels, kStemMasterGain);
    control->duration_frames.store(length);
    return BackendAssembly::open(selection, resolved, control, &beat_clock,
                                 [&](base::SpscConsumer<EngineCommand> consumer) -> platform_audio::DataCallback {
                                     // Taken before the stems are moved. The initialisers below
                                     // are evaluated in order, so stems.size() read after the move
                                     // would no longer give the number of stems.
                                     std::size_t count = stems.size();
                                     // The last field keeps the rate at 1 or more, because the
                                     // callback divides the cursor by it to find the beat.
                                     auto callback = std::make_shared<PrerenderedCallback>(PrerenderedCallback{
                                         control, std::move(consumer), std::move(stems), StemMixState(count),
                                         std::vector<std::pair<float, float>>(count, {0.0f, 0.0f}), beat_clock,
                                         channels, 0, length, std::max<std::uint32_t>(rate, 1)});
                                     return [callback](std::span<float> buffer) { (*callback)(buffer); };
                                 });
}

// Wraps each rendered buffer as shared PCM and otherwise works as the shared-stem form does.
base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError>
AudioOutputBackend::try_new_prerendered_stems_selected(const OutputSelection& selection, tempo::BeatClock beat_clock,
                                                       const PcmStemsBuilder& build) {
    return try_new_prerendered_shared_stems_selected(
        selection, std::move(beat_clock), [&](std::uint32_t rate, std::uint16_t channels) {
            std::vector<shared_pcm::SharedPcm> stems;
            for (std::vector<float>& pcm : build(rate, channels)) {
                stems.push_back(shared_pcm::SharedPcm::from(std::move(pcm)));
            }
            return stems;
        });
}

// Treats the whole mix as a single stem, so part 0 addresses it in gain, pan, mute and solo
// commands.
base::Result<std::unique_ptr<AudioOutputBackend>, AudioBackendError> AudioOutputBackend::try_new_prerendered_selected(
    const OutputSelection& selection, tempo::BeatClock beat_clock, const PcmBuilder& build) {
    return try_new_prerendered_shared_stems_selected(
        selection, std::move(beat_clock), [&](std::uint32_t rate, std::uint16_t channels) {
            std::vector<shared_pcm::SharedPcm> stems;
            stems.push_back(shared_pcm::SharedPcm::from(build(rate, channels)));
            return stems;
        });
}

AudioOutputBackend::~AudioOutputBackend() {
    // Resetting here makes the order independent of how the members are declared.
    stream_.reset();  // the callback stops before the shared state goes
}

// ---------------------------------------------------------------------------------------------------------------
// Operations on the UI thread

base::Result<void, AudioBackendError> AudioOutputBackend::play() {
    CallbackControl& c = *control_;
    bool was_completed = c.completed.exchange(false);
    if (was_completed) {
        (void)send_command(command::Seek{.frame = 0});
        // Shows the start at once instead of leaving the end position visible until the next
        // callback.
        c.publish_position(0, 0, 0.0);
    }
    c.natural_end.store(false);
    // Set before the park state, so a callback that sees Running also sees `playing` as true.
    c.playing.store(true);
    c.park_state.store(state_value(ParkState::Running));
    auto started = stream_->play();
    if (!started) {
        // Undoes the start. `completed` gets its old value back, so that a later attempt after a
        // finished run rewinds again.
        c.playing.store(false);
        request_callback_park(c.park_state);
        c.completed.store(was_completed);
        return base::fail(AudioBackendError::backend(started.error()));
    }
    return {};
}

// Silences playback but leaves the park state at Running, so no handshake takes place. The flush
// request makes an engine callback pause its engine in the next block.
void AudioOutputBackend::pause() {
    CallbackControl& c = *control_;
    c.natural_end.store(false);
    c.completed.store(false);
    c.playing.store(false);
    c.flush.store(true);
}

// Unlike pause(), asks the callback to park. It does not wait: the state becomes Parked in a later
// callback.
void AudioOutputBackend::stop() {
    CallbackControl& c = *control_;
    c.natural_end.store(false);
    c.completed.store(false);
    c.playing.store(false);
    request_callback_park(c.park_state);
}

// False means that the seek found no room in the queue; the stop has taken effect all the same.
bool AudioOutputBackend::rewind() {
    stop();
    bool queued = send_command(command::Seek{.frame = 0});
    control_->publish_position(0, 0, 0.0);
    return queued;
}

base::Result<void, AudioBackendError> AudioOutputBackend::start_stream_paused() {
    // Comes before the stream starts, so that its first callback finds `playing` false and writes
    // silence.
    stop();
    auto started = stream_->play();
    if (!started) {
        return base::fail(AudioBackendError::backend(started.error()));
    }
    return {};
}

// Returns false when the queue is full. True means queued, not yet applied.
bool AudioOutputBackend::send_command(const EngineCommand& command) {
    // A seek chooses a new position, so a finished run no longer counts as completed; otherwise
    // the next play() would jump to frame 0 and discard it.
    if (command.kind() == command::EngineCommandKind::Seek) {
        control_->natural_end.store(false);
        control_->completed.store(false);
    }
    // The queue allows one producer at a time, so the lock puts calling threads in turn. The
    // callback only pops and never waits for it.
    std::lock_guard lock(commands_lock_);
    return commands_->try_push(command);
}

// With prerendered stems this is queued but has no effect, as apply_stem_command ignores it.
bool AudioOutputBackend::set_metronome_enabled(bool enabled) {
    return send_command(command::SetMetronomeEnabled{.enabled = enabled});
}

bool AudioOutputBackend::set_metronome_level(float level) {
    return send_command(command::SetMetronomeLevel{.level = level});
}

// Converts through the tempo segment that holds the beat. For a segment starting at beat 8 and 4
// seconds with 2.5 beats per second, beat 13 is 4 + 5 / 2.5 = 6 seconds, or frame 288000 at 48000
// Hz. The result says whether there is a beat clock, not whether the seek was queued.
bool AudioOutputBackend::seek_beats(double beat) {
    if (!beat_clock_) {
        return false;
    }
    // NaN and negative beats both mean the start.
    double b = std::isnan(beat) ? 0.0 : std::max(beat, 0.0);
    const tempo::Segment& segment = beat_clock_->segment_at_beat(b);
    double seconds = segment.start_seconds + (b - segment.start_beat) / segment.beats_per_second;
    (void)send_command(command::Seek{.frame = tempo::frames_from_float(seconds * sample_rate_)});
    return true;
}

// The reverse of seek_beats: with the same segment, 288000 frames at 48000 Hz are 6 seconds, and 8
// + 2 * 2.5 gives beat 13.
std::optional<double> AudioOutputBackend::duration_beats() const {
    if (!beat_clock_) {
        return std::nullopt;
    }
    double seconds = std::max(static_cast<double>(control_->duration_frames.load(std::memory_order_acquire)) /
                                  static_cast<double>(std::max<std::uint32_t>(sample_rate_, 1)),
                              0.0);
    const tempo::Segment& segment = beat_clock_->segment_at_seconds(seconds);
    return segment.start_beat + (seconds - segment.start_seconds) * segment.beats_per_second;
}

std::uint64_t AudioOutputBackend::duration_samples() const {
    return control_->duration_frames.load(std::memory_order_acquire);
}

// Three separate loads, so the values can come from neighbouring blocks. The beat is exact to a
// millionth.
BackendPosition AudioOutputBackend::position() const {
    const CallbackControl& c = *control_;
    return {c.position_frames.load(std::memory_order_acquire), c.position_ticks.load(std::memory_order_acquire),
            static_cast<double>(c.beat_micros.load(std::memory_order_acquire)) / 1'000'000.0};
}

// Takes effect from the next block, since the callback reads the gain once per block.
void AudioOutputBackend::set_master_gain(float gain) {
    control_->master_gain.store(gain);
}

std::pair<float, float> AudioOutputBackend::master_peak() const {
    return {control_->master_peak_left.load(), control_->master_peak_right.load()};
}

std::vector<std::pair<float, float>> AudioOutputBackend::part_peaks() const {
    std::vector<std::pair<float, float>> peaks;
    peaks.reserve(control_->part_count);
    for (std::size_t i = 0; i < control_->part_count; ++i) {
        peaks.emplace_back(control_->part_peaks[i].left.load(), control_->part_peaks[i].right.load());
    }
    return peaks;
}

// Reads only as many slots as are registered, so while the registry is being rebuilt the list can
// be empty.
std::vector<RackReturnPeak> AudioOutputBackend::rack_return_peaks() const {
    std::vector<RackReturnPeak> peaks;
    std::size_t count = std::min(control_->return_count.load(std::memory_order_acquire), control_->return_slot_count);
    for (std::size_t i = 0; i < count; ++i) {
        const RackReturnPeakSlot& slot = control_->return_peaks[i];
        peaks.push_back({slot.rack, slot.return_id, slot.left.load(), slot.right.load()});
    }
    return peaks;
}

bool AudioOutputBackend::playback_completed() const {
    return control_->completed.load(std::memory_order_acquire);
}

// Reports each natural end once, as reading clears it; playback_completed() stays true until a
// play, pause, stop or seek.
bool AudioOutputBackend::take_natural_end() {
    return control_->natural_end.exchange(false);
}

std::optional<StreamFailure> AudioOutputBackend::stream_failure() const {
    return control_->telemetry.failure();
}

// None when telemetry is off, which keeps that case apart from a count of zero.
std::optional<std::pair<std::uint64_t, std::uint64_t>> AudioOutputBackend::callback_heartbeat() const {
    if (!control_->telemetry.enabled()) {
        return std::nullopt;
    }
    return std::pair{control_->telemetry.backend_id(), control_->telemetry.callbacks()};
}

backend_telemetry::AudioTelemetrySnapshot AudioOutputBackend::telemetry_snapshot() const {
    return control_->telemetry.snapshot();
}

std::optional<std::uint32_t> AudioOutputBackend::output_block_frames() const {
    auto frames = stream_->buffer_frames();
    // A stream that reports zero frames does not know its block size, so callers get none rather
    // than a number they might divide by.
    if (!frames || *frames == 0) {
        return std::nullopt;
    }
    return frames;
}

}  // namespace quova_audio::backend
