/*
 * Opens the selected plug-in, or builds a loopback test engine, and runs it lap by lap behind one
 * type, whatever the kind of engine or sample width. The open functions choose a VST3 or Audio
 * Unit path, refuse a plug-in with too many channels, and give back the engine together with its
 * bus layouts and metadata. A lap goes through the process call that matches the sample width,
 * which fills buffers held by the engine; the encode call must follow it, since it reads those
 * buffers to write the wire block. Faults, counters and the stream position travel separately,
 * through the shared realtime state that the status snapshot reads.
 */
#include "kavlo/isolation/rtworker_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/bus_channels.h"
#include "kavlo/isolation/selected_class.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/vst3/factory.h"

namespace kavlo_isolation::rtworker {
namespace {

namespace rt = kavlo::realtime;
namespace au = kavlo::audio_unit;
namespace bw = blockwire;
using kavlo::stream::InProcessStream;

// The unsigned integer as wide as the sample, which std::bit_cast needs: 32 bits for float, and 64
// bits for any other type given.
template <class S>
using Bits = std::conditional_t<std::is_same_v<S, float>, std::uint32_t, std::uint64_t>;

std::uint64_t sum(std::span<const std::uint64_t> counts) {
    std::uint64_t total = 0;
    for (std::uint64_t n : counts) {
        total += n;
    }
    return total;
}

/// Two block durations, as a loopback's missed lap sleeps.
std::chrono::nanoseconds two_blocks(const EngineSettings& settings) {
    // Written as a negated comparison so that a NaN rate is caught along with zero and negative
    // ones; each of them gives no sleep instead of a division that yields nonsense.
    if (!(settings.sample_rate > 0.0)) {
        return std::chrono::nanoseconds(0);
    }
    // For 512 frames at 48000 Hz this is 1024 / 48000 s, about 21.33 ms, which rounds to 21333333
    // ns below.
    const double seconds = std::max(2.0 * settings.max_block_frames / settings.sample_rate, 0.0);
    const double nanoseconds = std::round(seconds * 1e9);
    // The limit rounds up to 2^63 as a double, so the comparison must be strict: a value equal to
    // it would no longer fit the signed 64-bit count, and the cast below would be undefined.
    base::invariant(nanoseconds < static_cast<double>(std::numeric_limits<std::chrono::nanoseconds::rep>::max()),
                    "a loopback's lap sleep fits a duration");
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
}

// Opens the stream, describes its buses, checks the channel ceiling and only then starts realtime
// processing. An expected failure gives nullopt, and a stream that was already open is finished
// first. The order matters because starting consumes the stream, so whatever is to be known about
// it has to be read before.
template <class S>
std::optional<OpenedEngine> open_vst3(const workerplugin::Vst3Selection& selection, const EngineSettings& settings,
                                      std::uint32_t ceiling, std::optional<std::vector<std::uint8_t>> state,
                                      const rt::RealtimeCapacities& capacities, bool capture) {
    // Held in an optional so that the stream can be created inside the inner scope and outlive the
    // factory released at its end.
    std::optional<InProcessStream<S>> stream;
    {
        // The factory (and with it the bundle) is held only while the stream opens; the stream keeps its own share.
        auto selected = workerplugin::open_selected_class(selection);
        if (!selected) {
            return std::nullopt;
        }
        const kavlo::stream::StreamConfig config = workerplugin::worker_stream_config(
            std::move(state), settings.sample_rate, settings.max_block_frames, kavlo::stream::ProcessMode::Realtime);
        // Event capture is decided here, at opening, by the choice of the opening function; both
        // variants take the same factory, class and configuration.
        auto opened = capture
                          ? InProcessStream<S>::open_audio_event_aware(selected->factory, selected->class_id, config)
                          : InProcessStream<S>::open(selected->factory, selected->class_id, config);
        if (!opened) {
            return std::nullopt;
        }
        stream.emplace(std::move(*opened));
    }
    std::vector<offband::BusLayout> outputs;
    for (const auto& bus : stream->output_buses()) {
        outputs.push_back(offband::bus_layout_of(bus, bus.active));
    }
    offband::PluginMetadata metadata = offline::plugin_metadata_from(*stream);
    // Outputs and inputs are each held to the ceiling on their own, not added together: with a
    // ceiling of 32, a plug-in with 32 outputs and 32 inputs passes, and one with 33 outputs is
    // refused.
    if (channel_total(outputs) > ceiling || channel_total(metadata.audio_inputs) > ceiling) {
        [[maybe_unused]] auto finished = std::move(*stream).finish();
        return std::nullopt;
    }
    // Tail and latency are read now because the stream is moved away by the start below; the
    // engine keeps these two values for its whole life.
    const std::uint32_t tail = stream->tail_frames();
    const std::uint32_t latency = stream->latency_samples();
    auto started = std::move(*stream).start_realtime(capacities);
    // A failed start hands the stream back inside its error, so it can still be finished properly
    // before giving up.
    if (!started) {
        [[maybe_unused]] auto finished = std::move(started.error().stream).finish();
        return std::nullopt;
    }
    // The token comes back wrapped in a variant over the sample widths. The one held must match S,
    // since the stream was opened for S; anything else is a programming error and not a plug-in
    // failure, hence the invariant.
    auto* token = std::get_if<rt::RealtimeToken<S>>(&started->token.inner);
    base::invariant(token != nullptr, std::is_same_v<S, float>
                                          ? "PluginStream::start_realtime always mints an F32 token"
                                          : "PluginStream64::start_realtime always mints an F64 token");
    // The token lives on the heap because RtWorkerEngine keeps spans into its storage. Moving the
    // engine then moves only the pointer, and the spans stay valid.
    PluginEngine<S> engine{latency, tail,
                           std::make_unique<kavlo::stream::RealtimeControl<S>>(std::move(started->control)),
                           std::make_unique<rt::RealtimeToken<S>>(std::move(*token)), std::move(started->handle)};
    return OpenedEngine{std::move(outputs), RtWorkerEngine(RtWorkerEngine::Value(std::move(engine))),
                        std::move(metadata)};
}

// The Audio Unit counterpart of open_vst3, for 32-bit samples only. Here the realtime engine is
// opened in one step, so the capture and ceiling checks come afterwards and have to finish a
// running engine when they refuse it.
std::optional<OpenedEngine> open_audio_unit(const au::AudioUnitComponent& component, const EngineSettings& settings,
                                            std::uint32_t ceiling,
                                            const std::optional<std::vector<std::uint8_t>>& state,
                                            const rt::RealtimeCapacities& capacities, bool capture) {
    if (settings.sample_format != bw::kSampleFormatF32) {
        return std::nullopt;
    }
    std::optional<std::span<const std::uint8_t>> state_bytes;
    // The state is borrowed, not copied; the span stays good for the open call because the caller
    // owns the bytes. A missing state stays nullopt and is thus distinct from a state that is
    // present but empty.
    if (state) {
        state_bytes = std::span<const std::uint8_t>(*state);
    }
    auto opened = capture ? au::AudioUnitRealtimeEngine::open_event_aware(component, settings.max_block_frames,
                                                                          state_bytes, capacities, settings.sample_rate)
                          : au::AudioUnitRealtimeEngine::open(component, settings.max_block_frames, state_bytes,
                                                              capacities, settings.sample_rate);
    if (!opened) {
        return std::nullopt;
    }
    auto engine = std::make_unique<au::AudioUnitRealtimeEngine>(std::move(opened->first));
    // This refers into the heap object, so it survives the later move of the unique_ptr, but it
    // must not be used once the engine has been finished.
    const au::AudioUnitInstance& unit = engine->instance();
    // Capturing events needs both a working MIDI output callback and at least one named MIDI
    // output. A unit lacking either is refused here, so the caller never gets an engine that was
    // asked to capture and cannot.
    if (capture && (!unit.midi_output_callback_supported() || unit.midi_output_names().empty())) {
        [[maybe_unused]] auto finished = std::move(*engine).finish();
        return std::nullopt;
    }
    std::vector<offband::BusLayout> outputs;
    for (const auto& bus : unit.output_bus_infos()) {
        outputs.push_back(offband::bus_layout_of(bus, bus.active));
    }
    const auto inputs = unit.input_buses();
    offband::PluginMetadata metadata =
        offline::audio_unit_plugin_metadata(inputs, unit.accepts_midi(), unit.midi_output_names());
    // The same separate limits for outputs and inputs as on the VST3 path.
    if (channel_total(outputs) > ceiling || channel_total(metadata.audio_inputs) > ceiling) {
        [[maybe_unused]] auto finished = std::move(*engine).finish();
        return std::nullopt;
    }
    // Only the first half of the opened pair was moved out above, so the realtime handle in the
    // second half is still intact here.
    AudioUnitEngine held{std::move(engine), std::move(opened->second)};
    return OpenedEngine{std::move(outputs), RtWorkerEngine(RtWorkerEngine::Value(std::move(held))),
                        std::move(metadata)};
}

// Finds the token whether the plug-in engine is held by value or through a unique_ptr. Null means
// a loopback, an Audio Unit or an engine of the other sample width, and the encode functions use
// that null to choose their path.
template <class S>
const rt::RealtimeToken<S>* token_of(const RtWorkerEngine::Value& value) {
    if (const auto* plugin = std::get_if<PluginEngine<S>>(&value)) {
        return plugin->token.get();
    }
    if (const auto* owned = std::get_if<std::unique_ptr<OwnedPluginEngineOf<S>>>(&value)) {
        return (*owned)->token.get();
    }
    return nullptr;
}

// Flattens the token's output buses into one list, bus after bus: buses of 2 and 1 channels give
// entries 0 and 1 for the first bus and entry 2 for the second. The spans point into the token's
// storage, so the token must outlive them. A null token gives an empty list.
template <class S>
std::vector<std::span<const S>> output_views(const rt::RealtimeToken<S>* token) {
    std::vector<std::span<const S>> views;
    if (token != nullptr) {
        for (const auto& bus : token->storage().outputs) {
            for (std::size_t c = 0; c < bus.channel_count(); ++c) {
                views.push_back(bus.channel(c));
            }
        }
    }
    return views;
}

}  // namespace

// Builds an engine that needs no plug-in: silent output buffers of the largest block size, and a
// realtime handle made over the same shared state the engine will report to.
template <class S>
BasicLoopbackEngine<S> BasicLoopbackEngine<S>::create(const EngineSettings& settings, std::size_t channel_count,
                                                      LoopbackHooks hooks) {
    auto shared = std::make_shared<rt::SharedRealtimeState>();
    auto lanes = std::make_shared<rt::CommandLanes>(1024, 64);
    // The shared state is copied into the handle and moved into the engine only afterwards, so
    // both refer to one object. The lanes go to the handle alone.
    auto handle = rt::RealtimeHandle::create(std::move(lanes), shared, settings.sample_rate);
    std::vector<std::vector<S>> outputs(channel_count, std::vector<S>(settings.max_block_frames, S{0}));
    return BasicLoopbackEngine(hooks, std::move(shared), std::move(handle), std::move(outputs), two_blocks(settings));
}

// Produces output that depends on the lap number, so that a stale or misplaced lap can be told
// apart from the right one. The hooks can delay one lap or make one fail.
template <class S>
void BasicLoopbackEngine<S>::process(std::uint64_t lap, std::uint32_t frames,
                                     std::span<const std::span<const S>> inputs) {
    // The sleep delays the lap but does not drop it: processing carries on below and the answer
    // simply arrives late, about two blocks after it was due.
    if (hooks_.miss_at_lap == lap) {
        std::this_thread::sleep_for(lap_sleep_);
    }
    // Returning here leaves the outputs, the position and the chunk count as the previous lap left
    // them; the latched fault is the only trace of this lap.
    if (hooks_.fault_at_lap == lap) {
        shared_->latch_fault({rt::RealtimeFault::Kind::ProcessFailed, -1});
        return;
    }
    const auto pattern = static_cast<Bits<S>>(lap);  // the low 32 bits for 32-bit samples
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        std::vector<S>& channel = outputs_[i];
        const std::size_t n = std::min<std::size_t>(channel.size(), frames);
        for (std::size_t j = 0; j < n; ++j) {
            // A sample with an input counterpart is XORed with the lap number, so a second XOR
            // with the same number restores it: 1.0f is 0x3F800000 and becomes 0x3F800003 on lap
            // 3. A sample without one gets the bare lap number as its bits, the same result as an
            // input of zero.
            const bool echoed = i < inputs.size() && j < inputs[i].size();
            channel[j] = std::bit_cast<S>(echoed ? static_cast<Bits<S>>(std::bit_cast<Bits<S>>(inputs[i][j]) ^ pattern)
                                                 : pattern);
        }
    }
    position_ += frames;
    // The release store pairs with the acquire load in status_values, so a reader that sees the
    // new position also sees what was written before it.
    shared_->stream_position.store(position_, std::memory_order_release);
    shared_->chunks_processed.fetch_add(1, std::memory_order_relaxed);
}

// Copies the last lap into the caller's buffers and fills up with silence. With 256 frames, a
// target of 512 samples and a source of 128, it copies 128, zeroes the next 128 and leaves the
// last 256 untouched. A target channel with no source channel is zeroed over the same range.
template <class S>
void BasicLoopbackEngine<S>::write_output(std::span<const std::span<S>> outputs, std::uint32_t frames) const {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::span<S> target = outputs[i];
        const std::size_t span = std::min<std::size_t>(target.size(), frames);
        std::size_t copied = 0;
        if (i < outputs_.size()) {
            copied = std::min({outputs_[i].size(), std::size_t{frames}, span});
            std::copy_n(outputs_[i].begin(), copied, target.begin());
        }
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(copied),
                  target.begin() + static_cast<std::ptrdiff_t>(span), S{0});
    }
}

// The member bodies are in this source file, so the two sample widths have to be instantiated here
// for other translation units to link against them.
template class BasicLoopbackEngine<float>;
template class BasicLoopbackEngine<double>;

// The views are taken from value_ after the move into it, so value_ must stay declared before them
// in the class: members are initialised in declaration order, whatever the order written here. At
// most one of the two lists is non-empty, because a token has a single sample width.
RtWorkerEngine::RtWorkerEngine(Value value)
    : value_(std::move(value)),
      token_outputs_(output_views(token_of<float>(value_))),
      token_outputs64_(output_views(token_of<double>(value_))) {}

// Tells which family of calls is allowed: the lap and encode functions check it and stop on a
// mismatch. Audio Unit engines count as 32-bit.
bool RtWorkerEngine::is_f64() const {
    return std::holds_alternative<PluginEngine<double>>(value_) ||
           std::holds_alternative<std::unique_ptr<OwnedPluginEngine64>>(value_) ||
           std::holds_alternative<LoopbackEngine64>(value_);
}

// Loopbacks are answered first because their input count merely mirrors the argument, so the 0
// passed below would wrongly report them as having no input. The other engines ignore that
// argument.
RealtimeInputMode RtWorkerEngine::input_mode() const {
    if (std::holds_alternative<LoopbackEngine>(value_) || std::holds_alternative<LoopbackEngine64>(value_)) {
        return RealtimeInputMode::PlaneInput;
    }
    return input_channel_count(0) == 0 ? RealtimeInputMode::NoPlaneInput : RealtimeInputMode::PlaneInput;
}

// Counts input channels over all buses. A loopback has no layout of its own and echoes channel for
// channel, so it takes as many inputs as the caller has outputs.
std::size_t RtWorkerEngine::input_channel_count(std::size_t output_channels) const {
    return std::visit(base::overloaded{
                          [&](const LoopbackEngine&) { return output_channels; },
                          [&](const LoopbackEngine64&) { return output_channels; },
                          [](const AudioUnitEngine& e) {
                              return static_cast<std::size_t>(channel_total(e.engine->instance().input_buses()));
                          },
                          [](const OwnedAudioUnitEngine& e) {
                              return static_cast<std::size_t>(channel_total(e.engine->instance().input_buses()));
                          },
                          [](const PluginEngine<float>& e) {
                              return static_cast<std::size_t>(sum(e.token->storage().input_channels));
                          },
                          [](const PluginEngine<double>& e) {
                              return static_cast<std::size_t>(sum(e.token->storage().input_channels));
                          },
                          [](const std::unique_ptr<OwnedPluginEngine>& e) {
                              return static_cast<std::size_t>(sum(e->token->storage().input_channels));
                          },
                          [](const std::unique_ptr<OwnedPluginEngine64>& e) {
                              return static_cast<std::size_t>(sum(e->token->storage().input_channels));
                          },
                      },
                      value_);
}

// The lambdas spell out their return type because deduction would drop the reference, and the
// function would then return a reference to a temporary shared_ptr. The result is valid as long as
// this engine is.
const std::shared_ptr<rt::SharedRealtimeState>& RtWorkerEngine::shared() const {
    return std::visit(
        base::overloaded{
            [](const LoopbackEngine& e) -> const std::shared_ptr<rt::SharedRealtimeState>& { return e.shared(); },
            [](const LoopbackEngine64& e) -> const std::shared_ptr<rt::SharedRealtimeState>& { return e.shared(); },
            [](const AudioUnitEngine& e) -> const std::shared_ptr<rt::SharedRealtimeState>& {
                return e.engine->shared();
            },
            [](const OwnedAudioUnitEngine& e) -> const std::shared_ptr<rt::SharedRealtimeState>& {
                return e.engine->shared();
            },
            [](const auto& plugin) -> const std::shared_ptr<rt::SharedRealtimeState>& {
                // Tells an engine held through a unique_ptr from one held by value: only the
                // pointer supports the arrow, so one generic lambda covers both forms in both
                // sample widths.
                if constexpr (requires { plugin->token; }) {
                    return plugin->token->shared();
                } else {
                    return plugin.token->shared();
                }
            },
        },
        value_);
}

// As in shared, the explicit return types keep this a reference into the engine instead of a copy.
const rt::RealtimeHandle& RtWorkerEngine::handle() const {
    return std::visit(base::overloaded{
                          [](const LoopbackEngine& e) -> const rt::RealtimeHandle& { return e.handle(); },
                          [](const LoopbackEngine64& e) -> const rt::RealtimeHandle& { return e.handle(); },
                          [](const auto& e) -> const rt::RealtimeHandle& {
                              if constexpr (requires { e->handle; }) {
                                  return e->handle;
                              } else {
                                  return e.handle;
                              }
                          },
                      },
                      value_);
}

// Audio Units are asked on each call, so a changed latency shows up in the next status; plug-in
// engines return the value stored with them. The generic last case takes the engines held by
// unique_ptr, since the exact overloads win for the others.
std::uint32_t RtWorkerEngine::latency() const {
    return std::visit(base::overloaded{
                          [](const LoopbackEngine&) { return std::uint32_t{0}; },
                          [](const LoopbackEngine64&) { return std::uint32_t{0}; },
                          [](const AudioUnitEngine& e) { return e.engine->instance().latency_frames(); },
                          [](const OwnedAudioUnitEngine& e) { return e.engine->instance().latency_frames(); },
                          [](const PluginEngine<float>& e) { return e.latency; },
                          [](const PluginEngine<double>& e) { return e.latency; },
                          [](const auto& owned) { return owned->latency; },
                      },
                      value_);
}

// The generic case covers the loopbacks and the owned engines, for which zero is reported.
std::uint32_t RtWorkerEngine::tail() const {
    return std::visit(base::overloaded{
                          [](const PluginEngine<float>& e) { return e.tail; },
                          [](const PluginEngine<double>& e) { return e.tail; },
                          [](const AudioUnitEngine& e) { return e.engine->instance().tail_frames(); },
                          [](const auto&) { return std::uint32_t{0}; },
                      },
                      value_);
}

// Null for an engine that is not a loopback, which callers must check before use.
const LoopbackHooks* RtWorkerEngine::hooks() const {
    if (const auto* loopback = std::get_if<LoopbackEngine>(&value_)) {
        return &loopback->hooks();
    }
    if (const auto* loopback = std::get_if<LoopbackEngine64>(&value_)) {
        return &loopback->hooks();
    }
    return nullptr;
}

// Switches processing on before the first lap. Loopbacks have no such state, so nothing happens
// for them.
void RtWorkerEngine::begin_processing() {
    std::visit(base::overloaded{
                   [](LoopbackEngine&) {},
                   [](LoopbackEngine64&) {},
                   [](AudioUnitEngine& e) { e.engine->set_processing(true); },
                   [](OwnedAudioUnitEngine& e) { e.engine->set_processing(true); },
                   [](auto& plugin) {
                       if constexpr (requires { plugin->token; }) {
                           (void)plugin->token->begin_processing();  // a refusal is latched and reported
                       } else {
                           (void)plugin.token->begin_processing();
                       }
                   },
               },
               value_);
}

// The counterpart of begin_processing, for use after the last lap. The token's result is dropped,
// so a caller learns nothing from this call itself.
void RtWorkerEngine::end_processing() {
    std::visit(base::overloaded{
                   [](LoopbackEngine&) {},
                   [](LoopbackEngine64&) {},
                   [](AudioUnitEngine& e) { e.engine->set_processing(false); },
                   [](OwnedAudioUnitEngine& e) { e.engine->set_processing(false); },
                   [](auto& plugin) {
                       if constexpr (requires { plugin->token; }) {
                           (void)plugin->token->end_processing();
                       } else {
                           (void)plugin.token->end_processing();
                       }
                   },
               },
               value_);
}

// Checks the flat input against the token's bus layout and runs one chunk. Buses of 2 and 1
// channels need at least 3 spans, each holding at least frames samples. Surplus channels are cut
// off, and a plug-in without inputs passes with an empty list.
template <class S>
void RtWorkerEngine::process_token(rt::RealtimeToken<S>& token, std::uint32_t frames,
                                   std::span<const std::span<const S>> inputs) {
    const auto channels = static_cast<std::size_t>(sum(token.storage().input_channels));
    // The count has to be tested first: it short-circuits the scan, whose end iterator would
    // otherwise lie past the end of a list that is too short.
    const bool short_input =
        inputs.size() < channels || std::any_of(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(channels),
                                                [&](const auto& channel) { return channel.size() < frames; });
    if (short_input) {
        // Too little input is latched as a fault and the chunk is skipped, since going on would
        // read past the end of the caller's buffers. The fault then reaches the caller through
        // status_values.
        token.latch({rt::RealtimeFault::Kind::InvariantViolation, 0});
        return;
    }
    (void)token.process_chunk_inner(frames, rt::ChunkInput<S>(rt::FlatChunkInput<S>{inputs.first(channels)}));
}

// Runs one lap on a 32-bit engine. The lap number matters to the loopback alone and the bus mask
// to Audio Units alone. Results are dropped here, so a caller has to look at the status to learn
// how the lap went.
void RtWorkerEngine::process_lap(std::uint64_t lap, std::uint32_t frames,
                                 std::span<const std::span<const float>> inputs, std::uint64_t input_bus_mask) {
    base::invariant(!is_f64(), "F64 engines use process_lap64");
    if (auto* plugin = std::get_if<PluginEngine<float>>(&value_)) {
        process_token(*plugin->token, frames, inputs);
    } else if (auto* owned = std::get_if<std::unique_ptr<OwnedPluginEngine>>(&value_)) {
        process_token(*(*owned)->token, frames, inputs);
    } else if (auto* unit = std::get_if<AudioUnitEngine>(&value_)) {
        (void)unit->engine->process_chunk_with_flat_input(frames, inputs, input_bus_mask);
    } else if (auto* owned_unit = std::get_if<OwnedAudioUnitEngine>(&value_)) {
        (void)owned_unit->engine->process_chunk_with_flat_input(frames, inputs, input_bus_mask);
    } else if (auto* loopback = std::get_if<LoopbackEngine>(&value_)) {
        loopback->process(lap, frames, inputs);
    }
}

// The 64-bit twin of process_lap. No Audio Unit can be held in this width, so the bus mask has no
// reader and stays unnamed.
void RtWorkerEngine::process_lap64(std::uint64_t lap, std::uint32_t frames,
                                   std::span<const std::span<const double>> inputs, std::uint64_t) {
    base::invariant(is_f64(), "F32 engines use process_lap");
    if (auto* plugin = std::get_if<PluginEngine<double>>(&value_)) {
        process_token(*plugin->token, frames, inputs);
    } else if (auto* owned = std::get_if<std::unique_ptr<OwnedPluginEngine64>>(&value_)) {
        process_token(*(*owned)->token, frames, inputs);
    } else if (auto* loopback = std::get_if<LoopbackEngine64>(&value_)) {
        loopback->process(lap, frames, inputs);
    }
}

// Writes the last lap as a wire block and returns the encoder's size. The number of scratch
// channels sets the block's channel count on both paths. scratch and scratch_view must cover the
// same memory, because samples are written through one and encoded through the other.
std::size_t RtWorkerEngine::encode_output(std::span<const std::span<float>> scratch,
                                          std::span<const std::span<const float>> scratch_view, std::uint32_t frames,
                                          std::span<std::uint8_t> block) {
    base::invariant(!is_f64(), "F64 engines use write_output64");
    const auto channels = static_cast<std::uint32_t>(scratch.size());
    // Token engines are encoded straight from the views taken at construction, which saves a copy
    // through the scratch buffers.
    if (token_of<float>(value_) != nullptr) {
        return bw::AudioBlock<float>::encode_padded_channels_into(frames, channels, token_outputs_, block);
    }
    if (auto* unit = std::get_if<AudioUnitEngine>(&value_)) {
        unit->engine->instance().copy_output(scratch, frames);
    } else if (auto* owned_unit = std::get_if<OwnedAudioUnitEngine>(&value_)) {
        owned_unit->engine->instance().copy_output(scratch, frames);
    } else if (auto* loopback = std::get_if<LoopbackEngine>(&value_)) {
        loopback->write_output(scratch, frames);
    }
    return bw::AudioBlock<float>::encode_padded_channels_into(frames, channels, scratch_view, block);
}

// Follows encode_output for 64-bit samples; without a token the engine can only be the loopback,
// which goes through the scratch buffers.
std::size_t RtWorkerEngine::encode_output64(std::span<const std::span<double>> scratch,
                                            std::span<const std::span<const double>> scratch_view, std::uint32_t frames,
                                            std::span<std::uint8_t> block) {
    base::invariant(is_f64(), "F32 engines use write_output");
    const auto channels = static_cast<std::uint32_t>(scratch.size());
    if (token_of<double>(value_) != nullptr) {
        return bw::AudioBlock<double>::encode_padded_channels_into(frames, channels, token_outputs64_, block);
    }
    write_output64(scratch, frames);
    return bw::AudioBlock<double>::encode_padded_channels_into(frames, channels, scratch_view, block);
}

// Only the loopback writes here. For a 64-bit plug-in engine the buffers are left as they were,
// since its output is read from the token instead.
void RtWorkerEngine::write_output64(std::span<const std::span<double>> outputs, std::uint32_t frames) const {
    base::invariant(is_f64(), "F32 engines use write_output");
    if (const auto* loopback = std::get_if<LoopbackEngine64>(&value_)) {
        loopback->write_output(outputs, frames);
    }
}

// Gathers the values for a status block. Each one is loaded on its own, so the result is no single
// atomic snapshot if another thread updates the state meanwhile.
EngineStatusValues RtWorkerEngine::status_values() const {
    const rt::SharedRealtimeState& shared = *this->shared();
    EngineStatusValues status;
    status.engine_word = latency();
    status.stream_position = shared.stream_position.load(std::memory_order_acquire);
    status.chunks_processed = shared.chunks_processed.load(std::memory_order_relaxed);
    status.fault = shared.latched_fault();
    // Refused commands and scheduler drops are reported as one number: 3 refusals and 2 drops give
    // 5.
    status.refused_commands = shared.refused_commands.load(std::memory_order_relaxed) +
                              shared.scheduler_drops.load(std::memory_order_relaxed);
    status.event_overflow = shared.event_overflow.load(std::memory_order_relaxed);
    status.parameter_overflow = shared.parameter_overflow.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < rt::kEmittedStatCount; ++i) {
        status.emitted_counters[i] = shared.emitted_counters[i].load(std::memory_order_relaxed);
    }
    return status;
}

// Entry point for a real plug-in: reads the selection from the environment and passes it to the
// matching open function. An absent selection, an unsupported sample format or a failed open all
// look the same to the caller, as nullopt.
std::optional<OpenedEngine> open_plugin_engine(const EngineSettings& settings, std::uint32_t channel_ceiling,
                                               std::optional<std::vector<std::uint8_t>> component_state,
                                               const std::optional<rt::RealtimeCapacities>& realtime_config,
                                               bool event_capture) {
    auto selection = workerplugin::decode_current_environment();
    // Two levels are tested: the decoding itself may fail, or it may succeed and find that nothing
    // was selected.
    if (!selection || !*selection) {
        return std::nullopt;
    }
    const rt::RealtimeCapacities capacities = realtime_config.value_or(kWorkerDefaultCapacities);
    if (const auto* vst3 = std::get_if<workerplugin::Vst3Selection>(&**selection)) {
        // The sample format known at run time picks the template instance here; from this point on
        // the width is fixed by the type. A format that is neither of the two is refused.
        if (settings.sample_format == bw::kSampleFormatF32) {
            return open_vst3<float>(*vst3, settings, channel_ceiling, std::move(component_state), capacities,
                                    event_capture);
        }
        if (settings.sample_format == bw::kSampleFormatF64) {
            return open_vst3<double>(*vst3, settings, channel_ceiling, std::move(component_state), capacities,
                                     event_capture);
        }
        return std::nullopt;
    }
    if (const auto* unit = std::get_if<au::AudioUnitComponent>(&**selection)) {
        // The format is not tested on this branch because open_audio_unit refuses anything but
        // 32-bit samples itself.
        return open_audio_unit(*unit, settings, channel_ceiling, component_state, capacities, event_capture);
    }
    return std::nullopt;
}

}  // namespace kavlo_isolation::rtworker
