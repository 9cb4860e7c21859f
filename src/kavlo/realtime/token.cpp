/*
 * Runs a plug-in's processor chunk by chunk and, at the end, turns the token into a record of how
 * the run went. assemble allocates buses, lists, queues and shared state up front and returns the
 * token together with a handle that shares the lanes, the state and the emitted ring.
 * process_chunk_inner checks for a fault, a bad length or a quiesce, clears and stages the input,
 * lets the scheduler add due commands, calls the processor and only then publishes results and
 * advances the position. A failed chunk latches a fault in the shared state, and later chunks meet
 * it first and answer with silence.
 */
#include "kavlo/realtime/token.h"

#include <algorithm>
#include <limits>

#include "base/invariant.h"

namespace kavlo::realtime {
namespace {

namespace vst = sys::vst;

// Stream positions reach the plug-in as signed 64-bit sample counts, so they must not pass this
// value.
constexpr std::uint64_t kLargestPosition = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A plug-in may leave setProcessing unimplemented, so that answer is no failure.
bool processing_accepted(vst::tresult result) {
    return result == vst::kResultOk || result == vst::kNotImplemented;
}

template <class S>
std::vector<prepared::BusStorage<S>> storage_for(const std::vector<std::uint64_t>& channels, std::size_t frames) {
    std::vector<prepared::BusStorage<S>> buses;
    buses.reserve(channels.size());
    for (std::uint64_t count : channels) {
        buses.emplace_back(static_cast<std::size_t>(count), frames);
    }
    return buses;
}

/// One flag per bus: the given flag where the list reaches, active beyond it.
std::vector<bool> activation_for(std::size_t buses, const std::vector<bool>& given) {
    std::vector<bool> flags(buses, true);
    // Copies no more than both lists hold: three buses with a given list of {false} become false,
    // true, true, and surplus flags are ignored.
    std::copy_n(given.begin(), std::min(buses, given.size()), flags.begin());
    return flags;
}

}  // namespace

// Clears whole channels and not just the current frames, because it also runs when the frame count
// itself was refused.
template <class S>
void RtStorage<S>::zero_outputs() {
    for (auto& bus : outputs) {
        for (std::size_t c = 0; c < bus.channel_count(); ++c) {
            std::ranges::fill(bus.channel(c), S{0});
        }
    }
}

// Adds input events that were rejected to output events that found the list full, and does the
// same for points in both directions. The other emitted-event losses are reported by
// publish_emitted_events.
template <class S>
std::pair<std::uint64_t, std::uint64_t> RtStorage<S>::staged_overflow() const {
    std::uint64_t events_lost = emitted_events.buffer().counter(emitted::Counter::ListFull) + events->rejected;
    std::uint64_t points_lost = std::uint64_t{input_parameters.dropped()} + std::uint64_t{output_parameters.dropped()};
    return {events_lost, points_lost};
}

// Sums the panics recorded by the host objects lent to the plug-in; any value but zero fails the
// chunk.
template <class S>
std::uint64_t RtStorage<S>::staged_host_panics() const {
    return std::uint64_t{events->count.panics} + emitted_events.panics() + input_parameters.panics() +
           output_parameters.panics();
}

template <class S>
void RtStorage<S>::stage_flat_audio_input(std::span<const std::span<const S>> channels, std::size_t frames) {
    std::size_t running = 0;
    for (std::size_t bus = 0; bus < inputs.size() && bus < input_buffers.size(); ++bus) {
        auto& storage = inputs[bus];
        if (input_active[bus]) {
            // Stops at the end of either list; channels that were not supplied keep the silence
            // written by prepare_buses.
            for (std::size_t c = 0; c < storage.channel_count() && running + c < channels.size(); ++c) {
                std::copy_n(channels[running + c].begin(), frames, storage.channel(c).begin());
            }
            storage.refresh_pointers();
            input_buffers[bus] = storage.as_audio_bus_buffers();
        }
        // An inactive bus still takes up its place in the flat list. With two stereo buses and the
        // first inactive, the second reads channels 2 and 3.
        running += static_cast<std::size_t>(input_channels[bus]);
    }
}

template <class S>
RealtimeToken<S>::RealtimeToken(RealtimeScheduler scheduler, RtStorage<S> storage, TokenAssembly& a,
                                std::shared_ptr<SharedRealtimeState> shared, std::shared_ptr<CommandLanes> lanes,
                                std::shared_ptr<EmittedRing> emitted)
    : module_(std::move(a.module)),
      scheduler_(std::move(scheduler)),
      storage_(std::move(storage)),
      max_block_frames_(std::max<std::uint64_t>(1, a.max_block_frames)),
      processor_(std::move(a.processor)),
      topology_(std::move(a.topology)),
      shared_(std::move(shared)),
      lanes_(std::move(lanes)),
      emitted_(std::move(emitted)),
      event_input_buses_(a.event_input_buses),
      sample_rate_(a.sample_rate),
      pair_(a.pair) {
    // Keeps each input bus's channel count and active flag, against which validate_audio_input
    // checks the callback's buffers.
    for (std::size_t bus = 0; bus < storage_.input_channels.size(); ++bus) {
        input_shapes_.push_back({static_cast<std::size_t>(storage_.input_channels[bus]), storage_.input_active[bus]});
    }
}

template <class S>
std::pair<RealtimeToken<S>, RealtimeHandle> RealtimeToken<S>::assemble(TokenAssembly a) {
    const RealtimeCapacities& caps = a.capacities;
    // A block size of zero is raised to one, as the constructor does for max_block_frames_, so the
    // buffers and the accepted chunk length agree.
    auto frames = static_cast<std::size_t>(std::max<std::uint64_t>(1, a.max_block_frames));

    RtStorage<S> storage{
        storage_for<S>(a.input_channels, frames),
        storage_for<S>(a.output_channels, frames),
        {},
        {},
        a.input_channels,
        a.output_channels,
        activation_for(a.input_channels.size(), a.input_active),
        activation_for(a.output_channels.size(), a.output_active),
        hostside::event_list::EventList::bounded(static_cast<std::size_t>(caps.event_capacity)),
        hostside::emitted_list::EmittedEventList(static_cast<std::size_t>(caps.event_capacity),
                                                 a.event_output_channels),
        hostside::param_changes::ParameterChanges::pooled(static_cast<std::size_t>(caps.param_queue_capacity),
                                                          static_cast<std::size_t>(caps.param_point_capacity)),
        hostside::param_changes::ParameterChanges::pooled(static_cast<std::size_t>(caps.param_queue_capacity),
                                                          static_cast<std::size_t>(caps.param_point_capacity)),
    };
    // One view per bus is added now, so that chunks only overwrite entries and the vectors never
    // grow on the audio thread.
    for (auto& bus : storage.inputs) {
        storage.input_buffers.push_back(bus.as_audio_bus_buffers());
    }
    for (auto& bus : storage.outputs) {
        storage.output_buffers.push_back(bus.as_audio_bus_buffers());
    }

    auto shared = std::make_shared<SharedRealtimeState>();
    auto lanes = std::make_shared<CommandLanes>(caps.command_capacity, caps.emergency_capacity);
    RealtimeScheduler scheduler(lanes, shared, static_cast<std::size_t>(caps.pending_capacity),
                                caps.max_commands_per_chunk, a.sample_rate);
    auto emitted =
        std::make_shared<EmittedRing>(static_cast<std::size_t>(std::max<std::uint64_t>(1, caps.event_capacity)));
    RealtimeHandle handle(lanes, shared, emitted, a.event_input_buses, a.sample_rate);
    // Built last because it takes over the shared pointers that the scheduler and the handle have
    // copied, and moves the module, processor and topology out of the assembly.
    RealtimeToken token(std::move(scheduler), std::move(storage), a, std::move(shared), std::move(lanes),
                        std::move(emitted));
    return {std::move(token), std::move(handle)};
}

template <class S>
RealtimeToken<S>::~RealtimeToken() {
    // A token whose contents were moved away holds no shared state, and must not disconnect the
    // handle that its successor still serves.
    if (shared_) {
        empty_emitted_ring();
        shared_->disconnect();
    }
    // Released in the body, before any member is destroyed, so module_ still exists while the
    // processor goes away.
    processor_.reset();
}

template <class S>
void RealtimeToken<S>::empty_emitted_ring() {
    if (emitted_) {
        while (emitted_->try_pop()) {
        }
    }
}

template <class S>
base::Result<void, RealtimeFault> RealtimeToken<S>::begin_processing() {
    vst::tresult result = processor_->setProcessing(true);
    if (processing_accepted(result)) {
        // Set only on acceptance, so end_processing sends no stop to a processor that never
        // started.
        processing_ = true;
        return {};
    }
    empty_emitted_ring();
    RealtimeFault fault{RealtimeFault::Kind::SetProcessingFailed, result};
    latch(fault);
    return base::fail(fault);
}

template <class S>
base::Result<void, RealtimeFault> RealtimeToken<S>::end_processing() {
    empty_emitted_ring();
    if (!processing_) {
        return {};
    }
    // Cleared before the call, so a stop that the plug-in refuses is not sent again.
    processing_ = false;
    vst::tresult result = processor_->setProcessing(false);
    if (processing_accepted(result)) {
        return {};
    }
    RealtimeFault fault{RealtimeFault::Kind::SetProcessingFailed, result};
    latch(fault);
    return base::fail(fault);
}

// The shared way out for a chunk that cannot finish: the receipt fails if there is one, unread
// emitted events are discarded, the fault is latched and the outputs are silenced. The fault is
// returned so that callers can pass it straight on.
template <class S>
RealtimeFault RealtimeToken<S>::fail_chunk(RealtimeFault fault, std::optional<std::uint64_t> receipt) {
    if (receipt) {
        shared_->mark_receipt_failed(*receipt);
    }
    empty_emitted_ring();
    latch(fault);
    storage_.zero_outputs();
    return fault;
}

template <class S>
void RealtimeToken<S>::prepare_buses(std::size_t frames) {
    // Only the first frames samples are cleared, as the processor is told of no more. The bus
    // views are handed over by mutable pointer, so they are rebuilt here and not taken as the last
    // call left them.
    auto clear = [frames](std::vector<prepared::BusStorage<S>>& buses, std::vector<vst::AudioBusBuffers>& buffers) {
        for (std::size_t b = 0; b < buses.size() && b < buffers.size(); ++b) {
            auto& bus = buses[b];
            for (std::size_t c = 0; c < bus.channel_count(); ++c) {
                std::fill_n(bus.channel(c).begin(), frames, S{0});
            }
            bus.refresh_pointers();
            buffers[b] = bus.as_audio_bus_buffers();
        }
    };
    clear(storage_.inputs, storage_.input_buffers);
    clear(storage_.outputs, storage_.output_buffers);
}

template <class S>
void RealtimeToken<S>::stage_buses(const BusesChunkInput<S>& input, std::size_t frames) {
    for (const auto& entry : input.inputs) {
        // An entry for a bus that does not exist is skipped without failing the chunk.
        if (entry.bus >= storage_.inputs.size()) {
            continue;
        }
        auto& bus = storage_.inputs[entry.bus];
        for (std::size_t c = 0; c < entry.channels.size() && c < bus.channel_count(); ++c) {
            // The offset selects this chunk's part of the callback input: for 1024 frames in
            // chunks of 512, the second chunk copies from sample 512.
            std::copy_n(entry.channels[c].begin() + static_cast<std::ptrdiff_t>(input.offset), frames,
                        bus.channel(c).begin());
        }
        bus.refresh_pointers();
        storage_.input_buffers[entry.bus] = bus.as_audio_bus_buffers();
    }
}

template <class S>
void RealtimeToken<S>::publish_emitted_events() {
    const emitted::EmittedEventBuffer& buffer = storage_.emitted_events.buffer();
    const auto& events = buffer.events();
    std::uint64_t unpublished = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Stops at the first refused push, so the reader gets an unbroken run from the start of
        // the chunk. If the eighth of ten events is refused, three count as unpublished.
        if (!emitted_->try_push(events[i])) {
            unpublished = events.size() - i;
            break;
        }
    }
    using emitted::Counter;
    shared_->add_emitted_event_stats({buffer.counter(Counter::ListFull), buffer.counter(Counter::CaptureFull),
                                      buffer.counter(Counter::Oversized), buffer.counter(Counter::Invalid),
                                      buffer.counter(Counter::Unsupported), unpublished});
}

template <class S>
base::Result<void, RealtimeFault> RealtimeToken<S>::process_chunk_inner(std::uint32_t frames,
                                                                        const ChunkInput<S>& input) {
    using K = RealtimeFault::Kind;
    // A fault is permanent for the token: each later chunk returns the same one without calling
    // the plug-in.
    if (auto latched = shared_->latched_fault()) {
        empty_emitted_ring();
        storage_.zero_outputs();
        return base::fail(*latched);
    }
    if (frames == 0 || frames > max_block_frames_) {
        return base::fail(fail_chunk({K::InvariantViolation, 0}, std::nullopt));
    }
    // An acknowledged quiesce is a success with silent output. The scheduler does not run and the
    // position stands still, so waiting commands remain in their lanes.
    if (shared_->quiesce.load(std::memory_order_acquire) == quiesce_stage::kAcknowledged) {
        empty_emitted_ring();
        storage_.zero_outputs();
        return {};
    }
    std::uint64_t end = position_ + frames;
    // The first test catches unsigned wraparound, the second keeps the end within the signed
    // range.
    if (end < position_ || end > kLargestPosition) {
        return base::fail(fail_chunk({K::InvariantViolation, 0}, std::nullopt));
    }

    // Clearing comes before staging, so inputs that nobody supplies are silent and lists hold
    // nothing from the last chunk. Input of neither kind below leaves all buses silent.
    prepare_buses(frames);
    storage_.events->reset();
    storage_.emitted_events.begin_block(position_, frames);
    storage_.input_parameters.clear();
    storage_.output_parameters.clear();
    if (const auto* buses = std::get_if<BusesChunkInput<S>>(&input)) {
        stage_buses(*buses, frames);
    } else if (const auto* flat = std::get_if<FlatChunkInput<S>>(&input)) {
        storage_.stage_flat_audio_input(flat->channels, frames);
    }
    // Must follow the clearing of the event list and the parameter queues, since it fills both.
    vst::ProcessContext context =
        scheduler_.stage_chunk(position_, frames, *storage_.events, storage_.input_parameters);
    std::optional<std::uint64_t> receipt = scheduler_.take_pending_receipt();

    vst::ProcessData data{};
    data.processMode = vst::kRealtime;
    data.symbolicSampleSize = std::is_same_v<S, float> ? vst::kSample32 : vst::kSample64;
    data.numSamples = static_cast<vst::int32>(frames);
    data.numInputs = static_cast<vst::int32>(storage_.input_buffers.size());
    data.numOutputs = static_cast<vst::int32>(storage_.output_buffers.size());
    data.inputs = storage_.input_buffers.empty() ? nullptr : storage_.input_buffers.data();
    data.outputs = storage_.output_buffers.empty() ? nullptr : storage_.output_buffers.data();
    data.inputParameterChanges = storage_.input_parameters.changes();
    data.outputParameterChanges = storage_.output_parameters.changes();
    data.inputEvents = storage_.events->list();
    data.outputEvents = storage_.emitted_events.list();
    // Points to a local, so it is valid only during the call below.
    data.processContext = &context;
    vst::tresult result = processor_->process(&data);

    // Only kResultOk passes here; unlike with setProcessing, kNotImplemented is a failure.
    if (result != vst::kResultOk) {
        return base::fail(fail_chunk({K::ProcessFailed, result}, receipt));
    }
    if (storage_.staged_host_panics() != 0) {
        return base::fail(fail_chunk({K::Panicked, 0}, receipt));
    }
    if (auto latched = shared_->latched_fault()) {
        // Latched by someone else during the call, such as a restart request that needs a new preparation.
        return base::fail(fail_chunk(*latched, receipt));
    }
    // Marked applied only now, because every failure above has to fail the receipt instead.
    if (receipt) {
        shared_->mark_receipt_applied(*receipt);
    }
    publish_emitted_events();
    // Counts the frames from the last transport command to the chunk's end. A failed chunk returns
    // before this point, so its position does not advance.
    scheduler_.account_to(end);
    position_ = end;
    shared_->stream_position.store(end, std::memory_order_release);
    auto [events_lost, points_lost] = storage_.staged_overflow();
    if (events_lost != 0) {
        shared_->event_overflow.fetch_add(events_lost, std::memory_order_relaxed);
    }
    if (points_lost != 0) {
        shared_->parameter_overflow.fetch_add(points_lost, std::memory_order_relaxed);
    }
    shared_->chunks_processed.fetch_add(1, std::memory_order_relaxed);
    return {};
}

template <class S>
base::Result<void, audio_input::AudioInputError> RealtimeToken<S>::validate_audio_input(
    audio_input::AudioInput<S> inputs, std::size_t frames) const {
    return audio_input::validate_buses<S>(inputs, input_shapes_, frames);
}

template <class S>
base::Result<void, RealtimeFault> RealtimeToken<S>::process_chunk_with_input(std::uint32_t frames,
                                                                             audio_input::AudioInput<S> inputs,
                                                                             std::size_t offset, std::size_t total) {
    // The whole callback input is checked against total, and then the chunk's window of frames at
    // offset against the same length; a caller must have validated both already.
    base::invariant(
        validate_audio_input(inputs, total).has_value() && audio_input::check_window(offset, frames, total).has_value(),
        "callback validates the full input before processing");
    return process_chunk_inner(frames, BusesChunkInput<S>{offset, inputs});
}

template class RealtimeToken<float>;
template class RealtimeToken<double>;
template struct RtStorage<float>;
template struct RtStorage<double>;

StoppedRealtimeProcessor StoppedRealtimeProcessor::from(RealtimeProcessorToken token) {
    return from(std::move(token.inner));
}

StoppedRealtimeProcessor StoppedRealtimeProcessor::from(TokenInner inner) {
    // The reference outlives the move of inner below: the token's shared pointer moves, but the
    // state it points to stays where it is.
    const SharedRealtimeState& s = *std::visit([](const auto& t) { return t.shared().get(); }, inner);
    StoppedRealtimeProcessor stopped{std::move(inner)};
    stopped.fault = s.latched_fault();
    stopped.callbacks_entered = s.callbacks_entered.load(std::memory_order_relaxed);
    stopped.silent_callbacks = s.silent_callbacks.load(std::memory_order_relaxed);
    stopped.chunks_processed = s.chunks_processed.load(std::memory_order_relaxed);
    stopped.stream_position = s.stream_position.load(std::memory_order_acquire);
    stopped.dropped_commands =
        s.refused_commands.load(std::memory_order_relaxed) + s.scheduler_drops.load(std::memory_order_relaxed);
    stopped.event_overflow = s.event_overflow.load(std::memory_order_relaxed);
    stopped.parameter_overflow = s.parameter_overflow.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < kEmittedStatCount; ++i) {
        stopped.emitted_counters[i] = s.emitted_counters[i].load(std::memory_order_relaxed);
    }
    return stopped;
}

}  // namespace kavlo::realtime
