/*
 * Runs one VST3 plug-in as a stream of audio and event blocks in this process. The open functions
 * check the configuration, initialize the component, prepare its processor and gather the result
 * into a stream. The process functions share one routine that checks a block, builds its time
 * context, calls the plug-in and advances the sample position. That position, a tempo anchor and a
 * bar origin together give the musical time. Going realtime trades the stream for a control object
 * and a token, and handing back the matching token returns the stream. Finishing consumes the
 * stream and shuts the plug-in down in steps.
 */
#include "kavlo/vst3/stream.h"

#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/vst3/process_context.h"

namespace kavlo::stream {
namespace {

namespace vst = sys::vst;
using K = StreamError::Kind;

// Sizes both the collector of emitted events and the buffer swapped with it after a captured
// block, so either one can take the other's place.
constexpr std::size_t kEmittedCapacity = 4096;
// An event list whose capacity has passed this after a block is replaced by a new one, so a single
// crowded block does not pin its memory for the life of the stream.
constexpr std::size_t kTrimAbove = 4096;
// The largest signed 32-bit value. Sample offsets stay below the frame count, which stays within
// this limit, so run_process_block can narrow them to 32 bits without overflow.
constexpr std::size_t kMaxBlockFrames = 2147483647;
// The playing flag is part of the constant, so the plug-in is told in each block that the
// transport runs; a stream has no stopped state.
constexpr vst::uint32 kContextState = process_context::kMusicalTransportValid | vst::kPlaying;

// The reason is copied into the error's string, so the caller may pass text that lives only as
// long as the call.
StreamError invalid_config(const char* reason) {
    StreamError e{K::InvalidConfig};
    e.reason = reason;
    return e;
}

StreamError plugin_call(std::string call, std::int32_t result) {
    StreamError e{K::PluginCall};
    e.call = std::move(call);
    e.result = result;
    return e;
}

// Shared by opening and set_transport, so both keep the same rule. Musical time depends on it: the
// bar length is divided by the denominator, and a numerator of zero would give a bar of length
// zero, by which run_process_block divides.
base::Result<void, StreamError> check_transport(double tempo, std::int32_t numerator, std::int32_t denominator) {
    // The finite test turns away NaN and both infinities, and the second test turns away zero and
    // negative tempos.
    if (!std::isfinite(tempo) || !(tempo > 0)) {
        return base::fail(invalid_config("tempo must be finite and greater than zero"));
    }
    if (numerator < 1 || denominator < 1) {
        return base::fail(invalid_config("time signature fields must be at least one"));
    }
    return {};
}

base::Result<void, StreamError> check_config(const StreamConfig& config) {
    // musical_position divides by the sample rate, so zero must never reach a stream.
    if (!std::isfinite(config.sample_rate) || !(config.sample_rate > 0)) {
        return base::fail(invalid_config("sample rate must be finite and greater than zero"));
    }
    if (config.max_block_frames < 1 || config.max_block_frames > kMaxBlockFrames) {
        return base::fail(invalid_config("max block frames must be in 1..=i32::MAX"));
    }
    return check_transport(config.tempo, config.numerator, config.denominator);
}

/// Why a block event cannot be handed to the plug-in, or nothing.
const char* event_problem(const BlockEvent& event, std::size_t frames, std::size_t event_buses) {
    // The first bound keeps the index within a signed 32-bit number even if a plug-in had more
    // buses than that; the second demands that the bus exists. With two event buses, indices 0 and
    // 1 pass.
    if (event.bus >= (std::size_t{1} << 31) || event.bus >= event_buses) {
        return "event input bus out of range";
    }
    // Offsets count from the start of the block, so 511 is the last one allowed in a block of 512
    // frames. A block of zero frames therefore accepts no event at all.
    if (event.sample_offset >= frames) {
        return "frame offset beyond block";
    }
    // Only the data values are judged here. If a note message has both a bad pitch and a bad
    // velocity, the pitch is the one reported, because it is tested first.
    return std::visit(
        base::overloaded{
            [](const midi::NoteOn& m) -> const char* {
                return m.pitch > 127 ? "note out of range" : m.velocity > 127 ? "value out of range" : nullptr;
            },
            [](const midi::NoteOff& m) -> const char* {
                return m.pitch > 127 ? "note out of range" : m.velocity > 127 ? "value out of range" : nullptr;
            },
            [](const midi::PolyPressure& m) -> const char* {
                return m.pitch > 127 ? "note out of range" : m.pressure > 127 ? "pressure out of range" : nullptr;
            },
            [](const midi::ControlChange& m) -> const char* {
                return m.controller > 127 ? "controller out of range" : m.value > 127 ? "value out of range" : nullptr;
            },
            [](const midi::ChannelPressure& m) -> const char* {
                return m.pressure > 127 ? "pressure out of range" : nullptr;
            },
            [](const midi::PitchBend& m) -> const char* {
                // Pitch bend carries 14 bits, so its values run from 0 to 16383, unlike the 7-bit
                // limit of 127 used for the other messages.
                return m.value >= 16384 ? "pitch bend out of range" : nullptr;
            },
            [](const midi::ProgramChange& m) -> const char* {
                return m.program > 127 ? "program out of range" : nullptr;
            },
            [](const midi::NoteExpression&) -> const char* { return nullptr; },
        },
        event.message);
}

// An unsupported format leaves the switch and becomes one of two errors, chosen by the format that
// was asked for, because the preparation error does not pass it on here.
StreamError from_prepare(const prepared::PrepareError& error, prepared::SampleFormat format) {
    switch (error.kind) {
        case prepared::PrepareError::Kind::Call:
            return plugin_call(error.call.call, error.call.result);
        case prepared::PrepareError::Kind::NoAudioOutputBus:
            return StreamError{K::NoAudioOutputBus};
        case prepared::PrepareError::Kind::UnsupportedSampleFormat:
            break;
    }
    return StreamError{format == prepared::SampleFormat::F32 ? K::F32Unsupported : K::F64Unsupported};
}

/// Checks the configuration, makes the component from the factory and opens it in this process.
template <class S>
base::Result<InProcessStream<S>, StreamError> open_from_factory(const factory::PluginFactory& factory,
                                                                const id::ClassId& class_id, const StreamConfig& config,
                                                                bool audio, bool event_aware) {
    // Comes first so that a bad configuration is refused before the factory is asked to make
    // anything.
    TRY(check_config(config));
    auto component = factory.create<vst::IComponent>(class_id);
    if (!component) {
        StreamError e{K::Factory};
        e.factory = component.error();
        return base::fail(e);
    }
    // The module handle travels with the component into the stream, so the plug-in's library is
    // held for as long as its objects are in use.
    return InProcessStream<S>::open_in_process(std::move(*component), factory.module(), config, audio, event_aware);
}

}  // namespace

// Reads only the fields that belong to the error's kind; the others keep their defaults and say
// nothing. A new kind needs a case here, or its text comes out empty.
std::string message(const StreamError& e) {
    switch (e.kind) {
        case K::Factory:
            return "plug-in factory error: " + factory::message(e.factory);
        case K::PluginCall:
            return "plug-in call `" + e.call + "` failed with result " + std::to_string(e.result);
        case K::NoAudioOutputBus:
            return "the plug-in has no audio output bus";
        case K::F32Unsupported:
            return "the plug-in does not support 32-bit sample processing";
        case K::F64Unsupported:
            return "the plug-in does not support 64-bit sample processing";
        case K::Topology:
            return "capturing the output-bus topology failed: " + routing::message(e.topology);
        case K::InvalidConfig:
            return "invalid stream configuration: " + e.reason;
        case K::EventCaptureRequiresEventAware:
            return "emitted-event capture requires PluginStream::open_event_aware";
        case K::FrameCount:
            return "frame count " + std::to_string(e.frames) + " is unsupported for a maximum block size of " +
                   std::to_string(e.max);
        case K::TransportOverflow:
            return "advancing the stream would exceed the VST3 transport clock range";
        case K::InvalidEvent:
            return "block event " + std::to_string(e.index) + " is invalid: " + e.reason;
        case K::InvalidParameterPoint:
            return "block parameter point " + std::to_string(e.index) + " is invalid: " + e.reason;
        case K::InvalidAudioInput:
            return "invalid audio input: " + audio_input::message(e.input);
        case K::BusOutOfRange:
            return "audio bus " + std::to_string(e.bus) + " is out of range (the plug-in has " +
                   std::to_string(e.bus_count) + ")";
        case K::BusActivationUnrestored:
            return "bus activation left the component unrestored at `" + e.call + "` (result " +
                   std::to_string(e.result) + "); the stream is no longer processable";
    }
    return "";
}

template <class S>
std::optional<std::span<const S>> BlockAudio<S>::bus_channel(std::size_t bus, std::size_t channel) const {
    // A missing bus or channel gives nothing, whereas an existing channel of an empty block gives
    // a span of length zero. Callers can thus tell the two apart.
    if (buses == nullptr || bus >= buses->size() || channel >= (*buses)[bus].channel_count()) {
        return std::nullopt;
    }
    return (*buses)[bus].channel(channel).first(frames);
}

// The event lists are host objects handed to the plug-in and reused from block to block. The
// channel counts are those of the event output buses, in bus order.
template <class S>
InProcessStream<S>::InProcessStream(prepared::Prepared<S> prepared, std::size_t emitted_capacity,
                                    std::vector<std::uint64_t> event_output_channels)
    : prepared_(std::move(prepared)),
      emitted_(emitted_capacity),
      input_events_(hostside::make_host<hostside::event_list::EventList>()),
      output_events_(hostside::make_host<hostside::event_list::EventList>()),
      emitted_events_(emitted_capacity, std::move(event_output_channels)) {}

template <class S>
base::Result<InProcessStream<S>, StreamError> InProcessStream<S>::open(const factory::PluginFactory& factory,
                                                                       const id::ClassId& class_id,
                                                                       const StreamConfig& config) {
    return open_from_factory<S>(factory, class_id, config, true, false);
}

template <class S>
base::Result<InProcessStream<S>, StreamError> InProcessStream<S>::open_event_aware(
    const factory::PluginFactory& factory, const id::ClassId& class_id, const StreamConfig& config) {
    return open_from_factory<S>(factory, class_id, config, false, true);
}

template <class S>
base::Result<InProcessStream<S>, StreamError> InProcessStream<S>::open_audio_event_aware(
    const factory::PluginFactory& factory, const id::ClassId& class_id, const StreamConfig& config) {
    return open_from_factory<S>(factory, class_id, config, true, true);
}

// Takes over a component that has been created but not initialized. Steps follow the plug-in's
// life cycle: initialize, find the processor, prepare and start it, then ask for latency and tail.
// A failure at one step ends the opening with that step's error.
template <class S>
base::Result<InProcessStream<S>, StreamError> InProcessStream<S>::open_in_process(
    vst::Ref<vst::IComponent> component, std::shared_ptr<module::ModuleHandle> module, const StreamConfig& config,
    bool audio, bool event_aware) {
    base::invariant(audio || event_aware, "a stream asks for audio, events or both");
    auto host = hostside::app::make_host_application();
    if (vst::tresult result = component->initialize(host->unknown()); result != vst::kResultOk) {
        return base::fail(plugin_call("initialize", result));  // released without terminate
    }
    auto processor = vst::query<vst::IAudioProcessor>(component.get());
    if (!processor.ref) {
        // Initialization has succeeded but no ActivePlugin owns the component yet, so this path
        // has to terminate it itself.
        component->terminate();
        return base::fail(plugin_call("query_interface<IAudioProcessor>", processor.result));
    }
    prepared::PrepareConfig prepare_config;
    if (config.state) {
        // The saved state is only viewed, not copied, so the configuration must stay alive until
        // preparation has returned.
        prepare_config.state = std::span<const std::uint8_t>(*config.state);
    }
    prepare_config.sample_rate = config.sample_rate;
    prepare_config.max_block_frames = config.max_block_frames;
    prepare_config.process_mode = config.process_mode;
    prepare_config.sample_format = prepared::kFormatOf<S>;
    prepare_config.start_processing = true;
    // From here the module, the processor and the component have one common owner, which passes
    // through preparation into the stream.
    prepared::ActivePlugin plugin(std::move(module), std::move(processor.ref), std::move(component));
    auto made = prepared::prepare_inner(std::move(plugin), prepare_config, audio, event_aware);
    if (!made) {
        return base::fail(from_prepare(made.error(), prepared::kFormatOf<S>));
    }
    auto& preparation = std::get<prepared::Prepared<S>>(*made);
    // The plug-in was given this host object at initialize and may go on calling it, so the host
    // is stored beside the plug-in rather than released when this function returns.
    preparation.owner().host_application = std::move(host);
    std::vector<std::uint64_t> event_channels;
    for (const auto& bus : preparation.event_outputs()) {
        event_channels.push_back(bus.channel_count);
    }
    vst::IAudioProcessor* raw = preparation.owner().plugin.processor.get();
    // Asked only after preparation, which has passed on the sample rate and block size these
    // answers can depend on. The raw pointer is used before the preparation is moved into the
    // stream.
    std::uint32_t latency = raw->getLatencySamples();
    std::uint32_t tail = raw->getTailSamples();
    InProcessStream stream(std::move(preparation), kEmittedCapacity, std::move(event_channels));
    stream.latency_samples_ = latency;
    stream.tail_samples_ = tail;
    stream.sample_rate_ = config.sample_rate;
    stream.max_block_frames_ = config.max_block_frames;
    stream.tempo_ = config.tempo;
    stream.numerator_ = config.numerator;
    stream.denominator_ = config.denominator;
    stream.event_aware_ = event_aware;
    return stream;
}

// Counts quarter notes from the last tempo change instead of adding up block by block, so rounding
// errors do not pile up. At 120 beats per minute and 48000 Hz, 48000 frames after an anchor at 0
// give 120 / 60 * 1 = 2 quarter notes.
template <class S>
double InProcessStream<S>::musical_position() const {
    // Both positions are unsigned, so subtracting a larger anchor would wrap to a huge number; the
    // comparison yields zero instead.
    double elapsed = position_ > anchor_position_ ? static_cast<double>(position_ - anchor_position_) : 0.0;
    return anchor_quarter_notes_ + tempo_ / 60.0 * (elapsed / sample_rate_);
}

// Takes effect from the next block. Checks come before any assignment, so a refused transport
// leaves the old one whole.
template <class S>
base::Result<void, StreamError> InProcessStream<S>::set_transport(const StreamTransport& transport) {
    TRY(check_transport(transport.tempo, transport.numerator, transport.denominator));
    // Must be read before the tempo changes, or the time already played would be counted again at
    // the new tempo.
    double now = musical_position();
    // Moves the anchor to the present so that musical time runs on without a jump. After 2 quarter
    // notes at 120, a change to 60 anchors at 2, and one more second gives 3. An unchanged tempo
    // keeps its old anchor.
    if (transport.tempo != tempo_) {
        anchor_quarter_notes_ = now;
        anchor_position_ = position_;
        tempo_ = transport.tempo;
    }
    // A new time signature starts a new bar where the stream stands. Changing to 3/4 at quarter
    // note 6 puts the following bar lines at 9 and 12.
    if (transport.numerator != numerator_ || transport.denominator != denominator_) {
        bar_origin_ = now;
        numerator_ = transport.numerator;
        denominator_ = transport.denominator;
    }
    return {};
}

// Runs before anything in the stream is touched, so a refused block changes no state. The first
// offending event or point is reported by its index.
template <class S>
base::Result<void, StreamError> InProcessStream<S>::check_block(std::size_t frames, bool capturing,
                                                                std::span<const BlockEvent> events,
                                                                std::span<const BlockParamPoint> points) const {
    // Zero frames are allowed only when capturing, which run_process_block answers without calling
    // the plug-in.
    if ((frames == 0 && !capturing) || frames > max_block_frames_) {
        StreamError e{K::FrameCount};
        e.frames = frames;
        e.max = max_block_frames_;
        return base::fail(e);
    }
    std::size_t event_buses = prepared_->event_inputs().size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (const char* problem = event_problem(events[i], frames, event_buses)) {
            StreamError e{K::InvalidEvent};
            e.index = i;
            e.reason = problem;
            return base::fail(e);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char* problem = nullptr;
        // With zero frames this refuses every point, as the matching test does for events, so an
        // empty block carries neither.
        if (points[i].sample_offset >= frames) {
            problem = "frame offset beyond block";
        } else if (!std::isfinite(points[i].value) || points[i].value < 0.0 || points[i].value > 1.0) {
            problem = "value out of range";
        }
        if (problem != nullptr) {
            StreamError e{K::InvalidParameterPoint};
            e.index = i;
            e.reason = problem;
            return base::fail(e);
        }
    }
    return {};
}

template <class S>
base::Result<BlockAudio<S>, StreamError> InProcessStream<S>::run_process_block(std::size_t frames,
                                                                               const prepared::BlockInput<S>& input,
                                                                               std::span<const BlockEvent> events,
                                                                               std::span<const BlockParamPoint> points,
                                                                               bool capturing) {
    TRY(check_block(frames, capturing, events, points));
    // Nothing is processed and the position stays. The collector still begins a block here,
    // because the capturing caller swaps its buffer afterwards and should receive this block's
    // events.
    if (capturing && frames == 0) {
        input_events_->reset();
        emitted_events_.begin_block(position_, 0);
        output_events_->reset();
        return BlockAudio<S>{&prepared_->output_storage(), 0};
    }
    std::uint64_t end = 0;
    // Two limits are tested: wrapping in 64 unsigned bits, and passing the signed 64-bit range
    // that the context's sample times use. The sum is kept and becomes the new position only after
    // the plug-in has succeeded.
    if (__builtin_add_overflow(position_, frames, &end) ||
        end > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return base::fail(StreamError{K::TransportOverflow});
    }
    input_events_->refill_unbounded(events);
    vst::IEventList* output = nullptr;
    // Events the plug-in emits go to the collector when they are wanted. Otherwise it still gets a
    // real list to write to, emptied first, whose contents are not returned.
    if (capturing) {
        emitted_events_.begin_block(position_, frames);
        output = emitted_events_.list();
    } else {
        output_events_->reset();
        output = output_events_->list();
    }
    param_scratch_.clear();
    for (const auto& point : points) {
        param_scratch_.push_back({point.id, static_cast<std::int32_t>(point.sample_offset), point.value});
    }

    vst::ProcessContext context{};
    context.state = kContextState;
    context.sampleRate = sample_rate_;
    context.projectTimeSamples = static_cast<vst::int64>(position_);
    context.continousTimeSamples = static_cast<vst::int64>(position_);
    context.systemTime = 0;
    context.projectTimeMusic = musical_position();
    // The bar length in quarter notes: 7/8 gives 4 / 8 * 7 = 3.5. With the origin at 0 and the
    // position at 8, the floor of 8 / 3.5 is 2, so the current bar began at 7.
    double bar = 4.0 / denominator_ * numerator_;
    context.barPositionMusic = bar_origin_ + bar * std::floor((context.projectTimeMusic - bar_origin_) / bar);
    context.tempo = tempo_;
    context.timeSigNumerator = numerator_;
    context.timeSigDenominator = denominator_;

    prepared::PreparedBlock<S> block;
    block.param_points = param_scratch_;
    // The context is a local passed by address, so it is valid only during this call to the
    // plug-in.
    block.process_context = &context;
    block.frames = frames;
    block.input = input;
    block.input_offset = 0;
    block.input_total = frames;
    block.input_events = input_events_->list();
    block.output_events = output;
    auto processed = prepared_->process_block(block);

    // Waits until the plug-in has returned, since the block referred to these lists, and comes
    // before the error check so that a failed block is trimmed too.
    if (input_events_->events.capacity() > kTrimAbove) {
        input_events_ = hostside::make_host<hostside::event_list::EventList>();
    }
    if (output_events_->events.capacity() > kTrimAbove) {
        output_events_ = hostside::make_host<hostside::event_list::EventList>();
    }
    if (param_scratch_.capacity() > kTrimAbove) {
        param_scratch_ = {};
    }
    if (!processed) {
        const prepared::ProcessBlockError& error = processed.error();
        switch (error.kind) {
            case prepared::ProcessBlockError::Kind::InvalidAudioInput: {
                StreamError e{K::InvalidAudioInput};
                e.input = error.input;
                return base::fail(e);
            }
            case prepared::ProcessBlockError::Kind::Process:
                return base::fail(plugin_call("process", error.result));
            case prepared::ProcessBlockError::Kind::Suspended: {
                StreamError e{K::BusActivationUnrestored};
                e.call = error.call;
                e.result = error.result;
                return base::fail(e);
            }
            // Neither can occur: check_block has already bounded the frame count, and
            // start_realtime takes the stream away from its owner while a token is out.
            case prepared::ProcessBlockError::Kind::FrameCount:
            case prepared::ProcessBlockError::Kind::RealtimeTokenOutstanding:
                base::invariant_failed("a stream checks its block and never lends its processor while processing");
        }
    }
    // Reached only on success. A block that fails at position 1000 leaves the stream there, so the
    // next attempt is given the same time.
    position_ = end;
    return BlockAudio<S>{&prepared_->output_storage(), frames};
}

template <class S>
base::Result<BlockAudio<S>, StreamError> InProcessStream<S>::process_block(std::size_t frames,
                                                                           std::span<const BlockEvent> events,
                                                                           std::span<const BlockParamPoint> points) {
    return run_process_block(frames, prepared::BusesInput<S>{}, events, points, false);
}

template <class S>
base::Result<BlockAudio<S>, StreamError> InProcessStream<S>::process_block_with_flat_input(
    std::size_t frames, std::span<const std::span<const S>> channels, std::span<const std::size_t> bus_channels,
    std::span<const BlockEvent> events, std::span<const BlockParamPoint> points) {
    return run_process_block(frames, prepared::FlatInput<S>{channels, bus_channels}, events, points, false);
}

template <class S>
base::Result<BlockWithEvents<S>, StreamError> InProcessStream<S>::process_block_with_flat_input_and_events(
    std::size_t frames, std::span<const std::span<const S>> channels, std::span<const std::size_t> bus_channels,
    std::span<const BlockEvent> events, std::span<const BlockParamPoint> points) {
    // Refused before any processing, so the position does not move.
    if (!event_aware_) {
        return base::fail(StreamError{K::EventCaptureRequiresEventAware});
    }
    auto audio = TRY(run_process_block(frames, prepared::FlatInput<S>{channels, bus_channels}, events, points, true));
    // Exchanges the filled buffer for the one returned last time. The events handed out are a
    // pointer into the stream, so the next successful capture replaces what it shows.
    emitted_events_.swap_buffer(emitted_);
    return BlockWithEvents<S>{audio, &emitted_.events(), emitted_.counters()};
}

template <class S>
std::uint32_t InProcessStream<S>::tail_frames() {
    // Asks the plug-in anew at each call, unlike the tail length stored when the stream was
    // opened.
    return prepared_->owner().plugin.processor->getTailSamples();
}

template <class S>
std::vector<routing::AudioBusInfo> InProcessStream<S>::output_buses() const {
    return prepared::bus_infos(prepared_->audio_outputs());
}

template <class S>
std::vector<routing::AudioBusInfo> InProcessStream<S>::input_buses() const {
    return prepared::bus_infos(prepared_->audio_inputs());
}

template <class S>
std::vector<routing::EventBusInfo> InProcessStream<S>::event_input_buses() const {
    return prepared::event_bus_infos(prepared_->event_inputs());
}

template <class S>
std::vector<routing::EventBusInfo> InProcessStream<S>::event_output_buses() const {
    return prepared::event_bus_infos(prepared_->event_outputs());
}

template <class S>
std::vector<routing::BusRoute> InProcessStream<S>::routes() const {
    std::vector<routing::BusRoute> out;
    for (const auto& d : prepared_->routes()) {
        // Routes that have no public form are left out, so the result can be shorter than the
        // prepared list.
        if (auto route = prepared::bus_route(d)) {
            out.push_back(*route);
        }
    }
    return out;
}

// Shuts down in the order VST3 expects: stop processing, deactivate, terminate. Later steps still
// run after a failure, and the first failure is the one returned. Each flag is cleared before its
// call, so no later step repeats it.
template <class S>
base::Result<void, StreamError> InProcessStream<S>::finish() && {
    base::invariant(!prepared_->outstanding_token(), "a stream never finishes with a token outstanding");
    std::optional<StreamError> failure;
    prepared::ActivePlugin& plugin = prepared_->owner().plugin;
    bool stop_failed = false;
    if (plugin.processing) {
        plugin.processing = false;
        vst::tresult result = plugin.processor->setProcessing(false);
        // Plug-ins may leave setProcessing unimplemented, so that answer counts as success.
        if (result != vst::kResultOk && result != vst::kNotImplemented) {
            failure = plugin_call("set_processing", result);
            stop_failed = true;
            // Deactivation still follows a failed stop, but its result is dropped because the stop
            // failure is already the one to report.
            if (plugin.active) {
                plugin.active = false;
                plugin.component->setActive(false);
            }
        }
    }
    if (!stop_failed && plugin.active) {
        plugin.active = false;
        if (vst::tresult result = plugin.component->setActive(false); result != vst::kResultOk) {
            failure = plugin_call("set_active", result);
        }
    }
    if (!plugin.terminated) {
        plugin.terminated = true;
        vst::tresult result = plugin.component->terminate();
        if (result != vst::kResultOk && !failure) {
            failure = plugin_call("terminate", result);
        }
    }
    // The plug-in's objects are released only now, after terminate, and on the failure path as
    // well.
    prepared_.reset();
    if (failure) {
        return base::fail(std::move(*failure));
    }
    return {};
}

// Consumes the stream either way. Success moves it into the control object; a refusal carries it
// back with the reason, so the caller does not lose the plug-in.
template <class S>
base::Result<StreamRealtimeStart<S>, StreamRefusal<S>> InProcessStream<S>::start_realtime(
    const realtime::RealtimeCapacities& capacities) && {
    using K = prepared::StartRealtimeError::Kind;
    auto started = prepared_->start_realtime(capacities);
    if (started) {
        realtime::RealtimeProcessorToken token{realtime::TokenInner(std::move(started->token))};
        realtime::RealtimeHandle handle = std::move(started->handle);
        return StreamRealtimeStart<S>{RealtimeControl<S>(std::move(*this)), std::move(token), std::move(handle)};
    }
    const prepared::StartRealtimeError& e = started.error();
    StreamError error;
    switch (e.kind) {
        case K::TokenOutstanding:
            base::invariant(false, "a stream never has a token outstanding");
            break;
        case K::ZeroCapacity:
            error = invalid_config(e.field.c_str());
            break;
        case K::NotRealtimeMode:
            error = invalid_config("the stream was not opened with ProcessMode::Realtime");
            break;
        case K::Topology:
            error.kind = StreamError::Kind::Topology;
            error.topology = e.topology;
            break;
        case K::StopFailed:
            error = plugin_call("set_processing", e.result);
            break;
        case K::Suspended:
            error.kind = StreamError::Kind::BusActivationUnrestored;
            error.call = e.call;
            error.result = e.result;
            break;
    }
    return base::fail(StreamRefusal<S>{std::move(*this), std::move(error)});
}

template class InProcessStream<float>;
template class InProcessStream<double>;

template <class S>
std::string message(const FinishRealtimeError<S>& error) {
    if (error.kind == FinishRealtimeError<S>::Kind::ForeignProcessor) {
        return "the stopped processor does not belong to this stream";
    }
    return "restoring control-thread processing failed with result " + std::to_string(error.result);
}

template std::string message(const FinishRealtimeError<float>&);
template std::string message(const FinishRealtimeError<double>&);

// Takes the token back and restarts processing on the control thread. The token must have this
// stream's sample type and must be accepted by its own preparation.
template <class S>
base::Result<InProcessStream<S>, FinishRealtimeError<S>> RealtimeControl<S>::finish_realtime(
    realtime::StoppedRealtimeProcessor stopped) && {
    using K = typename FinishRealtimeError<S>::Kind;
    auto* token = std::get_if<realtime::RealtimeToken<S>>(&stopped.inner);
    if (token == nullptr) {
        return base::fail(FinishRealtimeError<S>{K::ForeignProcessor, std::move(stream_), std::move(stopped), 0});
    }
    auto taken = stream_.prepared_->finish_realtime(std::move(*token));
    if (!taken) {
        // The token was moved out for the attempt, so it is put back before the stopped processor
        // is returned. The caller can then offer it to the stream it belongs to.
        stopped.inner.template emplace<realtime::RealtimeToken<S>>(std::move(taken.error().token));
        return base::fail(FinishRealtimeError<S>{K::ForeignProcessor, std::move(stream_), std::move(stopped), 0});
    }
    prepared::ActivePlugin& plugin = stream_.prepared_->owner().plugin;
    vst::tresult result = plugin.processor->setProcessing(true);
    if (result != vst::kResultOk && result != vst::kNotImplemented) {
        // The token has been accepted by now and cannot be given back, so this error returns the
        // stream with no stopped processor.
        return base::fail(FinishRealtimeError<S>{K::RestoreFailed, std::move(stream_), std::nullopt, result});
    }
    plugin.processing = true;
    return std::move(stream_);
}

template class RealtimeControl<float>;
template class RealtimeControl<double>;
template struct BlockAudio<float>;
template struct BlockAudio<double>;

// Copies a window of each supplied bus into a flat list of channels and returns a mask of the
// buses written. Destinations of other buses are left untouched. Nothing is checked here: sources
// must reach window_start + frames, and destinations must hold the frames.
template <class S>
std::uint64_t stage(audio_input::AudioInput<S> input, std::span<const std::size_t> bus_channels,
                    std::size_t window_start, std::size_t frames, std::span<const std::span<S>> destination) {
    std::uint64_t mask = 0;
    for (const auto& entry : input) {
        std::size_t first = 0;
        // A bus starts after the channels of all buses before it. With channel counts 2, 1 and 2,
        // bus 2 starts at flat channel 3.
        for (std::size_t b = 0; b < entry.bus; ++b) {
            first += bus_channels[b];
        }
        for (std::size_t c = 0; c < entry.channels.size(); ++c) {
            std::copy_n(entry.channels[c].begin() + static_cast<std::ptrdiff_t>(window_start), frames,
                        destination[first + c].begin());
        }
        // The mask has 64 bits, and shifting by 64 or more would be undefined. Higher buses are
        // copied but leave no mark; buses 0 and 2 give the mask 5.
        if (entry.bus < 64) {
            mask |= std::uint64_t{1} << entry.bus;
        }
    }
    return mask;
}

template std::uint64_t stage<float>(audio_input::AudioInput<float>, std::span<const std::size_t>, std::size_t,
                                    std::size_t, std::span<const std::span<float>>);
template std::uint64_t stage<double>(audio_input::AudioInput<double>, std::span<const std::size_t>, std::size_t,
                                     std::size_t, std::span<const std::span<double>>);

}  // namespace kavlo::stream
