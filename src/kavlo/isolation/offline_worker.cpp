/*
 * Runs a plug-in as the offline rendering worker, block by block, under a host's control.
 * `receive_prepare_prologue` gathers control frames until the Prepare record,
 * `open_offline_engine` opens the plug-in chosen by the environment, and `run_offline_worker` then
 * loops over laps numbered from 1. In each lap a control frame gives the frame count, audio and
 * commands come from the data plane's slots, the engine renders, and audio and status are
 * published before the input is acknowledged. The lap number doubles as the sequence of each slot,
 * and one `Scratch` holds buffers and totals for the run. A failed render publishes a fault status
 * and ends the run.
 */
#include "kavlo/isolation/offline_worker.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/checked.h"
#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/isolation/worker_plugin.h"

namespace kavlo_isolation::offline {

namespace {

namespace ts = tunla::session;
namespace rt = kavlo::realtime;
namespace bw = blockwire;
namespace au = kavlo::audio_unit;
using kavlo::stream::InProcessStream;

// At this capacity the sum is 4,294,967,168, which leaves 127 bytes below 2^32; one more event of
// 1,088 bytes would pass it. `run_blocks` holds the negotiated capacity to this limit.
constexpr std::uint64_t kLargestEventCapacity = 3'947'580;  // 128 + 1088 × this still fits 32 bits
// Passed to the unit as its emitted-event capacity when capture is asked for; without capture the
// unit is opened with 0.
constexpr std::size_t kAudioUnitCaptureCapacity = 4096;

SessionBootstrapError offline_prepare(const char* reason) {
    return SessionBootstrapError(session::bootstrap::OfflinePrepare{reason});
}
SessionBootstrapError realtime_prepare(const char* reason) {
    return SessionBootstrapError(session::bootstrap::RealtimePrepare{reason});
}
// `detail` stays 0 unless the caller has a number worth reporting; `receive_lap` passes the kind
// of the record that arrived in place of a lap.
SessionBootstrapError offline_protocol(const char* reason, std::uint64_t detail = 0) {
    return SessionBootstrapError(session::bootstrap::OfflineProtocol{reason, detail});
}
SessionBootstrapError session_failure(ts::SessionFailure failure) {
    return SessionBootstrapError(session::bootstrap::Session{failure});
}

// Takes the encoder's whole result, so that callers can encode and send in one expression. A
// refused encoding becomes a prepare error and nothing is sent; a failed send becomes a session
// error.
base::Result<void, SessionBootstrapError> send_encoded(ReceiverSession& session, std::uint32_t kind,
                                                       base::Result<std::vector<std::uint8_t>, offband::Refusal> bytes,
                                                       ts::AbsoluteDeadline deadline) {
    if (!bytes) {
        return base::fail(offline_prepare(bytes.error()));
    }
    if (auto sent = session.send_control(kind, *bytes, deadline); !sent) {
        return base::fail(session_failure(sent.error()));
    }
    return {};
}

// Turns one command event into the message type that the engines take, field by field. The visitor
// has no catch-all case, so a new event type needs its own lambda here.
kavlo::midi::MidiMessage midi_message_of(const rt::RealtimeEvent& event) {
    namespace m = kavlo::midi;
    return std::visit(base::overloaded{
                          [](const rt::event::NoteOn& e) -> m::MidiMessage {
                              return m::NoteOn{e.channel, e.note, e.velocity, e.note_id};
                          },
                          [](const rt::event::NoteOff& e) -> m::MidiMessage {
                              return m::NoteOff{e.channel, e.note, e.velocity, e.note_id};
                          },
                          [](const rt::event::PolyPressure& e) -> m::MidiMessage {
                              return m::PolyPressure{e.channel, e.note, e.pressure, e.note_id};
                          },
                          [](const rt::event::ControlChange& e) -> m::MidiMessage {
                              return m::ControlChange{e.channel, e.controller, e.value};
                          },
                          [](const rt::event::ChannelPressure& e) -> m::MidiMessage {
                              return m::ChannelPressure{e.channel, e.pressure};
                          },
                          [](const rt::event::PitchBend& e) -> m::MidiMessage {
                              return m::PitchBend{e.channel, e.value};
                          },
                          [](const rt::event::Program& e) -> m::MidiMessage {
                              return m::ProgramChange{e.channel, e.program};
                          },
                          [](const rt::event::NoteExpression& e) -> m::MidiMessage {
                              // Expression numbers above 4 are folded into 4 before the cast, so 9
                              // arrives as 4 and the enum gets a value from 0 to 4 whatever the
                              // command held.
                              return m::NoteExpression{
                                  static_cast<m::ExpressionKind>(std::min<std::uint8_t>(e.expression, 4)), e.note_id,
                                  e.value};
                          },
                      },
                      event);
}

// Shared by both sample types and by the two public `plugin_metadata_from` overloads. Audio inputs
// carry the bus's current activation, while event buses use the overload that takes no activation
// argument.
template <class S>
offband::PluginMetadata metadata_of_stream(const InProcessStream<S>& stream) {
    offband::PluginMetadata metadata;
    for (const auto& bus : stream.input_buses()) {
        metadata.audio_inputs.push_back(offband::bus_layout_of(bus, bus.active));
    }
    for (const auto& bus : stream.event_input_buses()) {
        metadata.event_inputs.push_back(offband::bus_layout_of(bus));
    }
    for (const auto& bus : stream.event_output_buses()) {
        metadata.event_outputs.push_back(offband::bus_layout_of(bus));
    }
    for (const auto& route : stream.routes()) {
        // The braces fill `RouteLayout` by position: source media type, bus and channel, then the
        // same three for the target. All six words have the same type, so a swapped pair would
        // still compile and send the route the wrong way round.
        metadata.routes.push_back({static_cast<std::uint32_t>(route.source.media_type), route.source.bus_index,
                                   route.source.channel, static_cast<std::uint32_t>(route.target.media_type),
                                   route.target.bus_index, route.target.channel});
    }
    return metadata;
}

// Opens in dependency order: module, factory, class, then stream, each made from the one before. A
// failure at one of these steps gives an empty result without its cause, and what was opened so
// far is released by the locals' destructors.
template <class S>
std::optional<OfflineWorkerEngine> open_vst3(const workerplugin::Vst3Selection& selection,
                                             const EngineSettings& settings,
                                             const std::optional<std::vector<std::uint8_t>>& state, bool capture) {
    auto module = kavlo::module::Module::open(selection.bundle_path);
    if (!module) {
        return std::nullopt;
    }
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto selected = workerplugin::selected_class(selection, factory);
    if (!selected) {
        return std::nullopt;
    }
    const kavlo::id::ClassId class_id = *selected;
    // The saved state travels inside the stream configuration, so the stream is given it at
    // opening together with the sample rate, the largest block and the offline process mode.
    const kavlo::stream::StreamConfig config = workerplugin::worker_stream_config(
        state, settings.sample_rate, settings.max_block_frames, kavlo::stream::ProcessMode::Offline);
    // Capture is decided twice: here for how the stream is opened, and again in each lap by a flag
    // in the command batch that picks the processing call.
    auto stream = capture ? InProcessStream<S>::open_event_aware(factory, class_id, config)
                          : InProcessStream<S>::open(factory, class_id, config);
    if (!stream) {
        return std::nullopt;
    }
    // The module and the factory move into the engine along with the stream, so that they live as
    // long as the stream made from them. `finish` relies on this when it closes the stream first.
    auto engine =
        std::make_unique<Vst3Engine<S>>(Vst3Engine<S>{std::move(*module), std::move(factory), std::move(*stream)});
    return OfflineWorkerEngine(OfflineWorkerEngine::Value(std::move(engine)));
}

// Opens an Audio Unit for 32-bit sessions. When capture is asked for, the unit must also prove
// able to deliver MIDI output, or no engine is returned.
std::optional<OfflineWorkerEngine> open_audio_unit(const au::AudioUnitComponent& component,
                                                   const EngineSettings& settings,
                                                   const std::optional<std::vector<std::uint8_t>>& state,
                                                   bool capture) {
    // A unit is rendered through `Scratch<float>`, so a session in another sample format is turned
    // away before the component is opened.
    if (settings.sample_format != bw::kSampleFormatF32) {
        return std::nullopt;
    }
    // Keeps "no state" apart from "a state of zero bytes": the first stays an empty optional, the
    // second becomes a present, empty span. The span borrows the caller's vector, which has to
    // outlive the open call.
    std::optional<std::span<const std::uint8_t>> state_bytes;
    if (state) {
        state_bytes = std::span<const std::uint8_t>(*state);
    }
    auto unit = au::AudioUnitInstance::open_with_emitted_event_capacity(
        component, settings.max_block_frames, true, state_bytes, capture ? kAudioUnitCaptureCapacity : 0,
        settings.sample_rate);
    if (!unit) {
        return std::nullopt;
    }
    // Both conditions are needed for capture: the output callback, and at least one named MIDI
    // output to report in the metadata. A unit that lacks either is finished explicitly here,
    // since it is not yet inside an engine whose destructor would do it.
    if (capture && (!unit->midi_output_callback_supported() || unit->midi_output_names().empty())) {
        [[maybe_unused]] auto finished = std::move(*unit).finish();
        return std::nullopt;
    }
    return OfflineWorkerEngine(OfflineWorkerEngine::Value(std::make_unique<au::AudioUnitInstance>(std::move(*unit))));
}

/// Waits for sequence `n` of `role` without sleeping: a processor hint for the first 1,024 tries, then a yield.
base::Result<plane::ReadReceipt, SessionBootstrapError> wait_for_slot(plane::DataPlane& plane, layout::RegionRole role,
                                                                      std::uint64_t n, std::span<std::uint8_t> bytes,
                                                                      ts::AbsoluteDeadline deadline) {
    for (std::uint64_t tries = 0;; ++tries) {
        // The read comes before the deadline check, so a slot that is already filled is returned
        // even when the deadline has just passed. An outcome that is neither a receipt nor a fault
        // means the sequence is not there yet, and the loop goes on.
        auto outcome = plane.read(role, n, bytes);
        if (auto* receipt = std::get_if<plane::ReadReceipt>(&outcome)) {
            return *receipt;
        }
        if (auto* fault = std::get_if<records::FaultBody>(&outcome)) {
            return base::fail(SessionBootstrapError(session::bootstrap::DataPlaneFault{*fault}));
        }
        if (deadline.is_expired()) {
            return base::fail(SessionBootstrapError(session::bootstrap::OfflineDeadlineExpired{}));
        }
        if (tries < 1024) {
            __builtin_ia32_pause();
        } else {
            ::sched_yield();
        }
    }
}

// Rewraps a data-plane fault as the worker's own error type, which lets the publishing code use
// `TRY` on each plane call.
base::Result<void, SessionBootstrapError> plane_step(base::Result<void, records::FaultBody> step) {
    if (!step) {
        return base::fail(SessionBootstrapError(session::bootstrap::DataPlaneFault{step.error()}));
    }
    return {};
}

// Backs the hook that hangs the worker. It sleeps instead of spinning and looks at no deadline, so
// the process stays until something outside ends it.
[[noreturn]] void hang_forever() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

// Running sums over the laps published so far. `publish_lap` replaces them as its last step, so a
// fault status reports the state after the last complete lap and leaves the failed one out.
struct Totals {
    std::uint64_t frames = 0;
    std::uint64_t blocks = 0;
    std::uint64_t dropped_points = 0;
};

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

/// The per-block buffers, made once before the first block.
template <class S>
struct Scratch {
    // Raw slot contents, sized for the largest legal block. They are not cleared between laps, so
    // a reader must stop at the receipt's length, and a writer must publish just the length its
    // encoder returned.
    std::vector<std::uint8_t> input_bytes, output_bytes, command_bytes, status_bytes;
    std::vector<rt::RealtimeCommand> commands;
    // The decoded commands of the current lap, sorted by kind; `rebuild_block_commands` empties
    // and refills it each time.
    BlockCommands block;
    std::vector<std::vector<S>> inputs, outputs;
    std::vector<std::span<S>> input_spans, output_spans;
    std::vector<std::span<const S>> input_views, output_views;
    Totals totals;

    // Sizes everything from the negotiated counts, so that no lap needs a larger buffer. The spans
    // point into the channel vectors built here, so those vectors must not be resized later, and a
    // copied `Scratch` would still point at the original's samples.
    explicit Scratch(const OfflineCounts& c) {
        const std::size_t width = sizeof(S);
        // For two 32-bit channels and a ceiling of 512 frames the samples take 4 × 2 × 512 = 4,096
        // bytes, plus the header; a 64-bit session needs 8,192 plus the header.
        input_bytes.assign(bw::kAudioHeaderBytes + width * c.input_channels * c.block_ceiling, 0);
        output_bytes.assign(bw::kAudioHeaderBytes + width * c.output_channels * c.block_ceiling, 0);
        command_bytes.assign(bw::kCommandHeaderBytes + bw::kCommandRecordBytes * c.command_capacity, 0);
        status_bytes.assign(bw::kStatusHeaderBytes + bw::kEmittedRecordBytes * c.event_capacity, 0);
        // The decoder writes into existing elements, so this vector is given its full size. The
        // lists below are appended to and are reserved instead. A command adds at most one entry
        // to one of them, so the command capacity is enough for each.
        commands.resize(c.command_capacity);
        block.events.reserve(c.command_capacity);
        block.points.reserve(c.command_capacity);
        block.audio_unit_points.reserve(c.command_capacity);
        inputs.assign(c.input_channels, std::vector<S>(c.block_ceiling, S{0}));
        outputs.assign(c.output_channels, std::vector<S>(c.block_ceiling, S{0}));
        for (auto& channel : inputs) {
            input_spans.emplace_back(channel);
        }
        for (auto& channel : outputs) {
            output_spans.emplace_back(channel);
        }
    }

    /// The first `frames` samples of every channel, as read-only views.
    void view(std::uint32_t frames) {
        // Clearing keeps the storage, so after the first lap the views are rebuilt without
        // growing. `frames` must not exceed the block ceiling, which `receive_lap` has checked by
        // then. The output views alias the channels, so they may be made before rendering and show
        // the rendered samples afterwards.
        input_views.clear();
        output_views.clear();
        for (auto& channel : inputs) {
            input_views.emplace_back(channel.data(), frames);
        }
        for (auto& channel : outputs) {
            output_views.emplace_back(channel.data(), frames);
        }
    }
};

/// How a block failed: the fault published for it.
using BlockFault = rt::RealtimeFault;

// Stands for failures that carry no code from the plug-in, so the code is 0 and `fault_word`
// leaves it out.
BlockFault invariant_fault() {
    return {rt::RealtimeFault::Kind::InvariantViolation, 0};
}

// Keeps the plug-in's own result code when a call into it failed. Other stream errors have no such
// code and are reported as an invariant violation.
BlockFault fault_of(const kavlo::stream::StreamError& error) {
    if (error.kind == kavlo::stream::StreamError::Kind::PluginCall) {
        return {rt::RealtimeFault::Kind::ProcessFailed, error.result};
    }
    return invariant_fault();
}

// The same split for Audio Units: a failed call passes its status on as a signed 32-bit code,
// anything else becomes an invariant violation.
BlockFault fault_of(const au::AudioUnitInstanceError& error) {
    if (error.kind == au::AudioUnitInstanceError::Kind::Call) {
        return {rt::RealtimeFault::Kind::ProcessFailed, static_cast<std::int32_t>(error.status)};
    }
    return invariant_fault();
}

// Packs a fault into 64 bits, with the kind in the upper half and the code in the lower. The lower
// half stays 0 for kinds other than the two that carry a code.
std::uint64_t fault_word(const BlockFault& fault) {
    const bool coded = fault.kind == rt::RealtimeFault::Kind::ProcessFailed ||
                       fault.kind == rt::RealtimeFault::Kind::SetProcessingFailed;
    // The code is made unsigned before it is widened. A code of -1 then gives a lower half of
    // 0xFFFFFFFF; widened as a signed number it would set the upper 32 bits too and wipe out the
    // kind.
    return (static_cast<std::uint64_t>(fault.kind) << 32) | (coded ? static_cast<std::uint32_t>(fault.code) : 0u);
}

/// Publishes the status of a failed block and gives the error that ends the worker.
SessionBootstrapError publish_fault_status(plane::DataPlane& plane, std::uint32_t latency, std::uint32_t event_capacity,
                                           const Totals& totals, const BlockFault& fault, std::uint64_t sequence,
                                           std::span<std::uint8_t> status_bytes) {
    // The status goes into the failed lap's own sequence, with no events and the totals from
    // before that lap. No audio is published and nothing is acknowledged for the lap.
    const std::uint64_t word = fault_word(fault);
    bw::StatusBlock status;
    status.flags = word != 0 ? bw::status_flags::kFaulted : 0;
    status.engine_word = latency;
    status.stream_position = totals.frames;
    status.processed_blocks = totals.blocks;
    status.fault = word;
    status.parameter_overflows = totals.dropped_points;
    auto length = bw::StatusEventBatch::encode_into({}, status, {}, status_bytes, event_capacity);
    base::invariant(length.has_value(), "an empty fault batch fits every negotiated event capacity");
    // If the status itself cannot be published, the plane's fault is returned in place of the
    // render fault. Either way the caller gets an error, so the run ends here.
    if (auto published = plane.publish(layout::kStatus, sequence, status_bytes.first(*length)); !published) {
        return SessionBootstrapError(session::bootstrap::DataPlaneFault{published.error()});
    }
    return SessionBootstrapError(session::bootstrap::OfflineRender{word});
}

/// What one rendered block leaves for its status: the emitted events and their counters when captured.
struct Rendered {
    // A view of events stored outside this struct. `publish_lap` encodes them within the same lap,
    // before the engine is asked for another block.
    std::span<const kavlo::emitted::EmittedEvent> events;
    bw::StatusEventBatch::Statistics statistics{};
    // Stays 0 for Audio Units; the VST3 path fills it from the stream.
    std::uint64_t dropped_points = 0;
};

// Renders one lap through a VST3 stream: transport first, then the block, then the output copied
// into the scratch channels. Commands that a VST3 stream has no use for end the lap as an
// invariant violation.
template <class S>
base::Result<Rendered, BlockFault> render_vst3(Vst3Engine<S>& engine, Scratch<S>& scratch, std::uint32_t frames,
                                               std::span<const std::size_t> input_layout, bool capture, std::uint64_t n,
                                               const OfflineHooks& hooks) {
    auto& stream = *engine.stream;
    auto check_kinds = [&]() -> base::Result<void, BlockFault> {
        if (!scratch.block.audio_unit_points.empty()) {
            return base::fail(invariant_fault());
        }
        return {};
    };
    // The two sample types run this check at different points. If a lap holds an Audio Unit
    // parameter and is also the hooked fault lap, a 64-bit session reports the invariant
    // violation, while a 32-bit one reports the hook's failure with code -1.
    if constexpr (std::is_same_v<S, double>) {
        TRY(check_kinds());
    }
    // Present just when the lap held a tempo or a time signature. It is set before processing, so
    // that it applies to the block about to be rendered; other laps make no transport call.
    if (scratch.block.transport) {
        if (auto set = stream.set_transport(*scratch.block.transport); !set) {
            return base::fail(invariant_fault());
        }
    }
    if (hooks.fault_at_lap == n) {
        return base::fail(BlockFault{rt::RealtimeFault::Kind::ProcessFailed, -1});
    }
    if constexpr (std::is_same_v<S, float>) {
        TRY(check_kinds());
    }
    Rendered rendered;
    const std::span<const std::span<const S>> inputs(scratch.input_views);
    const auto& events = scratch.block.events;
    const auto& points = scratch.block.points;
    auto copy = [&](const kavlo::stream::BlockAudio<S>& audio) {
        if constexpr (std::is_same_v<S, float>) {
            copy_bus_major(scratch.output_spans, audio, frames);
        } else {
            copy_bus_major64(scratch.output_spans, audio, frames);
        }
    };
    // Both calls take the same audio, layout, events and points; the capturing one also returns
    // emitted events and their counters. Without capture, `rendered` keeps its empty event span
    // and zero statistics.
    if (capture) {
        auto block = stream.process_block_with_flat_input_and_events(frames, inputs, input_layout, events, points);
        if (!block) {
            return base::fail(fault_of(block.error()));
        }
        copy(block->audio);
        // A null pointer means the block has no event list, and the span simply stays empty.
        if (block->events != nullptr) {
            rendered.events = *block->events;
        }
        // Copies as many values as the stream has counters, so the statistics array must be at
        // least that long.
        std::copy(block->counters.begin(), block->counters.end(), rendered.statistics.begin());
    } else {
        auto block = stream.process_block_with_flat_input(frames, inputs, input_layout, events, points);
        if (!block) {
            return base::fail(fault_of(block.error()));
        }
        copy(*block);
    }
    rendered.dropped_points = stream.dropped_parameter_points();
    return rendered;
}

base::Result<Rendered, BlockFault> render_audio_unit(au::AudioUnitInstance& unit, Scratch<float>& scratch,
                                                     std::uint32_t frames, std::uint64_t input_bus_mask, bool capture,
                                                     std::uint64_t n, const OfflineHooks& hooks) {
    // A unit ignores the transport.
    if (hooks.fault_at_lap == n) {
        return base::fail(BlockFault{rt::RealtimeFault::Kind::ProcessFailed, -1});
    }
    // The mirror of the check in `render_vst3`: ordinary parameter points have no place in a
    // unit's block, which takes its parameters from `audio_unit_points`.
    if (!scratch.block.points.empty()) {
        return base::fail(invariant_fault());
    }
    auto processed = unit.process_block_with_flat_input_and_parameters(
        frames, scratch.input_views, input_bus_mask, scratch.block.events, scratch.block.audio_unit_points);
    if (!processed) {
        return base::fail(fault_of(processed.error()));
    }
    // Brings the rendered samples into the scratch channels, where the output views made before
    // rendering pick them up for `publish_lap`.
    unit.copy_output(scratch.output_spans, frames);
    Rendered rendered;
    if (capture) {
        unit.with_emitted_event_buffer(
            [&](const kavlo::emitted::EmittedEventBuffer& buffer) { rendered.events = buffer.events(); });
        const auto stats = unit.emitted_event_stats();
        std::copy(stats.begin(), stats.end(), rendered.statistics.begin());
    }
    return rendered;
}

/// The next lap's frame count, checked against the negotiated ceiling and the lap's parity; none when the host
/// asks the worker to shut down. The test hooks that kill or hang the worker act here.
base::Result<std::optional<std::uint32_t>, SessionBootstrapError> receive_lap(
    SessionChannel& channel, idleloop::ServicedControl& control, const OfflineCounts& counts, const OfflineHooks& hooks,
    std::uint64_t n, ts::AbsoluteDeadline deadline) {
    auto frame = TRY(channel.recv_frame(control, deadline));
    // Shutdown is the regular way out of the loop, so it is a success without a frame count, not
    // an error.
    if (std::holds_alternative<records::Shutdown>(frame.body)) {
        return std::nullopt;
    }
    const auto* lap = std::get_if<records::OfflineProcess>(&frame.body);
    if (lap == nullptr) {
        return base::fail(offline_protocol("offline lap expected an OfflineProcess or Shutdown record", frame.kind));
    }
    // The scratch buffers were sized for this ceiling, so a larger count has to be refused before
    // anything uses it to form views. A count equal to the ceiling passes.
    if (lap->frame_count > counts.block_ceiling) {
        return base::fail(offline_protocol("offline lap frame count exceeds the negotiated block ceiling"));
    }
    // Laps start at 1 and parity at 0: lap 1 must say 0, lap 2 must say 1, lap 3 must say 0 again.
    // A mismatch means that host and worker disagree about which lap this is.
    if (lap->parity != (n - 1) % 2) {
        return base::fail(offline_protocol("offline lap slot index does not match the lap"));
    }
    // The hooks act after the checks, so a malformed lap is still refused with its own error, and
    // before the lap's slots are read.
    if (hooks.die_at_lap == n) {
        std::abort();
    }
    if (hooks.hang_at_lap == n) {
        hang_forever();
    }
    return lap->frame_count;
}

/// The lap's audio input into the scratch's input channels, when the session has any.
template <class S>
base::Result<std::optional<plane::ReadReceipt>, SessionBootstrapError> read_lap_input(
    plane::DataPlane& plane, Scratch<S>& scratch, const OfflineCounts& counts, std::uint32_t frames, std::uint64_t n,
    ts::AbsoluteDeadline deadline) {
    // A session without input channels has no audio slot to wait for. The missing receipt also
    // tells `publish_lap` that there is no input to acknowledge.
    if (counts.input_channels == 0) {
        return std::nullopt;
    }
    const plane::ReadReceipt receipt = TRY(wait_for_slot(plane, layout::kAudioIn, n, scratch.input_bytes, deadline));
    const std::span<const std::span<S>> inputs(scratch.input_spans);
    // Decodes just the bytes this read delivered, since the buffer may hold the tail of a longer
    // earlier block. The samples land in the scratch channels through the spans, and `frames` ties
    // the slot's content to the count announced on the control channel.
    auto decoded = bw::AudioBlock<S>::decode(std::span<const std::uint8_t>(scratch.input_bytes).first(receipt.length),
                                             frames, inputs);
    if (!decoded) {
        return base::fail(offline_protocol(std::is_same_v<S, double> ? "offline f64 lap audio input did not decode"
                                                                     : "offline lap audio input did not decode"));
    }
    return receipt;
}

/// What a lap's command slot held: its receipt, its flags and input bus mask.
struct LapCommands {
    // Kept until the lap has been published, because that is when `publish_lap` acknowledges the
    // command slot.
    plane::ReadReceipt receipt;
    std::uint8_t flags = 0;
    // Used by the Audio Unit path; VST3 rendering gets the input layout instead.
    std::uint64_t input_bus_mask = 0;
};

/// The lap's command batch, rebuilt into the scratch's block of events and parameter points.
template <class S>
base::Result<LapCommands, SessionBootstrapError> read_lap_commands(plane::DataPlane& plane, Scratch<S>& scratch,
                                                                   const OfflineCounts& counts, std::uint32_t frames,
                                                                   std::uint64_t n, ts::AbsoluteDeadline deadline) {
    // Read in every lap, even one without events or parameters, because the batch also carries the
    // capture flag and the input bus mask.
    const plane::ReadReceipt receipt = TRY(wait_for_slot(plane, layout::kCommands, n, scratch.command_bytes, deadline));
    auto batch = bw::CommandBatch::decode(std::span<const std::uint8_t>(scratch.command_bytes).first(receipt.length),
                                          counts.command_capacity, scratch.commands);
    if (!batch) {
        return base::fail(offline_protocol(std::is_same_v<S, double> ? "offline f64 lap command batch did not decode"
                                                                     : "offline lap command batch did not decode"));
    }
    // The command vector keeps its full negotiated size, so it is cut to the decoded count; the
    // elements past it may be left over from an earlier lap.
    auto rebuilt =
        rebuild_block_commands(std::span(scratch.commands).first(batch->command_count), frames, scratch.block);
    if (!rebuilt) {
        // The command's index and frame, which the rebuild error holds, are dropped here; the
        // session error keeps a fixed message.
        return base::fail(offline_protocol(std::holds_alternative<CommandOutsideBlock>(rebuilt.error())
                                               ? "offline lap command falls outside the requested block"
                                               : "offline lap command has no process_block representation"));
    }
    return LapCommands{receipt, batch->flags, batch->input_bus_mask};
}

/// The lap through the engine: a 64-bit session's VST3 processor, else the 32-bit processor or Audio Unit.
template <class S>
base::Result<Rendered, BlockFault> render_lap(OfflineWorkerEngine& engine, Scratch<S>& scratch, std::uint32_t frames,
                                              std::span<const std::size_t> input_layout, const LapCommands& commands,
                                              std::uint64_t n, const OfflineHooks& hooks) {
    // Capture can change from lap to lap, since it is read from each batch.
    const bool capture = (commands.flags & bw::lap_flags::kCaptureEvents) != 0;
    if constexpr (std::is_same_v<S, double>) {
        // The numbers are positions in the engine's variant: 0 the 32-bit VST3 engine, 1 the
        // 64-bit one, 2 the Audio Unit. `std::get` throws on a mismatch; `run_offline_worker`
        // rules that out by choosing `S` from the same variant. Reordering the alternatives means
        // changing these lines.
        return render_vst3(*std::get<1>(engine.value()), scratch, frames, input_layout, capture, n, hooks);
    } else if (auto* vst3 = std::get_if<0>(&engine.value())) {
        return render_vst3(**vst3, scratch, frames, input_layout, capture, n, hooks);
    } else {
        return render_audio_unit(*std::get<2>(engine.value()), scratch, frames, commands.input_bus_mask, capture, n,
                                 hooks);
    }
}

/// Publishes the lap's audio and status, with the totals after it, and acknowledges the lap's input and commands.
template <class S>
base::Result<void, SessionBootstrapError> publish_lap(plane::DataPlane& plane, Scratch<S>& scratch,
                                                      const OfflineCounts& counts, const Rendered& rendered,
                                                      std::uint32_t frames, std::uint64_t n, const OfflineHooks& hooks,
                                                      const std::optional<plane::ReadReceipt>& input_receipt,
                                                      const plane::ReadReceipt& command_receipt) {
    // Works on a copy, so that a publishing or acknowledging failure leaves the stored totals as
    // they were. The status already counts this lap: after 2 blocks and 1,024 frames, a lap of 512
    // reports 3 blocks and position 1,536.
    Totals next = scratch.totals;
    next.frames = saturating_add(next.frames, frames);
    next.blocks = saturating_add(next.blocks, 1);
    next.dropped_points = saturating_add(next.dropped_points, rendered.dropped_points);
    bw::StatusBlock status;
    status.engine_word = counts.latency;
    status.stream_position = next.frames;
    status.processed_blocks = next.blocks;
    status.parameter_overflows = next.dropped_points;
    auto status_length = bw::StatusEventBatch::encode_into(rendered.events, status, rendered.statistics,
                                                           scratch.status_bytes, counts.event_capacity);
    base::invariant(status_length.has_value(), "a block emits no more events than the negotiated capacity");
    std::vector<std::span<const S>>& outputs = scratch.output_views;
    const std::size_t output_length = bw::AudioBlock<S>::encode_into(outputs, frames, scratch.output_bytes);
    // Overwrites the first byte of the encoded audio after encoding, so the block goes out at its
    // normal length but with a damaged start.
    if (hooks.garbage_at_lap == n && output_length > 0) {
        scratch.output_bytes[0] = 0xEE;
    }
    // Audio goes out before status, so a status for lap `n` appears after the audio it describes.
    // Acknowledgements come last, and a failed publish returns before them.
    TRY(plane_step(plane.publish(layout::kAudioOut, n, std::span(scratch.output_bytes).first(output_length))));
    TRY(plane_step(plane.publish(layout::kStatus, n, std::span(scratch.status_bytes).first(*status_length))));
    // The hook withholds both acknowledgements while audio and status still go out, and the totals
    // still advance.
    if (hooks.no_ack_at_lap != n) {
        if (input_receipt) {
            TRY(plane_step(plane.acknowledge(*input_receipt)));
        }
        TRY(plane_step(plane.acknowledge(command_receipt)));
    }
    // Reached just when each step above succeeded.
    scratch.totals = next;
    return {};
}

// The worker's main loop for one sample type. It ends with success on a shutdown record and with
// an error on a protocol, plane, deadline or render failure. The deadline is absolute and is
// handed on unchanged, so it bounds the whole run and not a single lap.
template <class S>
base::Result<void, SessionBootstrapError> run_blocks(SessionChannel& channel, idleloop::ServicedControl& control,
                                                     plane::DataPlane& plane, OfflineWorkerEngine& engine,
                                                     const OfflineCounts& counts,
                                                     std::span<const std::size_t> input_layout,
                                                     const OfflineHooks& hooks, ts::AbsoluteDeadline deadline) {
    base::invariant(counts.event_capacity <= kLargestEventCapacity,
                    "the negotiated event capacity already fit the status region");
    // Made once, outside the loop: its totals have to carry over from lap to lap, and its buffers
    // are reused.
    Scratch<S> scratch(counts);
    for (std::uint64_t n = 1;; ++n) {
        const std::optional<std::uint32_t> lap = TRY(receive_lap(channel, control, counts, hooks, n, deadline));
        if (!lap) {
            // Closes the plug-in on an orderly shutdown. On the error paths the engine is closed
            // by its destructor when `run_offline_worker` returns; after this call that destructor
            // finds nothing left to do.
            std::move(engine).finish();
            return {};
        }
        const std::uint32_t frames = *lap;
        const std::optional<plane::ReadReceipt> input_receipt =
            TRY(read_lap_input(plane, scratch, counts, frames, n, deadline));
        const LapCommands commands = TRY(read_lap_commands(plane, scratch, counts, frames, n, deadline));
        scratch.view(frames);
        base::Result<Rendered, BlockFault> rendered =
            render_lap(engine, scratch, frames, input_layout, commands, n, hooks);
        if (!rendered) {
            // A render failure is put into the status slot before the loop is left, so it can be
            // read there as well as in the returned error. The protocol errors above return
            // without a status.
            return base::fail(publish_fault_status(plane, counts.latency, counts.event_capacity, scratch.totals,
                                                   rendered.error(), n, scratch.status_bytes));
        }
        TRY(publish_lap(plane, scratch, counts, *rendered, frames, n, hooks, input_receipt, commands.receipt));
    }
}

// Lays the buses' channels one after another onto the flat outputs. With buses of 2 and 1 channels
// and 4 outputs, outputs 0 and 1 come from the first bus, 2 from the second, and 3 is silent.
// Channels beyond the last output are dropped.
template <class S>
void copy_bus_major_typed(std::span<const std::span<S>> outputs, const kavlo::stream::BlockAudio<S>& block,
                          std::uint32_t frames) {
    std::size_t next = 0;
    // Null buses mean a block without audio; `next` then stays 0 and the last loop silences each
    // output.
    if (block.buses != nullptr) {
        for (const auto& bus : *block.buses) {
            for (std::size_t c = 0; c < bus.channel_count() && next < outputs.size(); ++c, ++next) {
                const std::span<S> out = outputs[next];
                const std::span<const S> in = bus.channel(c);
                const std::size_t span = std::min<std::size_t>(out.size(), frames);
                // The copy stops at the shortest of the block, the source channel and the
                // destination. If the block holds 256 frames and 512 were asked for, 256 are
                // copied and 256 set to zero. The outputs are reused, so without the fill an
                // earlier lap's samples would be sent again.
                const std::size_t copied = std::min({block.frames, in.size(), span});
                std::copy_n(in.begin(), copied, out.begin());
                std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied),
                          out.begin() + static_cast<std::ptrdiff_t>(span), S{0});
            }
        }
    }
    for (; next < outputs.size(); ++next) {
        const std::span<S> out = outputs[next];
        std::fill_n(out.begin(), std::min<std::size_t>(out.size(), frames), S{0});
    }
}

}  // namespace

// Collects what may precede the Prepare record: state chunks and their end record, a realtime
// config and an open policy. These kinds may come in any order relative to each other, and a
// second end record, config or policy is refused. The Prepare record ends the loop, so whatever
// belongs to the prologue must be sent before it.
base::Result<PreparePrologue, SessionBootstrapError> receive_prepare_prologue(ReceiverSession& session,
                                                                              SessionChannel& channel,
                                                                              ts::AbsoluteDeadline deadline) {
    PreparePrologue prologue;
    offband::StateAssembly state;
    bool state_ended = false;
    bool policy_seen = false;
    for (;;) {
        auto received = session.receive_control(deadline);
        if (!received) {
            return base::fail(session_failure(received.error()));
        }
        const std::span<const std::uint8_t> payload(received->payload);
        switch (received->kind) {
            case offband::kStateChunkKind: {
                // The assembly has handed its bytes over by now, so later chunks cannot belong to
                // the finished transfer.
                if (state_ended) {
                    return base::fail(offline_prepare("offline state chunk arrived after the state terminator"));
                }
                if (auto accepted = state.accept_chunk(payload); !accepted) {
                    return base::fail(offline_prepare(accepted.error()));
                }
                break;
            }
            case offband::kStateEndKind: {
                if (state_ended) {
                    return base::fail(offline_prepare("a second offline state terminator arrived on one session"));
                }
                auto bytes = state.accept_end(payload);
                if (!bytes) {
                    return base::fail(offline_prepare(bytes.error()));
                }
                // The state reaches the prologue here and nowhere else, once the end record's
                // total and digest have matched the gathered bytes.
                prologue.state = std::move(*bytes);
                state_ended = true;
                break;
            }
            case offband::kRealtimeConfigKind: {
                if (prologue.realtime) {
                    return base::fail(realtime_prepare("a second realtime config frame arrived on one session"));
                }
                auto config = offband::decode_realtime_config(payload);
                if (!config) {
                    return base::fail(realtime_prepare(config.error()));
                }
                prologue.realtime = *config;
                break;
            }
            case protocol::kinds::kStreamOpenPolicy: {
                if (policy_seen) {
                    return base::fail(offline_prepare("a second stream open policy arrived on one session"));
                }
                auto policy = protocol::decode_stream_open_policy(payload);
                if (!policy) {
                    return base::fail(offline_prepare(policy.error()));
                }
                // Kept as a separate flag because the prologue stores just the policy's flags, and
                // their value does not tell whether a policy came.
                policy_seen = true;
                prologue.policy_flags = policy->flags;
                break;
            }
            default: {
                // Any other kind goes through the channel's own frame handling. A frame that the
                // channel accepts but that is not Prepare ends the session with its kind as the
                // detail.
                auto frame = TRY(channel.accept_control_frame(received->kind, payload));
                const auto* prepare = std::get_if<records::Prepare>(&frame.body);
                if (prepare == nullptr) {
                    return base::fail(SessionBootstrapError(session::bootstrap::RealtimeProtocol{frame.kind}));
                }
                prologue.prepare = *prepare;
                return prologue;
            }
        }
    }
}

// Like its two siblings below, it pairs one encoder with its record kind; a layout that breaks an
// encoding bound comes back as a prepare error and no frame is sent.
base::Result<void, SessionBootstrapError> send_bus_layout(ReceiverSession& session,
                                                          std::span<const offband::BusLayout> buses,
                                                          ts::AbsoluteDeadline deadline) {
    return send_encoded(session, offband::kBusLayoutKind, offband::encode_bus_layout(buses), deadline);
}

base::Result<void, SessionBootstrapError> send_speaker_arrangements(
    ReceiverSession& session, std::span<const std::optional<std::uint64_t>> inputs,
    std::span<const std::optional<std::uint64_t>> outputs, ts::AbsoluteDeadline deadline) {
    return send_encoded(session, offband::kSpeakerArrangementsKind,
                        offband::encode_speaker_arrangements(inputs, outputs), deadline);
}

base::Result<void, SessionBootstrapError> send_plugin_metadata(ReceiverSession& session,
                                                               const offband::PluginMetadata& metadata,
                                                               ts::AbsoluteDeadline deadline) {
    return send_encoded(session, offband::kPluginMetadataKind, offband::encode_plugin_metadata(metadata), deadline);
}

// Catches each path that did not call `finish` itself, error returns among them. An engine that
// was finished or moved from holds a null pointer, so the call then does nothing.
OfflineWorkerEngine::~OfflineWorkerEngine() {
    std::move(*this).finish();
}

// Gives an empty list once the engine has been finished or moved from, where there is no unit or
// stream left to ask. `input_buses` behaves the same way.
std::vector<kavlo::routing::AudioBusInfo> OfflineWorkerEngine::output_buses() const {
    return std::visit(base::overloaded{[](const std::unique_ptr<au::AudioUnitInstance>& unit) {
                                           return unit ? unit->output_bus_infos()
                                                       : std::vector<kavlo::routing::AudioBusInfo>{};
                                       },
                                       [](const auto& vst3) {
                                           return vst3 && vst3->stream ? vst3->stream->output_buses()
                                                                       : std::vector<kavlo::routing::AudioBusInfo>{};
                                       }},
                      value_);
}

std::vector<kavlo::routing::AudioBusInfo> OfflineWorkerEngine::input_buses() const {
    return std::visit(
        [](const auto& engine) -> std::vector<kavlo::routing::AudioBusInfo> {
            using E = std::decay_t<decltype(engine)>;
            if (!engine) {
                return {};
            }
            if constexpr (std::is_same_v<E, std::unique_ptr<au::AudioUnitInstance>>) {
                return engine->input_buses();
            } else {
                return engine->stream ? engine->stream->input_buses() : std::vector<kavlo::routing::AudioBusInfo>{};
            }
        },
        value_);
}

// Needs a live engine: unlike the bus lists, this and the two queries below use the engine pointer
// without a null check, so they must be called before `finish` or a move. A unit's metadata is put
// together from its buses and MIDI ports, a stream's is read from the stream.
offband::PluginMetadata OfflineWorkerEngine::metadata() const {
    return std::visit(
        [](const auto& engine) -> offband::PluginMetadata {
            using E = std::decay_t<decltype(engine)>;
            if constexpr (std::is_same_v<E, std::unique_ptr<au::AudioUnitInstance>>) {
                const auto inputs = engine->input_buses();
                return audio_unit_plugin_metadata(inputs, engine->accepts_midi(), engine->midi_output_names());
            } else {
                return metadata_of_stream(*engine->stream);
            }
        },
        value_);
}

std::uint32_t OfflineWorkerEngine::latency_samples() const {
    return std::visit(
        [](const auto& engine) -> std::uint32_t {
            using E = std::decay_t<decltype(engine)>;
            if constexpr (std::is_same_v<E, std::unique_ptr<au::AudioUnitInstance>>) {
                // Audio Units are reported with no latency, and likewise with no tail below;
                // streams are asked for both.
                return 0;
            } else {
                return engine->stream->latency_samples();
            }
        },
        value_);
}

std::uint32_t OfflineWorkerEngine::tail_samples() {
    return std::visit(
        [](auto& engine) -> std::uint32_t {
            using E = std::decay_t<decltype(engine)>;
            if constexpr (std::is_same_v<E, std::unique_ptr<au::AudioUnitInstance>>) {
                return 0;
            } else {
                return engine->stream->tail_frames();
            }
        },
        value_);
}

// May be called more than once, since the pointer is reset at the end and a null one returns at
// once. The results of closing are discarded, as there is no one left to act on them here or in
// the destructor.
void OfflineWorkerEngine::finish() && {
    std::visit(
        [](auto& engine) {
            using E = std::decay_t<decltype(engine)>;
            if (!engine) {
                return;
            }
            if constexpr (std::is_same_v<E, std::unique_ptr<au::AudioUnitInstance>>) {
                [[maybe_unused]] auto finished = std::move(*engine).finish();
            } else if (engine->stream) {
                [[maybe_unused]] auto finished = std::move(*engine->stream).finish();
                // The stream is destroyed before the engine that also holds the module and factory
                // it was made from. The code of a plug-in must still be loaded while its stream is
                // being torn down.
                engine->stream.reset();
            }
            engine.reset();
        },
        value_);
}

// Which plug-in to open comes from the environment, the way to run it from the settings. Failures
// give the same empty result, whether the selection, the format or the plug-in itself was the
// cause.
std::optional<OfflineWorkerEngine> open_offline_engine(const EngineSettings& settings,
                                                       const std::optional<std::vector<std::uint8_t>>& state,
                                                       bool event_capture) {
    auto selection = workerplugin::decode_current_environment();
    // Two levels are tested: whether the environment could be decoded, and whether it names a
    // plug-in at all.
    if (!selection || !*selection) {
        return std::nullopt;
    }
    if (const auto* vst3 = std::get_if<workerplugin::Vst3Selection>(&**selection)) {
        // The sample format picks the engine's type here, and that type later picks the
        // `run_blocks` instance. A format other than these two has no engine.
        if (settings.sample_format == bw::kSampleFormatF32) {
            return open_vst3<float>(*vst3, settings, state, event_capture);
        }
        if (settings.sample_format == bw::kSampleFormatF64) {
            return open_vst3<double>(*vst3, settings, state, event_capture);
        }
        return std::nullopt;
    }
    if (const auto* unit = std::get_if<au::AudioUnitComponent>(&**selection)) {
        return open_audio_unit(*unit, settings, state, event_capture);
    }
    return std::nullopt;  // app-extension units have no offline engine here
}

// Gives code outside this unit access to the file-local template, with one overload for each
// sample type.
offband::PluginMetadata plugin_metadata_from(const kavlo::stream::PluginStream& stream) {
    return metadata_of_stream(stream);
}

offband::PluginMetadata plugin_metadata_from(const kavlo::stream::PluginStream64& stream) {
    return metadata_of_stream(stream);
}

// Builds for a unit the same kind of record that a stream yields by itself. The routes stay empty,
// as nothing here supplies them.
offband::PluginMetadata audio_unit_plugin_metadata(std::span<const kavlo::routing::AudioBusInfo> input_buses,
                                                   bool accepts_midi, std::span<const std::string> midi_output_names) {
    offband::PluginMetadata metadata;
    for (const auto& bus : input_buses) {
        metadata.audio_inputs.push_back(offband::bus_layout_of(bus, bus.active));
    }
    // A unit that takes MIDI is shown with a single event input of 16 channels that is main,
    // default-active and active. One that does not has an empty list.
    if (accepts_midi) {
        metadata.event_inputs.push_back(
            offband::BusLayout{16, true, true, kavlo::routing::BusRole::Other, true, "MIDI Input", std::nullopt});
    }
    for (std::size_t i = 0; i < midi_output_names.size(); ++i) {
        // Outputs keep the order of their names, and the first one is marked as main.
        metadata.event_outputs.push_back(offband::audio_unit_midi_output(midi_output_names[i], i == 0));
    }
    return metadata;
}

// Owns the engine for the run, so the plug-in is closed when this returns, however it returns. The
// sample type follows the engine that was opened, not a separate setting; an Audio Unit takes the
// 32-bit path.
base::Result<void, SessionBootstrapError> run_offline_worker(SessionChannel& channel,
                                                             idleloop::ServicedControl& control,
                                                             plane::DataPlane& plane, OfflineWorkerEngine engine,
                                                             const OfflineCounts& counts,
                                                             std::span<const std::size_t> input_layout,
                                                             const OfflineHooks& hooks, ts::AbsoluteDeadline deadline) {
    if (std::holds_alternative<std::unique_ptr<Vst3Engine<double>>>(engine.value())) {
        return run_blocks<double>(channel, control, plane, engine, counts, input_layout, hooks, deadline);
    }
    return run_blocks<float>(channel, control, plane, engine, counts, input_layout, hooks, deadline);
}

// Sorts a lap's commands into the lists that the engines take. Order is kept within each list but
// not between lists. On failure `out` may be partly filled and must not be rendered; the next call
// clears it.
base::Result<void, RebuildError> rebuild_block_commands(std::span<const rt::RealtimeCommand> commands,
                                                        std::uint32_t frames, BlockCommands& out) {
    // Clearing keeps the capacity that `Scratch` reserved, and resetting the transport keeps the
    // previous lap's tempo or meter from being applied again.
    out.events.clear();
    out.points.clear();
    out.audio_unit_points.clear();
    out.transport.reset();
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const rt::RealtimeCommand& command = commands[index];
        const std::uint64_t frame = rt::frame_of(command);
        auto outside = [&] { return base::fail(RebuildError(CommandOutsideBlock{frames, index, frame})); };
        if (const auto* event = std::get_if<rt::command::Event>(&command)) {
            // Offsets run from 0 to `frames` - 1: in a block of 512, frame 511 passes and 512 is
            // refused. An empty block therefore refuses each event and parameter. The check also
            // makes the narrowing to 32 bits below lossless.
            if (frame >= frames) {
                return outside();
            }
            out.events.push_back({midi_message_of(event->event), static_cast<std::size_t>(event->bus_index),
                                  static_cast<std::uint32_t>(frame)});
        } else if (const auto* point = std::get_if<rt::command::Parameter>(&command)) {
            if (frame >= frames) {
                return outside();
            }
            out.points.push_back({point->id, static_cast<std::uint32_t>(frame), point->value});
        } else if (const auto* unit = std::get_if<rt::command::AudioUnitParameter>(&command)) {
            if (frame >= frames) {
                return outside();
            }
            // Starts from zeroes, so the parts of the record that are not set below have a defined
            // value.
            au::RawAudioUnitParameterEvent raw{};
            raw.scope = unit->scope;
            raw.element = unit->element;
            raw.parameter = unit->parameter;
            raw.eventType = 1;  // immediate
            raw.eventValues.immediate.bufferOffset = static_cast<std::uint32_t>(frame);
            raw.eventValues.immediate.value = unit->value;
            out.audio_unit_points.push_back(raw);
        } else if (const auto* tempo = std::get_if<rt::command::Tempo>(&command)) {
            // Tempo and time signature share one transport, created by whichever comes first; the
            // fields that no command sets keep their defaults. The frame is not checked, because
            // the transport applies to the whole block. The last one wins: 120 followed by 90
            // renders the block at 90.
            auto& transport = out.transport ? *out.transport : out.transport.emplace();
            transport.tempo = tempo->bpm;
        } else if (const auto* meter = std::get_if<rt::command::TimeSignature>(&command)) {
            auto& transport = out.transport ? *out.transport : out.transport.emplace();
            transport.numerator = meter->numerator;
            transport.denominator = meter->denominator;
        } else {
            // A command kind with no place in a block fails the whole batch instead of being
            // skipped.
            return base::fail(RebuildError(CommandWithoutBlockForm{}));
        }
    }
    return {};
}

// The public entry for 32-bit output; its 64-bit counterpart follows, and both run the same
// template.
void copy_bus_major(std::span<const std::span<float>> outputs, const kavlo::stream::BlockAudio<float>& block,
                    std::uint32_t frames) {
    copy_bus_major_typed(outputs, block, frames);
}

void copy_bus_major64(std::span<const std::span<double>> outputs, const kavlo::stream::BlockAudio<double>& block,
                      std::uint32_t frames) {
    copy_bus_major_typed(outputs, block, frames);
}

// Reads a timeout in milliseconds and holds it between `fallback` and the ceiling. With a fallback
// of 30 s and a ceiling of 600 s, "45000" gives 45 s, "5000" is raised to 30 s and "900000" is cut
// to 600 s. Missing or malformed text gives the fallback.
std::chrono::nanoseconds clamp_stream_timeout(std::optional<std::string_view> text, std::chrono::nanoseconds fallback,
                                              std::uint64_t ceiling_seconds) {
    if (!text) {
        return fallback;
    }
    std::string_view digits = *text;
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = digits.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return fallback;
    }
    digits = digits.substr(first, digits.find_last_not_of(kSpace) - first + 1);
    // One leading plus is accepted. A lone "+" leaves nothing and gives the fallback, and in "++5"
    // the second plus fails as a non-digit.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return fallback;
    }
    std::uint64_t millis = 0;
    for (char c : digits) {
        // Signs, decimal points and inner spaces are refused here, as is a number too large for 64
        // bits. Such a number counts as malformed and gives the fallback, whereas a merely huge
        // one that still fits is cut to the ceiling further down.
        if (c < '0' || c > '9' || __builtin_mul_overflow(millis, 10, &millis) ||
            __builtin_add_overflow(millis, static_cast<std::uint64_t>(c - '0'), &millis)) {
            return fallback;
        }
    }
    // Durations are compared in whole seconds and milliseconds, so a value beyond what nanoseconds hold is above
    // every ceiling.
    using std::chrono::nanoseconds;
    // The ceiling is never below the fallback, so the range cannot turn inside out when the given
    // seconds are fewer. Seconds above 9,223,372,036 would overflow the nanosecond count and are
    // replaced by its maximum.
    const nanoseconds ceiling = std::max<nanoseconds>(
        fallback, ceiling_seconds > static_cast<std::uint64_t>(nanoseconds::max().count() / 1'000'000'000)
                      ? nanoseconds::max()
                      : nanoseconds(std::chrono::seconds(static_cast<std::int64_t>(ceiling_seconds))));
    // Tested before the conversion, which would overflow beyond 9,223,372,036,854 ms. A text of
    // 10000000000000 therefore ends here with the ceiling.
    if (millis > static_cast<std::uint64_t>(nanoseconds::max().count() / 1'000'000)) {
        return ceiling;
    }
    const nanoseconds duration = std::chrono::milliseconds(static_cast<std::int64_t>(millis));
    if (duration < fallback) {
        return fallback;
    }
    return std::min(duration, ceiling);
}

}  // namespace kavlo_isolation::offline
