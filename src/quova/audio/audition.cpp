/*
 * Opens a plug-in editor in a worker process and plays what it renders, on the output device or,
 * if that cannot start, on a silent clock. Opening settles the rate, starts the device with an
 * empty slot to learn its block size, starts the worker with that size as its lap, and installs
 * the voice in the slot. The callback and the control side meet in that slot, which yields silence
 * until the voice arrives. Closing drops the output first, then closes the slot and takes the
 * worker's session back out.
 */
#include "quova/audio/audition.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "base/invariant.h"

#include "quova/audio/combined_editor_host.h"
#include "quova/audio/effect_worker.h"
#include "quova/audio/render_stream.h"
#include "quova/audio/worker_voice_control.h"
#include "quova/audio/worker_voice_open.h"

namespace quova_audio::audition {

namespace {

namespace rt = kavlo::realtime;
namespace wr = kavlo_isolation::worker_realtime;
namespace wer = kavlo_isolation::workereditorrealtime;

// Used when neither the caller nor the selected output gives a rate, or when the rate is 0.
constexpr std::uint32_t kFallbackRate = 48'000;

/// Half the duration of `frames` at `rate`: the longest a callback or a read waits for the worker.
std::chrono::nanoseconds half_duration(std::size_t frames, std::uint32_t rate) {
    // A rate of 0 is treated as 1 to avoid dividing by zero. For 480 frames at 48,000 Hz this is
    // 480 / 96,000 s, or 5 ms of a 10 ms block.
    const double seconds = static_cast<double>(frames) / (2.0 * static_cast<double>(std::max<std::uint32_t>(rate, 1)));
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

/// The device callback of an audition: silence, then whatever the voice in the slot renders.
platform_audio::DataCallback audition_callback(std::shared_ptr<AuditionSlot> slot,
                                               std::shared_ptr<std::atomic<std::size_t>> block_frames,
                                               std::size_t channels, std::uint32_t sample_rate) {
    // The callback holds its own references to the slot and the counter, so both live as long as
    // the stream or clock that owns it.
    return [slot = std::move(slot), block_frames = std::move(block_frames), channels,
            sample_rate](std::span<float> interleaved) {
        // Silence goes in first because render may write nothing, or only some of the frames and
        // channels; whatever it leaves alone must not hold old samples.
        std::ranges::fill(interleaved, 0.0f);
        (void)slot->try_with_mut(
            [&](AuditionCallbackState& state) { state.render(interleaved, channels, sample_rate, *block_frames); });
    };
}

/// Stands in for the device of a silent audition: calls the audition callback once a block's duration into a
/// stereo buffer that nobody hears. Without it nothing would take the worker's laps, and the parameter changes
/// an editor sends through the realtime lanes would never reach the plug-in, nor so its saved state.
class SilentClock final : public platform_audio::OutputStream {
  public:
    // The period is one block's duration in whole nanoseconds: 512 frames at 48,000 Hz give
    // 10,666,666 ns. A rate of 0 counts as 1 here too.
    SilentClock(platform_audio::DataCallback callback, std::size_t block_frames, std::uint32_t sample_rate)
        : callback_(std::move(callback)),
          block_frames_(block_frames),
          period_(std::chrono::nanoseconds(
              static_cast<std::int64_t>(static_cast<double>(block_frames) * 1e9 /
                                        static_cast<double>(std::max<std::uint32_t>(sample_rate, 1))))) {}
    // The stop request also ends a wait in progress, and the join guarantees that the callback no
    // longer runs once the clock is gone. into_stopped relies on this before it closes the slot.
    ~SilentClock() override {
        if (ticking_.joinable()) {
            ticking_.request_stop();
            ticking_.join();
        }
    }
    // The thread captures this, so the clock must stay at one address.
    SilentClock(const SilentClock&) = delete;
    SilentClock& operator=(const SilentClock&) = delete;

    base::Result<void, platform_audio::AudioError> play() override {
        // A second call changes nothing. A thread that has ended by itself still counts as
        // joinable, so play does not restart a clock that stopped on an exception.
        if (!ticking_.joinable()) {
            ticking_ = std::jthread([this](const std::stop_token& stop) { tick(stop); });
        }
        return {};
    }
    [[nodiscard]] std::optional<std::uint32_t> buffer_frames() const override {
        // silent_output passes a 32-bit lap as the block size, so this narrowing loses nothing.
        return static_cast<std::uint32_t>(block_frames_);
    }

  private:
    void tick(const std::stop_token& stop) {
        // An exception that left the thread's function would end the whole program, so these two
        // are caught here.
        try {
            run(stop);
        } catch (const base::InvariantViolation&) {  // NOLINT(bugprone-empty-catch): stopping is the handling
            // The clock stops; the audition falls quiet as a silent one always was, and its worker still stops.
        } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): stopping is the handling
            // The same when memory runs out.
        }
    }

    void run(const std::stop_token& stop) {
        // Two samples per frame, which must agree with the channel count of 2 that silent_output
        // gives the callback.
        std::vector<float> buffer(block_frames_ * 2, 0.0f);
        // The mutex guards no data; the condition variable just needs one to wait on.
        std::mutex lock;
        std::condition_variable_any wake;
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            callback_(std::span<float>(buffer));
            // Paced against the clock, not the callback's own time, so that laps keep the worker's rate.
            next = std::max(next + period_, std::chrono::steady_clock::now() - period_);
            // The target normally moves on by one period, but never lies more than one period in
            // the past, so a long stall is not followed by a burst of laps. With a 10 ms period
            // and a target of 100 ms, a callback that ends at 103 gives 110, and one that ends at
            // 150 gives 140. The predicate is always false, so the wait ends at the target time or
            // on a stop request.
            std::unique_lock held(lock);
            (void)wake.wait_until(held, stop, next, [] { return false; });
        }
    }

    platform_audio::DataCallback callback_;
    std::size_t block_frames_;
    std::chrono::nanoseconds period_;
    std::jthread ticking_;
};

/// Makes the worker's session into the voice an audition callback plays, and installs it in the slot.
base::Result<void, std::string> install_voice(AuditionSlot& slot, wr::WorkerRealtimeSession audio,
                                              const rt::RealtimeHandle& handle,
                                              const wer::WorkerEditorRealtimeControl& control,
                                              std::uint32_t sample_rate, std::uint32_t lap) {
    // Latency, tail and output buses are read from the opened worker, so this can run only after
    // the open has succeeded.
    const kavlo_isolation::session::ProcessorFacts facts = control.facts();
    auto voice = worker_voice::WorkerVoice::from_realtime_session(
        std::make_unique<worker_voice::IsolatedWorkerSession>(std::move(audio), lap), handle,
        control.buses().audio_outputs, 0, facts.latency_samples, facts.tail_samples, sample_rate, lap);
    if (!voice) {
        return base::fail(std::move(voice.error()));
    }
    // The voice is built completely before the slot is claimed, which keeps the work done inside
    // the claim short while a callback may want the same state.
    const bool installed =
        slot.claim([&](AuditionCallbackState& callback) { callback.install(std::move(*voice), lap); });
    if (!installed) {
        return base::fail(std::string("the audition callback closed before its realtime session was installed"));
    }
    return {};
}

/// The silent audition's slot and clock; the clock starts once the voice is installed.
EditorRealtimeAudition::SilentOutput silent_output(std::uint32_t sample_rate, std::uint32_t lap) {
    auto slot = std::make_shared<AuditionSlot>(std::make_unique<AuditionCallbackState>());
    // The callback needs a counter to write to, but nobody reads this one: the block size of a
    // silent audition is already known as the lap.
    auto block_frames = std::make_shared<std::atomic<std::size_t>>(0);
    auto clock = std::make_unique<SilentClock>(audition_callback(slot, std::move(block_frames), 2, sample_rate), lap,
                                               sample_rate);
    return {std::move(clock), std::move(slot)};
}

/// Starts the worker; a failure is its text.
using Opener = std::function<base::Result<wer::Opened, std::string>(const wer::WorkerEditorRealtimeOptions&)>;

// Shared by both public open functions, which differ in the opener they pass. A failing output is
// not an error here: the audition goes on silently and the reason travels in the note. A missing
// worker program, a failed open or a failed install ends the attempt.
base::Result<OpenedAudition, std::string> open_audition(std::optional<std::vector<std::uint8_t>> state,
                                                        std::optional<std::uint32_t> requested_rate,
                                                        std::optional<std::size_t> requested_block,
                                                        const backend::OutputSelection& selection,
                                                        std::chrono::nanoseconds deadline, const Opener& open) {
    std::optional<std::uint32_t> rate = requested_rate;
    // The caller's rate wins over the device's. If the output cannot be resolved the rate stays
    // empty, and the fallback below applies.
    if (!rate) {
        if (auto resolved = backend::resolve_output_for_open(selection)) {
            rate = resolved->config.sample_rate;
        }
    }
    const std::uint32_t sample_rate = rate.value_or(0) == 0 ? kFallbackRate : *rate;

    std::optional<std::string> note;
    std::optional<PreparedAuditionOutput> output;
    std::size_t block = 0;
    // The output must come before the worker, because the block size measured from its callbacks
    // becomes the worker's lap.
    if (auto prepared = prepare_audition_output(sample_rate, selection)) {
        block = prepared->block_frames;
        output = std::move(*prepared);
    } else {
        note =
            fmt::format("the editor opened silent because its realtime output could not start ({})", prepared.error());
        // The requested block size counts only for a silent audition; a live one uses the size the
        // device really delivers. None and 0 both select the default.
        block = requested_block.value_or(0) != 0 ? *requested_block : kSilentBlockFrames;
    }
    // Checked before the cast below, which would otherwise cut off the upper bits.
    if (block > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail(std::string("the audition callback lap exceeds kavlo's block ceiling"));
    }
    const auto lap = static_cast<std::uint32_t>(block);
    auto exe = vst3_render::worker_exe();
    if (!exe) {
        return base::fail(exe.error().message());
    }
    wer::WorkerEditorRealtimeOptions options;
    // Half a lap is the wait limit given to the worker's options, the same rule render applies to
    // its own collecting.
    options.realtime = worker_voice::worker_voice_options(std::move(*exe), sample_rate, lap,
                                                          half_duration(lap, sample_rate), std::move(state));
    options.operation_deadline = deadline;
    editor_host::apply(options);
    auto opened = open(options);
    if (!opened) {
        return base::fail(std::move(opened.error()));
    }
    auto& [control, audio] = *opened;
    // Taken while control is still here, since control is moved into the result at the end.
    rt::RealtimeHandle handle = control.handle();
    if (!output) {
        EditorRealtimeAudition::SilentOutput silent = silent_output(sample_rate, lap);
        // The clock starts after this, so its first lap already finds a voice. On failure TRY
        // returns at once, and the unstarted clock is dropped.
        TRY(install_voice(*silent.slot, std::move(audio), handle, control, sample_rate, lap));
        if (auto started = silent.clock->play(); !started) {
            return base::fail(started.error().message());
        }
        return OpenedAudition{EditorRealtimeAudition(handle, std::move(silent)), std::move(control), std::move(note)};
    }
    // This device stream has been running since it was prepared and has played silence so far;
    // installing the voice is what makes it audible.
    TRY(install_voice(*output->slot, std::move(audio), handle, control, sample_rate, lap));
    EditorRealtimeAudition live(handle,
                                EditorRealtimeAudition::LiveOutput{std::move(output->stream), std::move(output->slot)});
    return OpenedAudition{std::move(live), std::move(control), std::move(note)};
}

}  // namespace

// Sizes the two scratch buffers to the lap up front, so that render never has to allocate in the
// callback. Their length is also the most frames render takes from the voice at a time.
void AuditionCallbackState::install(std::unique_ptr<worker_voice::WorkerVoice> worker, std::size_t block_frames) {
    left.resize(block_frames, 0.0f);
    right.resize(block_frames, 0.0f);
    voice = std::move(worker);
}

void AuditionCallbackState::render(std::span<float> buffer, std::size_t channels, std::uint32_t sample_rate,
                                   std::atomic<std::size_t>& block_frames) {
    // The buffer is interleaved, so 512 samples in 2 channels are 256 frames. Zero channels count
    // as no frames instead of dividing by zero.
    const std::size_t frames = channels == 0 ? 0 : buffer.size() / channels;
    if (frames == 0) {
        return;
    }
    // Only the first callback with frames stores its size, because the exchange succeeds only
    // while the counter is 0. It has to happen before the test for a voice:
    // prepare_audition_output waits for this number while the slot is still empty.
    std::size_t unset = 0;
    (void)block_frames.compare_exchange_strong(unset, frames, std::memory_order_acq_rel);
    if (voice == nullptr) {
        return;
    }
    // A callback longer than the lap gets only the lap's frames: with a lap of 480 and a callback
    // of 512, the last 32 frames keep the silence written beforehand.
    const std::size_t n = std::min({frames, left.size(), right.size()});
    // Cleared each time, so nothing from the previous callback remains where the voice writes no
    // samples.
    std::fill_n(left.begin(), n, 0.0f);
    std::fill_n(right.begin(), n, 0.0f);
    // Waits for the worker only if there is a session and the voice can take a lap, and for at
    // most half the duration of the frames to fill, which leaves the device the other half.
    if (voice->session() != nullptr && voice->can_take_lap()) {
        (void)voice->collect(half_duration(n, sample_rate));
    }
    voice->consume_window(0, std::span<float>(left.data(), n), std::span<float>(right.data(), n), n);
    voice->clear_ready_frames();
    // The lap is published after the samples were consumed, once per callback. The session is
    // tested again because collecting ran in between.
    if (voice->session() != nullptr) {
        (void)voice->session()->publish_lap();
    }
    for (std::size_t f = 0; f < n; ++f) {
        // Mono gets the average, so 0.8 and 0.4 give 0.6 and the sum cannot exceed the louder
        // side. With more than two channels the first two are written and the others stay silent.
        if (channels == 1) {
            buffer[f] = (left[f] + right[f]) * 0.5f;
        } else {
            buffer[f * channels] = left[f];
            buffer[f * channels + 1] = right[f];
        }
    }
}

// Starts the real stream with an empty slot and waits for it to call back, since the block size is
// taken from an actual callback rather than from the configuration. On success the stream is
// already running; on failure it is dropped with the error.
base::Result<PreparedAuditionOutput, std::string> prepare_audition_output(std::uint32_t sample_rate,
                                                                          const backend::OutputSelection& selection) {
    auto resolved = backend::resolve_output_for_open(selection);
    if (!resolved) {
        return base::fail(fmt::format("the audition output is unavailable: {}", resolved.error().message()));
    }
    auto current = resolved->device->default_output_config();
    if (!current) {
        return base::fail(fmt::format("the audition output rate is unavailable: {}", current.error().message()));
    }
    // Both the resolved configuration and the device's current default must match the editor's
    // rate. An editor opened for 48,000 Hz on a device now at 44,100 Hz fails here, and
    // open_audition then continues silently.
    if (sample_rate != resolved->config.sample_rate || sample_rate != current->sample_rate) {
        return base::fail(fmt::format("the output device moved to {} Hz, not the {} Hz the editor was opened for",
                                      current->sample_rate, sample_rate));
    }
    auto slot = std::make_shared<AuditionSlot>(std::make_unique<AuditionCallbackState>());
    auto block_frames = std::make_shared<std::atomic<std::size_t>>(0);
    platform_audio::StreamConfig config;
    // At least one channel, so the callback can always divide the buffer into frames.
    config.channels = std::max<std::uint16_t>(resolved->stream.channels, 1);
    config.sample_rate = sample_rate;
    config.buffer_frames = resolved->stream.buffer_frames;
    const std::size_t channels = config.channels;
    auto stream =
        resolved->device->build_output_stream(config, audition_callback(slot, block_frames, channels, sample_rate),
                                              [](const platform_audio::StreamError&) {});
    if (!stream) {
        return base::fail(fmt::format("the audition stream would not open: {}", stream.error().message()));
    }
    if (auto started = (*stream)->play(); !started) {
        return base::fail(fmt::format("the audition stream would not start: {}", started.error().message()));
    }
    // The wait is bounded, because a device that starts without error may still never call back.
    const auto deadline = std::chrono::steady_clock::now() + kFirstCallbackWait;
    while (block_frames->load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kFirstCallbackPoll);
    }
    // Read once more, since a callback may have arrived between the loop's last look and its
    // deadline.
    const std::size_t block = block_frames->load(std::memory_order_acquire);
    if (block == 0) {
        return base::fail(std::string("the audition stream never called back, so the device's block size is unknown"));
    }
    return PreparedAuditionOutput{std::move(*stream), std::move(slot), block};
}

EditorRealtimeAudition::EditorRealtimeAudition(rt::RealtimeHandle handle, Output output)
    : handle_(std::move(handle)), output_(std::move(output)) {}

// The event is a copy whose frame is overwritten with the current stream position, so a frame set
// by the caller has no effect.
bool EditorRealtimeAudition::send_event(rt::command::Event event) const {
    event.frame = handle_.stream_position();
    return !handle_.send(event);
}

bool EditorRealtimeAudition::panic() const {
    return !handle_.send(rt::command::AllNotesOff{handle_.stream_position()});
}

std::optional<std::string> EditorRealtimeAudition::fault() const {
    // A latched fault is reported before a lost connection because it carries the detail; none
    // means that neither was found.
    if (auto latched = handle_.fault()) {
        return fmt::format("the realtime preview faulted ({})", rt::debug_text_of(*latched));
    }
    if (!handle_.is_connected()) {
        return std::string("the realtime preview worker stopped answering");
    }
    return std::nullopt;
}

// Consumes the audition and hands back the worker's session. The order is fixed: notes off while
// the output still runs, then the output, then the slot.
base::Result<wr::WorkerRealtimeSession, std::string> EditorRealtimeAudition::into_stopped(
    EditorRealtimeAudition audition) {
    (void)audition.panic();
    // Dropping the stream or the clock first, so that the callback no longer runs.
    std::shared_ptr<AuditionSlot> slot = std::visit(
        [](auto& output) {
            if constexpr (std::is_same_v<std::decay_t<decltype(output)>, LiveOutput>) {
                output.stream.reset();
            } else {
                // Destroying the clock joins its thread, so no lap is in progress when the slot is
                // closed.
                output.clock.reset();
            }
            return std::move(output.slot);
        },
        audition.output_);
    // Declared outside the if, so the session outlives the callback state, which is destroyed at
    // the end of that statement.
    std::unique_ptr<worker_voice::WorkerRealtimeSession> session;
    if (std::unique_ptr<AuditionCallbackState> state = slot ? slot->close() : nullptr;
        state != nullptr && state->voice != nullptr) {
        session = state->voice->into_session();
    }
    // The cast gives null for a missing session as well as for one of another type, so both end in
    // the error below.
    if (auto* isolated = dynamic_cast<worker_voice::IsolatedWorkerSession*>(session.get())) {
        return std::move(isolated->session());
    }
    return base::fail(std::string("the realtime preview session was already gone"));
}

base::Result<OpenedAudition, std::string> open_editor_realtime_selected_class(
    const std::filesystem::path& bundle_path, const kavlo::id::ClassId& class_id,
    std::optional<std::vector<std::uint8_t>> state, std::optional<std::uint32_t> sample_rate,
    std::optional<std::size_t> block_frames, const backend::OutputSelection& selection,
    std::chrono::nanoseconds deadline) {
    const std::string path = bundle_path.string();
    // The opener captures path and class_id by reference, which holds because open_audition calls
    // it before returning and does not keep it.
    return open_audition(
        std::move(state), sample_rate, block_frames, selection, deadline,
        [&](const wer::WorkerEditorRealtimeOptions& options) {
            return worker_voice::opened_or_text(wer::WorkerEditorRealtimeControl::open(path, class_id, options));
        });
}

base::Result<OpenedAudition, std::string> open_editor_realtime_selected_component(
    const instrument_component::InstrumentComponent& component, std::optional<std::vector<std::uint8_t>> state,
    std::optional<std::uint32_t> sample_rate, std::optional<std::size_t> block_frames,
    const backend::OutputSelection& selection, std::chrono::nanoseconds deadline) {
    // Checked before anything is opened, so a component that may not be hosted starts neither a
    // stream nor a worker.
    if (auto enabled = component.ensure_hosting_enabled(); !enabled) {
        return base::fail(enabled.error().message());
    }
    return open_audition(
        std::move(state), sample_rate, block_frames, selection, deadline,
        [&](const wer::WorkerEditorRealtimeOptions& options) -> base::Result<wer::Opened, std::string> {
            // Runs inside the opener, after the output was prepared; a failed conversion is
            // returned as a failed open, and the output is dropped with it.
            auto native = component.to_native_component();
            if (!native) {
                return base::fail(native.error().message());
            }
            return worker_voice::opened_or_text(effect_graph::open_combined_worker(*native, options));
        });
}

}  // namespace quova_audio::audition
