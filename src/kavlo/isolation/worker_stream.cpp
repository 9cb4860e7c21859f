/*
 * Runs a plug-in in a separate worker process and renders audio through it block by block, as the
 * host side of the offline stream. Opening checks the settings, spawns the worker, waits for its
 * handshake and sizes the buffers that later blocks reuse. A block is then validated, staged,
 * published into shared slots with its commands, announced by a record, and answered by a status
 * slot and an audio slot. A block refused before the lap starts leaves the stream usable, while a
 * failed lap aborts the session and empties `host_`, which later calls test first. `finish` ends
 * the session in order, and the destructor aborts one that is still open.
 */
#include "kavlo/isolation/worker_stream.h"

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "base/overloaded.h"
#include "base/utf8.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/identity.h"
#include "kavlo/isolation/offband.h"

namespace kavlo_isolation::stream {

namespace {

namespace ts = tunla::session;
namespace rt = kavlo::realtime;
namespace bw = blockwire;
using Kind = WorkerStreamError::Kind;

// Audio payloads are sized for this many channels, however few the plug-in has, because the
// regions are negotiated before the plug-in's buses are known.
constexpr std::uint32_t kChannels = 256;
constexpr std::uint32_t kBuses = 256;
constexpr std::uint32_t kCommandRecords = 4096;
constexpr std::uint32_t kStatusEvents = 4096;
constexpr auto kCommandPayload =
    static_cast<std::uint32_t>(kCommandRecords * bw::kCommandRecordBytes + bw::kCommandHeaderBytes);  // 131,096
constexpr auto kStatusPayload =
    static_cast<std::uint32_t>(kStatusEvents * bw::kEmittedRecordBytes + bw::kStatusHeaderBytes);  // 4,456,576
// Both sizes go into the negotiated session configuration, so a change to a record or header size
// in the wire definitions stops the build here.
static_assert(kCommandPayload == 131'096 && kStatusPayload == 4'456'576);
// Two records of every lap carry the transport.
constexpr std::size_t kBlockBudget = kCommandRecords - 2;
// 256 MiB, the most component state `check_configuration` lets through.
constexpr std::uint64_t kStateCeiling = 268'435'456;
constexpr std::chrono::seconds kWorkerCeiling{3600};
// Time allowed for an abort. It is counted from the moment of the abort, so a stream whose own
// deadline has run out still gets it, and `finish` uses it as its minimum.
constexpr std::chrono::seconds kKillWindow{10};
// Polls of a slot that only spin before each poll also asks whether the worker still lives and yields.
constexpr std::uint64_t kSpinPolls = 1024;
constexpr const char* kTornDown = "the worker stream was torn down by an earlier failure";

// Fills in the kind and text only. Callers add the fields that `message` reads for that kind, such
// as `frames` and `max`, `index`, `operation` or `exit`.
WorkerStreamError error(Kind kind, std::string text = {}) {
    WorkerStreamError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

WorkerStreamError invalid(const char* text) {
    return error(Kind::InvalidConfiguration, text);
}

// Used both when opening and by `set_transport`, so the stored transport has passed these tests.
// The upper bound matters because `lap_commands` narrows both fields to one byte, where 256 would
// become 0.
base::Result<void, WorkerStreamError> check_transport(double tempo, std::int32_t numerator, std::int32_t denominator) {
    // The finite test is needed for NaN, for which `tempo <= 0.0` is false.
    if (!std::isfinite(tempo) || tempo <= 0.0) {
        return base::fail(invalid("tempo must be finite and greater than zero"));
    }
    if (numerator < 1 || denominator < 1) {
        return base::fail(invalid("time signature fields must be at least one"));
    }
    if (numerator > 255 || denominator > 255) {
        return base::fail(invalid("time signature fields must fit the command wire's one-byte fields"));
    }
    return {};
}

/// A fresh nonzero generation: random bits from the nonce source, the lowest forced to 1.
std::uint64_t fresh_generation() {
    // The first eight nonce bytes are packed lowest first. Forcing the lowest bit costs one bit of
    // randomness and rules out 0.
    const auto nonce = identity::fresh_nonce();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value |= std::uint64_t{nonce[i]} << (8 * i);
    }
    return value | 1;
}

rt::RealtimeEvent realtime_event_of(const kavlo::midi::MidiMessage& message) {
    namespace m = kavlo::midi;
    return std::visit(
        base::overloaded{
            [](const m::NoteOn& e) -> rt::RealtimeEvent {
                return rt::event::NoteOn{e.channel, e.pitch, e.velocity, e.note_id};
            },
            [](const m::NoteOff& e) -> rt::RealtimeEvent {
                return rt::event::NoteOff{e.channel, e.pitch, e.velocity, e.note_id};
            },
            [](const m::PolyPressure& e) -> rt::RealtimeEvent {
                return rt::event::PolyPressure{e.channel, e.pitch, e.pressure, e.note_id};
            },
            [](const m::ControlChange& e) -> rt::RealtimeEvent {
                return rt::event::ControlChange{e.channel, e.controller, e.value};
            },
            [](const m::ChannelPressure& e) -> rt::RealtimeEvent {
                return rt::event::ChannelPressure{e.channel, e.pressure};
            },
            [](const m::PitchBend& e) -> rt::RealtimeEvent {
                return rt::event::PitchBend{e.channel, e.value};
            },
            [](const m::ProgramChange& e) -> rt::RealtimeEvent {
                return rt::event::Program{e.channel, e.program};
            },
            [](const m::NoteExpression& e) -> rt::RealtimeEvent {
                // The first argument is a fixed 0, since nothing is taken from the message for it.
                // The expression kind is narrowed to the one byte the event carries.
                return rt::event::NoteExpression{0, static_cast<std::uint8_t>(e.kind), e.note_id, e.value};
            },
        },
        message);
}

/// The first range check a block event fails, or none.
const char* event_refusal(const kavlo::midi::MidiMessage& message) {
    namespace m = kavlo::midi;
    // Tests only the data values. The bus and the sample offset depend on the stream and the
    // block, so `validate_block` tests those before calling this. Seven-bit values end at 127 and
    // the 14-bit pitch bend at 16383.
    return std::visit(
        base::overloaded{
            [](const m::NoteOn& e) -> const char* {
                return e.pitch > 127 ? "note out of range" : e.velocity > 127 ? "value out of range" : nullptr;
            },
            [](const m::NoteOff& e) -> const char* {
                return e.pitch > 127 ? "note out of range" : e.velocity > 127 ? "value out of range" : nullptr;
            },
            [](const m::PolyPressure& e) -> const char* {
                return e.pitch > 127 ? "note out of range" : e.pressure > 127 ? "pressure out of range" : nullptr;
            },
            [](const m::ControlChange& e) -> const char* {
                return e.controller > 127 ? "controller out of range" : e.value > 127 ? "value out of range" : nullptr;
            },
            [](const m::ChannelPressure& e) -> const char* {
                return e.pressure > 127 ? "pressure out of range" : nullptr;
            },
            [](const m::PitchBend& e) -> const char* { return e.value > 16383 ? "pitch bend out of range" : nullptr; },
            [](const m::ProgramChange& e) -> const char* { return e.program > 127 ? "program out of range" : nullptr; },
            [](const m::NoteExpression&) -> const char* { return nullptr; },
        },
        message);
}

// A value other than 0 or 1 gives nothing, and `open_spec` then leaves out the route that carried
// it instead of failing the open.
std::optional<kavlo::routing::MediaType> media_of(std::uint32_t value) {
    if (value == 0) {
        return kavlo::routing::MediaType::Audio;
    }
    if (value == 1) {
        return kavlo::routing::MediaType::Event;
    }
    return std::nullopt;
}

/// One lap's commands: the block's events and parameter points at their offsets, then the transport.
void lap_commands(std::vector<rt::RealtimeCommand>& commands, std::span<const kavlo::stream::BlockEvent> events,
                  std::span<const kavlo::stream::BlockParamPoint> points, double tempo, std::int32_t numerator,
                  std::int32_t denominator) {
    // Clearing keeps the capacity reserved at opening. A full block of 4094 events and points plus
    // the two transport records makes 4096, so the list doesn't have to grow during a lap.
    commands.clear();
    for (const auto& event : events) {
        commands.push_back(rt::command::Event{event.sample_offset, realtime_event_of(event.message), event.bus});
    }
    for (const auto& point : points) {
        commands.push_back(rt::command::Parameter{point.sample_offset, point.id, point.value});
    }
    // The transport is sent with each lap, so a change made through `set_transport` reaches the
    // worker with the next block. It has offset 0 although it stands last in the list.
    commands.push_back(rt::command::Tempo{0, tempo});
    commands.push_back(
        rt::command::TimeSignature{0, static_cast<std::uint8_t>(numerator), static_cast<std::uint8_t>(denominator)});
}

/// Encodes the first `frames` of every staged input channel into `bytes`; the block's length, 0 without inputs.
std::size_t encode_staged_input(const std::vector<std::vector<float>>& staging,
                                std::vector<std::span<const float>>& views, std::uint32_t frames,
                                std::span<std::uint8_t> bytes) {
    // A length of 0 tells `publish_lap` to leave the audio input region alone, as a plug-in
    // without input channels has nothing to send.
    if (staging.empty()) {
        return 0;
    }
    // `views` belongs to the caller and is refilled for each block, which keeps its allocation.
    // The views cover just `frames` samples, because the staging channels are as long as the
    // largest block.
    views.clear();
    for (const auto& channel : staging) {
        views.emplace_back(channel.data(), frames);
    }
    return bw::AudioBlock<float>::encode_into(views, frames, bytes);
}

/// Channels beyond the decoded block stay silent.
void silence_past(std::span<const std::span<float>> channels, std::uint32_t frames) {
    for (const auto& channel : channels) {
        // The minimum keeps the start within a channel shorter than `frames`. With 64 frames in a
        // 512-sample channel, samples 64 to 511 are zeroed, so a short block doesn't leave the
        // tail of an earlier longer one behind.
        std::fill(channel.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(frames, channel.size())),
                  channel.end(), 0.0f);
    }
}

}  // namespace

/// A lap that failed, before the tear-down turns it into the caller's error.
struct WorkerPluginStream::LapFailure {
    // The cause decides two things in `tear_down`: the fault body handed to the abort and the kind
    // of error the caller gets.
    enum class Cause : std::uint8_t { Timeout, Exited, Invalid, PlaneFault, PluginFault };
    Cause cause = Cause::Invalid;
    // Names the step in the messages for a timeout or an exit. It is a bare pointer, so it must
    // refer to text that outlives the failure, such as a literal.
    const char* operation = "process_block";
    std::string text;
    // Meaningful for `PlaneFault` alone, as `worker_fault` is for `PluginFault`.
    records::FaultBody fault;
    std::uint64_t worker_fault = 0;

    static LapFailure of(Cause cause, const char* operation = "process_block") {
        LapFailure failure;
        failure.cause = cause;
        failure.operation = operation;
        return failure;
    }
    /// The worker's reply broke the wire's rules.
    static LapFailure invalid(std::string text) {
        LapFailure failure = of(Cause::Invalid);
        failure.text = std::move(text);
        return failure;
    }
    /// The data plane refused a slot or reported the worker's fault.
    static LapFailure of_plane(const records::FaultBody& fault) {
        LapFailure failure = of(Cause::PlaneFault);
        failure.fault = fault;
        return failure;
    }
};

/// What a lap's status block reported, kept until the audio block is read too.
struct WorkerPluginStream::LapStatus {
    // Held back so that the status slot is acknowledged after the audio has been read and decoded
    // as well.
    plane::ReadReceipt receipt;
    blockwire::StatusEventBatch::Statistics statistics{};
    std::uint32_t event_count = 0;
    // The position at the end of this lap. `run_lap` copies it to the stream once both slots are
    // acknowledged, so a failed lap doesn't advance the stream.
    std::uint64_t next_position = 0;
};

std::string WorkerStreamError::message() const {
    // Used by the two cases that format with `snprintf`, which cuts off text that would not fit
    // instead of writing past the end.
    char buffer[256];
    switch (kind) {
        case Kind::InvalidConfiguration:
            return "invalid worker stream configuration: " + text;
        case Kind::AudioUnitV3Unsupported:
            return "AUv3 hosting is unsupported: " + text;
        case Kind::EventCaptureUnavailable:
            return "emitted-event capture requires WorkerPluginStream::open_event_aware";
        case Kind::FrameCountOutOfRange:
            std::snprintf(buffer, sizeof buffer, "frame count %llu is outside 1..=%llu",
                          static_cast<unsigned long long>(frames), static_cast<unsigned long long>(max));
            return buffer;
        case Kind::InvalidBlockEvent:
            return "block event " + std::to_string(index) + " is invalid: " + text;
        case Kind::InvalidBlockParameterPoint:
            return "block parameter point " + std::to_string(index) + " is invalid: " + text;
        case Kind::InvalidAudioInput:
            return "invalid audio input: " + kavlo::audio_input::message(input);
        case Kind::Bootstrap:
            return "worker stream bootstrap failed: " + text;
        case Kind::TimedOut:
            return std::string("worker stream timed out during ") + operation;
        case Kind::ExitedAbnormally: {
            // Stays "None" when no exit status was collected, for example when `finish` could not
            // complete the shutdown.
            std::string status = "None";
            if (exit) {
                using EK = tunla::session::ChildExitStatus::Kind;
                status = exit->kind == EK::Exited     ? "Some(Exited(" + std::to_string(exit->code) + "))"
                         : exit->kind == EK::Signaled ? "Some(Signaled(" + std::to_string(exit->signal) + "))"
                                                      : "Some(AlreadyReaped)";
            }
            return std::string("worker exited abnormally during ") + operation + ": " + status;
        }
        case Kind::StreamFaulted:
            std::snprintf(buffer, sizeof buffer, "worker stream faulted during %s: code %u, operation %u, detail %llu",
                          operation, fault.fault_code, fault.operation, static_cast<unsigned long long>(fault.detail));
            return buffer;
        case Kind::InvalidResponse:
            return "invalid worker stream response: " + text;
        case Kind::RenderFailed:
            return "worker stream render failed: " + text;
    }
    // Reached only if `kind` holds a value outside the listed cases, since each case returns.
    return text;
}

// A moved-from stream has an empty `host_`, so its destructor does nothing and its public calls
// report a torn-down stream.
WorkerPluginStream::WorkerPluginStream(WorkerPluginStream&&) noexcept = default;
WorkerPluginStream& WorkerPluginStream::operator=(WorkerPluginStream&&) noexcept = default;

// Handles a stream dropped without `finish`. Both `finish` and `tear_down` empty `host_` first, so
// a session is not ended a second time here.
WorkerPluginStream::~WorkerPluginStream() {
    if (host_) {
        // If ten seconds from now can't be formed as a deadline, the stream's own deadline stands
        // in. A destructor can't report an error, so the result of the abort is discarded.
        auto deadline = ts::AbsoluteDeadline::after(kKillWindow);
        [[maybe_unused]] auto aborted = session::HostSession::abort_with(
            std::move(*host_), deadline ? *deadline : stream_deadline_,
            records::FaultBody{records::fault_code::kFailed, records::fault_operation::kProcess, 0, 0});
        host_.reset();
    }
}

base::Result<WorkerPluginStream, WorkerStreamError> WorkerPluginStream::open(
    const std::string& bundle_path, const std::optional<kavlo::id::ClassId>& class_id,
    const StreamConfiguration& stream, const WorkerConfiguration& worker) {
    // Checked before anything is spawned, because the path reaches the worker as an environment
    // value.
    if (!base::is_valid_utf8(bundle_path)) {
        return base::fail(invalid("the plug-in path must be valid UTF-8 to cross the child environment"));
    }
    return open_spec(workerplugin::Vst3Selection{bundle_path, class_id}, stream, worker, false);
}

base::Result<WorkerPluginStream, WorkerStreamError> WorkerPluginStream::open_audio_unit(
    const kavlo::audio_unit::AudioUnitComponent& selection, const StreamConfiguration& stream,
    const WorkerConfiguration& worker) {
    return open_audio_unit_with_policy(selection, stream, worker, false);
}

base::Result<WorkerPluginStream, WorkerStreamError> WorkerPluginStream::open_audio_unit_with_policy(
    const kavlo::audio_unit::AudioUnitComponent& selection, const StreamConfiguration& stream,
    const WorkerConfiguration& worker, bool capture_events) {
    // The validation gives a reason when it refuses and nothing when the selection is acceptable,
    // so a filled result is the failure.
    if (auto refused = workerplugin::validate_audio_unit_selection(selection)) {
        return base::fail(invalid(*refused));
    }
    return open_spec(selection, stream, worker, capture_events);
}

namespace {

/// The stream and worker settings are ones the worker can serve: an absolute worker path, deadlines within its
/// ceiling, a usable sample rate, block size and transport, and a state its sideband can carry.
base::Result<void, WorkerStreamError> check_configuration(const StreamConfiguration& stream,
                                                          const WorkerConfiguration& worker) {
    // The limits nest: the block deadline may not exceed the stream deadline, which may not exceed
    // one hour. The checks run in order and the first one that fails is reported.
    if (!std::filesystem::path(worker.executable).is_absolute()) {
        return base::fail(invalid("the worker executable path must be absolute"));
    }
    if (worker.stream_deadline <= std::chrono::nanoseconds::zero()) {
        return base::fail(invalid("the stream deadline must be greater than zero"));
    }
    if (worker.stream_deadline > kWorkerCeiling) {
        return base::fail(invalid("the stream deadline exceeds the worker's own ceiling of one hour"));
    }
    if (worker.block_deadline <= std::chrono::nanoseconds::zero()) {
        return base::fail(invalid("the per-block deadline must be greater than zero"));
    }
    if (worker.block_deadline > worker.stream_deadline) {
        return base::fail(invalid("the per-block deadline must not exceed the stream deadline"));
    }
    if (!std::isfinite(stream.sample_rate) || stream.sample_rate <= 0.0) {
        return base::fail(invalid("sample rate must be finite and greater than zero"));
    }
    // This bound also makes the later cast of the frame count to 32 bits in `open_spec` lossless.
    if (stream.max_block_frames < 1 || stream.max_block_frames > 2'147'483'647) {
        return base::fail(invalid("max block frames must be in 1..=i32::MAX"));
    }
    TRY(check_transport(stream.tempo, stream.numerator, stream.denominator));
    // An absent state is accepted, and so is one of exactly 268,435,456 bytes.
    if (stream.state && stream.state->size() > kStateCeiling) {
        return base::fail(invalid("the component state exceeds the offline sideband's 256 MiB ceiling"));
    }
    return {};
}

/// The session's limits: one audio payload's worth of frames, the stream's channel, bus and command bounds, and
/// two slots of each region.
session::HostSessionConfig host_config(const WorkerConfiguration& worker, std::uint64_t audio_payload) {
    session::HostSessionConfig config;
    config.worker_executable = worker.executable;
    config.timeout = worker.stream_deadline;
    config.generation = fresh_generation();
    config.sample_format = bw::kSampleFormatF32;
    // 1024 is the size of one frame: 256 channels of 4 bytes. The division rounds up so that the
    // block header is covered too. For 512 frames the samples take 524,288 bytes, and a header of
    // 1 to 1024 bytes on top gives 513.
    config.max_frames = static_cast<std::uint32_t>((audio_payload + 1023) / 1024);
    config.max_channels = kChannels;
    config.max_buses = kBuses;
    config.max_events = kCommandRecords;
    config.max_param_points = kCommandRecords;
    // Two slots per region match the alternating 0 and 1 that `publish_lap` sends with its process
    // record.
    config.audio_in_slots = config.audio_out_slots = config.command_slots = config.status_slots = 2;
    config.command_payload = kCommandPayload;
    config.status_payload = kStatusPayload;
    return config;
}

session::SpawnExtras spawn_extras(const workerplugin::WorkerPluginSpec& spec, const WorkerConfiguration& worker) {
    session::SpawnExtras extras;
    extras.limits = worker.protection.limits;
    extras.extra_variable = worker.protection.variable;
    // Selects the offline stream mode of the worker executable.
    extras.arguments = {"--kavlo-stream"};
    extras.environment = workerplugin::encode_environment(spec, worker.stream_deadline);
    // Must follow the line above, which assigns the whole environment and would discard anything
    // appended earlier.
    workerplugin::append_component_folder(extras.environment, spec);
    return extras;
}

}  // namespace

base::Result<WorkerPluginStream, WorkerStreamError> WorkerPluginStream::open_spec(
    const workerplugin::WorkerPluginSpec& spec, const StreamConfiguration& stream, const WorkerConfiguration& worker,
    bool capture_events) {
    // Has to come first, because the cast and the size computed below rely on the checked frame
    // range.
    TRY(check_configuration(stream, worker));
    const auto frames = static_cast<std::uint32_t>(stream.max_block_frames);
    // Computed in 64 bits so that the comparison below sees the true size. At 1024 bytes a frame,
    // 4,194,304 frames alone need 4,294,967,296 bytes, one more than a 32-bit length can hold.
    const std::uint64_t audio_payload = std::uint64_t{kChannels} * frames * sizeof(float) + bw::kAudioHeaderBytes;
    if (audio_payload > UINT32_MAX) {
        return base::fail(invalid("max block frames is too large for the session's audio regions"));
    }
    // The clock starts before the worker is spawned, so the time spent on the handshake counts
    // against the stream's deadline.
    auto stream_deadline = ts::AbsoluteDeadline::after(worker.stream_deadline);
    if (!stream_deadline) {
        return base::fail(invalid("the stream deadline is not representable as an instant"));
    }

    session::HostSessionConfig config = host_config(worker, audio_payload);
    auto established = session::establish_offline_host(config, spawn_extras(spec, worker), frames, stream.state,
                                                       capture_events ? std::optional<std::uint32_t>(1) : std::nullopt,
                                                       stream.sample_rate);
    if (!established) {
        return base::fail(error(Kind::Bootstrap, session::debug_text_of(established.error())));
    }

    // From here on no step returns an error. The established session stays with `established`
    // until the last assignment, so the stream owns it only once its buffers are ready.
    WorkerPluginStream s;
    s.stream_deadline_ = *stream_deadline;
    s.block_deadline_ = worker.block_deadline;
    s.tempo_ = stream.tempo;
    s.numerator_ = stream.numerator;
    s.denominator_ = stream.denominator;
    s.max_block_frames_ = frames;
    s.latency_ = established->latency_samples;
    s.tail_ = established->tail_samples;
    s.audio_unit_ = std::holds_alternative<kavlo::audio_unit::AudioUnitComponent>(spec);
    s.capture_events_ = capture_events;
    const offband::PluginMetadata& metadata = established->metadata;
    // Bus descriptions and channel counts are kept in the same order, since staging matches the
    // caller's input to the plug-in's buses by index.
    for (std::size_t i = 0; i < metadata.audio_inputs.size(); ++i) {
        s.input_buses_.push_back(offband::audio_bus_of(metadata.audio_inputs[i], i));
        s.input_channels_.push_back(metadata.audio_inputs[i].channel_count);
    }
    // The output buses are taken from the handshake's own list and not from the metadata, unlike
    // the inputs. The output buffers and the decoding follow this list.
    for (std::size_t i = 0; i < established->output_buses.size(); ++i) {
        s.output_buses_.push_back(offband::audio_bus_of(established->output_buses[i], i));
    }
    for (std::size_t i = 0; i < metadata.event_inputs.size(); ++i) {
        s.event_inputs_.push_back(offband::event_bus_of(metadata.event_inputs[i], i));
    }
    for (std::size_t i = 0; i < metadata.event_outputs.size(); ++i) {
        s.event_outputs_.push_back(offband::event_bus_of(metadata.event_outputs[i], i));
        // The channel count of each event output, in bus order, which `read_status` passes to the
        // decoder of emitted events.
        s.event_output_topology_.push_back(metadata.event_outputs[i].channel_count);
    }
    for (const auto& route : metadata.routes) {
        const auto source = media_of(route.source_media_type);
        const auto target = media_of(route.target_media_type);
        if (source && target) {
            s.routes_.push_back(
                {{route.source_bus_index, route.source_channel, *source, kavlo::routing::Direction::Input},
                 {route.target_bus_index, route.target_channel, *target, kavlo::routing::Direction::Output}});
        }
    }
    std::size_t input_total = 0;
    for (std::size_t channels : s.input_channels_) {
        input_total += channels;
    }
    // One flat list of channels across the input buses, each long enough for the largest block.
    // Buses of 2 and 1 channels give three entries, in that order.
    s.staging_.assign(input_total, std::vector<float>(frames, 0.0f));
    for (const auto& bus : s.output_buses_) {
        s.outputs_.emplace_back(bus.channel_count, frames);
    }
    // The spans are taken in a second loop, after `outputs_` has stopped growing, so that no
    // reallocation of it can follow. Decoded audio is written straight through them into the
    // buffers the caller reads.
    for (auto& bus : s.outputs_) {
        for (std::size_t c = 0; c < bus.channel_count(); ++c) {
            s.output_channels_.push_back(bus.channel(c));
        }
    }
    // The byte buffers have the full negotiated payload sizes, so the laps can reuse them without
    // allocating whatever length a slot carries.
    s.audio_in_bytes_.assign(audio_payload, 0);
    s.audio_out_bytes_.assign(audio_payload, 0);
    s.command_bytes_.assign(kCommandPayload, 0);
    s.status_bytes_.assign(kStatusPayload, 0);
    s.commands_.reserve(kCommandRecords);
    // Resized and not just reserved, because the decoder writes into existing elements.
    // `emitted_count_` tells how many of them belong to the last lap.
    s.emitted_.resize(kStatusEvents);
    s.host_ = std::make_unique<session::HostSession>(std::move(established->session));
    return s;
}

base::Result<void, WorkerStreamError> WorkerPluginStream::set_transport(double tempo, std::int32_t numerator,
                                                                        std::int32_t denominator) {
    // A refused transport returns here, before any field changes, so the old one stays whole. An
    // accepted one applies from the next block.
    TRY(check_transport(tempo, numerator, denominator));
    tempo_ = tempo;
    numerator_ = numerator;
    denominator_ = denominator;
    return {};
}

base::Result<ProcessedBlock, WorkerStreamError> WorkerPluginStream::process_block(
    std::size_t frames, std::span<const kavlo::stream::BlockEvent> events,
    std::span<const kavlo::stream::BlockParamPoint> points) {
    // Takes the same path as a block with audio, with an empty input.
    return process_block_with_input(frames, {}, events, points);
}

base::Result<void, WorkerStreamError> WorkerPluginStream::validate_block(
    std::size_t frames, std::span<const kavlo::stream::BlockEvent> events,
    std::span<const kavlo::stream::BlockParamPoint> points) const {
    // Uses the size fixed at opening. Beyond it the staging and output channels would be too
    // short.
    if (frames == 0 || frames > max_block_frames_) {
        WorkerStreamError e = error(Kind::FrameCountOutOfRange);
        e.frames = frames;
        e.max = max_block_frames_;
        return base::fail(e);
    }
    auto bad_event = [](std::size_t index, const char* reason) {
        WorkerStreamError e = error(Kind::InvalidBlockEvent, reason);
        e.index = index;
        return base::fail(e);
    };
    auto bad_point = [](std::size_t index, const char* reason) {
        WorkerStreamError e = error(Kind::InvalidBlockParameterPoint, reason);
        e.index = index;
        return base::fail(e);
    };
    // An Audio Unit is given exactly one event input, bus 0, whatever its metadata lists. Other
    // plug-ins accept as many as they reported.
    const std::size_t event_buses = audio_unit_ ? 1 : event_inputs_.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const auto& event = events[i];
        // The second test keeps the bus index within a signed 32-bit integer. With no event
        // inputs, the first test refuses any event.
        if (event.bus >= event_buses || event.bus >= (std::size_t{1} << 31)) {
            return bad_event(i, "event input bus out of range");
        }
        // Offsets run from 0 to `frames` - 1, so an offset equal to the block length belongs to
        // the next block.
        if (event.sample_offset >= frames) {
            return bad_event(i, "frame offset beyond block");
        }
        if (const char* refusal = event_refusal(event.message)) {
            return bad_event(i, refusal);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].sample_offset >= frames) {
            return bad_point(i, "frame offset beyond block");
        }
        // Parameter values are normalized to 0 through 1, both ends included. The finite test
        // catches NaN, which would pass the two comparisons.
        if (!std::isfinite(points[i].value) || points[i].value < 0.0 || points[i].value > 1.0) {
            return bad_point(i, "value out of range");
        }
    }
    // The index reported is the first event that doesn't fit: 4094 events pass, and with more the
    // one at index 4094 is named.
    if (events.size() > kBlockBudget) {
        return bad_event(kBlockBudget, "beyond the negotiated per-lap command budget");
    }
    // Counts points after events. With 4000 events and 100 points the total is 4100, and the first
    // point without room has index 94. The subtraction can't wrap, because the check above has
    // already limited the events to 4094.
    if (events.size() + points.size() > kBlockBudget) {
        return bad_point(kBlockBudget - events.size(), "beyond the negotiated per-lap command budget");
    }
    return {};
}

base::Result<void, WorkerStreamError> WorkerPluginStream::stage_audio_input(
    std::size_t frames, kavlo::audio_input::AudioInput<float> input) {
    std::vector<kavlo::audio_input::InputBusShape> shapes;
    shapes.reserve(input_buses_.size());
    for (const auto& bus : input_buses_) {
        shapes.push_back({bus.channel_count, bus.active});
    }
    // Runs before the staging is touched and checks the input against the shapes the plug-in
    // reported, in bus order.
    if (auto valid = kavlo::audio_input::validate_buses(input, shapes, frames); !valid) {
        WorkerStreamError e = error(Kind::InvalidAudioInput);
        e.input = valid.error();
        return base::fail(e);
    }
    // Zeroed first so that a channel the input doesn't fill carries silence and not the previous
    // block. Only `frames` samples are cleared, since no more than those are encoded.
    for (auto& channel : staging_) {
        std::fill_n(channel.begin(), frames, 0.0f);
    }
    std::vector<std::span<float>> destination(staging_.begin(), staging_.end());
    // The mask goes out with this block's commands in `publish_lap`.
    input_mask_ = kavlo::stream::stage<float>(input, input_channels_, 0, frames, destination);
    return {};
}

base::Result<ProcessedBlock, WorkerStreamError> WorkerPluginStream::process_block_with_input(
    std::size_t frames, kavlo::audio_input::AudioInput<float> input, std::span<const kavlo::stream::BlockEvent> events,
    std::span<const kavlo::stream::BlockParamPoint> points) {
    if (!host_) {
        return base::fail(error(Kind::InvalidResponse, kTornDown));
    }
    TRY(validate_block(frames, events, points));
    // Points address parameters by VST3 ID, so the whole block is refused for an Audio Unit. The
    // index is 0 because the first point is already unacceptable.
    if (audio_unit_ && !points.empty()) {
        WorkerStreamError e =
            error(Kind::InvalidBlockParameterPoint, "VST3 parameter IDs are unsupported for Audio Units");
        e.index = 0;
        return base::fail(e);
    }
    TRY(stage_audio_input(frames, input));
    // The dividing line for errors: once a lap has begun, the worker may hold half a block, so a
    // failure ends the session instead of letting the caller retry.
    if (auto lap = run_lap(static_cast<std::uint32_t>(frames), events, points); !lap) {
        return base::fail(tear_down(lap.error()));
    }
    // Advanced only after a complete lap. It must match on both sides, as slots are published and
    // read under this number.
    ++sequence_;
    // The result refers to the stream's own output buffers, so the next block overwrites what it
    // shows.
    return ProcessedBlock{kavlo::stream::BlockAudio<float>{&outputs_, frames}, frames};
}

base::Result<void, WorkerPluginStream::LapFailure> WorkerPluginStream::run_lap(
    std::uint32_t frames, std::span<const kavlo::stream::BlockEvent> events,
    std::span<const kavlo::stream::BlockParamPoint> points) {
    // One deadline covers the whole lap, so time spent waiting for the status leaves less for the
    // audio.
    const ts::AbsoluteDeadline deadline = TRY(lap_deadline());
    TRY(publish_lap(frames, events, points, deadline));
    const LapStatus status = TRY(read_status(frames, deadline));
    const plane::ReadReceipt audio = TRY(read_audio(frames, deadline));
    // Neither slot is acknowledged until both have been read and checked. The stream's statistics,
    // event count and position change after that, so they describe completed laps only.
    TRY(acknowledge(audio));
    TRY(acknowledge(status.receipt));
    statistics_ = status.statistics;
    emitted_count_ = status.event_count;
    position_ = status.next_position;
    return {};
}

base::Result<tunla::session::AbsoluteDeadline, WorkerPluginStream::LapFailure> WorkerPluginStream::lap_deadline()
    const {
    const auto remaining = stream_deadline_.remaining();
    // Reported as a timeout of "stream", which tells an exhausted stream deadline apart from a
    // single slow block.
    if (remaining == std::chrono::nanoseconds::zero()) {
        return base::fail(LapFailure::of(LapFailure::Cause::Timeout, "stream"));
    }
    // The shorter limit wins: with 200 ms left in the stream and a block deadline of 500 ms, the
    // lap gets 200 ms.
    auto deadline = ts::AbsoluteDeadline::after(std::min(remaining, block_deadline_));
    if (!deadline) {
        return base::fail(LapFailure::of(LapFailure::Cause::Timeout));
    }
    return *deadline;
}

base::Result<void, WorkerPluginStream::LapFailure> WorkerPluginStream::publish_lap(
    std::uint32_t frames, std::span<const kavlo::stream::BlockEvent> events,
    std::span<const kavlo::stream::BlockParamPoint> points, const tunla::session::AbsoluteDeadline& deadline) {
    session::HostSession& host = *host_;
    plane::DataPlane& plane = host.plane();
    lap_commands(commands_, events, points, tempo_, numerator_, denominator_);
    const std::size_t command_length = bw::CommandBatch{commands_, 0, input_mask_}.encode_into(command_bytes_);
    // Cleared once encoded, so that a mask belongs to one lap.
    input_mask_ = 0;
    // The data must be in place before the process record is sent, because that record tells the
    // worker to start on the block.
    if (const std::size_t length = encode_staged_input(staging_, staging_views_, frames, audio_in_bytes_); length > 0) {
        if (auto published = plane.publish(layout::kAudioIn, sequence_, std::span(audio_in_bytes_).first(length));
            !published) {
            return base::fail(LapFailure::of_plane(published.error()));
        }
    }
    if (auto published = plane.publish(layout::kCommands, sequence_, std::span(command_bytes_).first(command_length));
        !published) {
        return base::fail(LapFailure::of_plane(published.error()));
    }
    // The first value is 1 for an even sequence number and 0 for an odd one. A failed send is
    // treated as an exit, so that `tear_down` reports the exit status found while cleaning up.
    if (auto sent = host.send(records::OfflineProcess{sequence_ % 2 == 0 ? 1u : 0u, frames}, deadline); !sent) {
        return base::fail(LapFailure::of(LapFailure::Cause::Exited));
    }
    return {};
}

base::Result<plane::ReadReceipt, WorkerPluginStream::LapFailure> WorkerPluginStream::await_slot(
    layout::RegionRole role, std::span<std::uint8_t> bytes, const tunla::session::AbsoluteDeadline& deadline) {
    session::HostSession& host = *host_;
    for (std::uint64_t polls = 0;; ++polls) {
        // Gives a receipt when the slot for this sequence number is ready, a fault, or otherwise a
        // reason to poll again. As the read comes before the deadline test, a slot that is ready
        // just as time runs out is still taken.
        auto outcome = host.plane().read(role, sequence_, bytes);
        if (auto* receipt = std::get_if<plane::ReadReceipt>(&outcome)) {
            return *receipt;
        }
        if (auto* fault = std::get_if<records::FaultBody>(&outcome)) {
            return base::fail(LapFailure::of_plane(*fault));
        }
        if (deadline.is_expired()) {
            return base::fail(LapFailure::of(LapFailure::Cause::Timeout));
        }
        // Polls 0 to 1023 take this short path. The pause instruction eases the load on the
        // processor while spinning.
        if (polls < kSpinPolls) {
            __builtin_ia32_pause();
            continue;
        }
        // Without this test a dead worker would be noticed only at the deadline and reported as a
        // timeout instead of an exit.
        auto peer = host.ipc().poll_peer();
        if (!peer || *peer == ts::PeerStatus::Disconnected) {
            return base::fail(LapFailure::of(LapFailure::Cause::Exited));
        }
        ::sched_yield();
    }
}

base::Result<WorkerPluginStream::LapStatus, WorkerPluginStream::LapFailure> WorkerPluginStream::read_status(
    std::uint32_t frames, const tunla::session::AbsoluteDeadline& deadline) {
    // The status comes before the audio, so a plug-in failure is found without waiting for an
    // audio block that might not come.
    const plane::ReadReceipt receipt = TRY(await_slot(layout::kStatus, status_bytes_, deadline));
    const auto status = std::span<const std::uint8_t>(status_bytes_).first(receipt.length);
    // The length is tested first, since the kind and flag bytes are read directly from the span.
    if (status.size() < bw::kStatusBlockBytes || status[0] != bw::kStatusBlockKind) {
        return base::fail(LapFailure::invalid("the worker's status block did not decode"));
    }
    // Looked at before the events are decoded, so that the plug-in's own fault is reported and not
    // a decoding error.
    if ((status[1] & bw::status_flags::kFaulted) != 0) {
        LapFailure failure = LapFailure::of(LapFailure::Cause::PluginFault);
        failure.worker_fault = bw::StatusBlock::fault_of(status);
        return base::fail(std::move(failure));
    }
    const bw::EmittedLap lap{position_, frames, event_output_topology_};
    auto decoded = bw::StatusEventBatch::decode(status, kStatusEvents, lap, emitted_);
    if (!decoded) {
        return base::fail(LapFailure::invalid("the worker's emitted-event batch did not decode"));
    }
    std::uint64_t next_position = 0;
    // The position counts frames over the whole stream. Wrapping would let a wrong position pass
    // the comparison below.
    if (__builtin_add_overflow(position_, std::uint64_t{frames}, &next_position)) {
        return base::fail(LapFailure::invalid("the worker stream position overflowed"));
    }
    // The worker reports the position after the block. Starting at 1024 with 256 frames, it must
    // say 1280; anything else means the two sides have lost step.
    if (decoded->status.stream_position != next_position) {
        return base::fail(LapFailure::invalid("the worker's status position did not match the lap"));
    }
    return LapStatus{receipt, decoded->statistics, decoded->event_count, next_position};
}

base::Result<plane::ReadReceipt, WorkerPluginStream::LapFailure> WorkerPluginStream::read_audio(
    std::uint32_t frames, const tunla::session::AbsoluteDeadline& deadline) {
    const plane::ReadReceipt receipt = TRY(await_slot(layout::kAudioOut, audio_out_bytes_, deadline));
    auto block = bw::AudioBlock<float>::decode_bounded(
        std::span<const std::uint8_t>(audio_out_bytes_).first(receipt.length), frames, output_channels_);
    // A block that decodes but holds fewer frames than were asked for is refused too.
    if (!block || *block != frames) {
        return base::fail(LapFailure::invalid("the worker's audio block did not decode"));
    }
    silence_past(output_channels_, frames);
    return receipt;
}

base::Result<void, WorkerPluginStream::LapFailure> WorkerPluginStream::acknowledge(const plane::ReadReceipt& receipt) {
    if (auto acknowledged = host_->plane().acknowledge(receipt); !acknowledged) {
        return base::fail(LapFailure::of_plane(acknowledged.error()));
    }
    return {};
}

// Ends the session after a failed lap and turns the failure into the caller's error. `host_` must
// still be set on entry, since it is moved into the abort.
WorkerStreamError WorkerPluginStream::tear_down(const LapFailure& failure) {
    using Cause = LapFailure::Cause;
    // The general fault, which stays in use when the worker has exited or its reply was invalid.
    records::FaultBody fault{records::fault_code::kFailed, records::fault_operation::kProcess, 0, 0};
    switch (failure.cause) {
        case Cause::Timeout:
            fault = {records::fault_code::kAbandoned, records::fault_operation::kProcess, 0, 0};
            break;
        case Cause::Exited:
        case Cause::Invalid:
            break;
        case Cause::PlaneFault:
            fault = failure.fault;
            break;
        case Cause::PluginFault:
            fault = {records::fault_code::kPluginFailed, records::fault_operation::kProcess, failure.worker_fault, 0};
            break;
    }
    auto kill_deadline = ts::AbsoluteDeadline::after(kKillWindow);
    // The abort must come before the second switch, because the exit status reported for `Exited`
    // is collected during its cleanup.
    session::AbortResult aborted =
        session::HostSession::abort_with(std::move(*host_), kill_deadline ? *kill_deadline : stream_deadline_, fault);
    // `host_` still points to a moved-from session here. Emptying it makes later calls report a
    // torn-down stream and keeps the destructor from aborting again.
    host_.reset();
    switch (failure.cause) {
        case Cause::Timeout: {
            WorkerStreamError e = error(Kind::TimedOut);
            e.operation = failure.operation;
            return e;
        }
        case Cause::Exited: {
            WorkerStreamError e = error(Kind::ExitedAbnormally);
            e.operation = failure.operation;
            e.exit = aborted.abort.cleanup.direct_child;
            return e;
        }
        case Cause::PlaneFault: {
            WorkerStreamError e = error(Kind::StreamFaulted);
            e.operation = "process_block";
            e.fault = failure.fault;
            return e;
        }
        case Cause::Invalid:
            return error(Kind::InvalidResponse, failure.text);
        case Cause::PluginFault: {
            // The fault value crossed the status block as one integer and is decoded here for the
            // message only.
            const rt::RealtimeFault decoded = rt::RealtimeFault::decode(failure.worker_fault);
            return error(Kind::RenderFailed, "the worker's plug-in failed mid-block: " + rt::debug_text_of(decoded));
        }
    }
    return error(Kind::InvalidResponse, failure.text);
}

// Takes the stream by value, so the caller gives it up whether or not the shutdown succeeds.
base::Result<void, WorkerStreamError> WorkerPluginStream::finish(WorkerPluginStream stream) {
    if (!stream.host_) {
        return base::fail(error(Kind::InvalidResponse, kTornDown));
    }
    // Gives the shutdown at least ten seconds, even if the stream's deadline has passed. With 2 s
    // left it gets 10 s, with 40 s left it gets 40 s.
    const auto remaining = std::max<std::chrono::nanoseconds>(stream.stream_deadline_.remaining(), kKillWindow);
    auto formed = ts::AbsoluteDeadline::after(remaining);
    const ts::AbsoluteDeadline deadline = formed ? *formed : stream.stream_deadline_;
    session::HostSession host = std::move(*stream.host_);
    // Emptied before the shutdown, so the destructor of `stream` finds nothing to abort on any of
    // the returns below.
    stream.host_.reset();
    auto shut = session::HostSession::shutdown(std::move(host), deadline);
    WorkerStreamError exited = error(Kind::ExitedAbnormally);
    exited.operation = "finish";
    if (!shut) {
        return base::fail(exited);
    }
    const auto& child = shut->exit.direct_child;
    // Only a normal exit with code 0 counts as success. A missing status, a signal or a child
    // already reaped is an error, and the status goes into it where there is one.
    if (!child || child->kind != tunla::session::ChildExitStatus::Kind::Exited || child->code != 0) {
        exited.exit = child;
        return base::fail(exited);
    }
    return {};
}

}  // namespace kavlo_isolation::stream
