/*
 * Each lap is one straight pipeline: read_lap fills the byte buffers, decode_lap turns them into
 * channels and commands, process_lap drives the engine, the two encoders write the answer, and
 * publish_lap sends it before acknowledging the reads. The stages share one WorkerScratch, whose
 * buffers are overwritten lap after lap and whose PollState and event counters carry over. The
 * engine's fault latch steers the flow: it is looked at before, during and after processing, and
 * once set the output is silence while status is still published. A plane fault or an expired
 * deadline ends the lap at that point with an error, skipping the later stages.
 */
#include "kavlo/isolation/lap_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/invariant.h"
#include "base/overloaded.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/spin_hint.h"

namespace kavlo_isolation::laploop {
namespace {

namespace bw = blockwire;
namespace rt = kavlo::realtime;
namespace ts = tunla::session;
using layout::RegionRole;

constexpr std::chrono::milliseconds kParkStep{1};
// Above this much remaining time poll_read sleeps a whole step without comparing it with the time
// left.
constexpr std::chrono::seconds kParkWholeStepAbove{1};

SessionBootstrapError plane_fault(const records::FaultBody& fault) {
    return SessionBootstrapError(session::bootstrap::DataPlaneFault{fault});
}

// Builds the sample storage and two span lists over it, one writable and one read-only. The spans
// point into the inner vectors, so resizing a channel later would leave them dangling. Moving the
// scratch keeps the storage where it is, but a copy's spans would still point at the source.
template <class S>
void size_channels(std::vector<std::vector<S>>& channels, std::vector<std::span<S>>& views,
                   std::vector<std::span<const S>>& readable, std::uint32_t count, std::uint32_t frames) {
    channels.assign(count, std::vector<S>(frames, S{0}));
    views.assign(channels.begin(), channels.end());
    readable.assign(channels.begin(), channels.end());
}

// Sizes the encoded block and the decoded channels from the same counts, so a full block of
// max_frames fits both.
template <class S>
InputScratchOf<S> input_scratch(std::uint32_t channels, std::uint32_t frames) {
    InputScratchOf<S> input;
    // The product is computed in std::size_t because sizeof comes first. For 2 channels of 512
    // float frames it is 4 * 2 * 512 = 4096 bytes, plus the header.
    input.bytes.assign(bw::kAudioHeaderBytes + sizeof(S) * std::size_t{channels} * frames, 0);
    size_channels(input.channels, input.views, input.readable, channels, frames);
    return input;
}

/// What the lap read of its audio input: whether it decoded and its frames.
struct InputRead {
    // False when the engine takes no plane input; the receipt then means nothing and publish_lap
    // must not acknowledge it.
    bool read = false;
    // Separate from `read`: a block that arrived but did not decode is still acknowledged, though
    // the lap cannot be processed.
    bool decoded = false;
    std::uint32_t frames = 0;
    plane::ReadReceipt receipt;
};

// Decodes through the writable views; the engine later sees the same samples through `readable`.
// On failure the frame count is 0 and `decoded` stays false, which decode_lap turns into an
// unprocessable lap.
template <class S>
void decode_input(InputScratchOf<S>& input, const plane::ReadReceipt& receipt, std::uint32_t max_frames,
                  InputRead& read) {
    // Only the received length is decoded, since the buffer may still hold the tail of a longer
    // block from an earlier lap. The length must not exceed the buffer.
    const auto bytes = std::span<const std::uint8_t>(input.bytes).first(receipt.length);
    auto decoded = bw::AudioBlock<S>::decode_bounded(bytes, max_frames, input.views);
    read.decoded = decoded.has_value();
    read.frames = decoded ? *decoded : 0;
}

/// The lap's frame count: the batch's, else the input's, else the block ceiling; any count outside 1 to the
/// ceiling, or one that disagrees with a decoded input, is invalid and replaced by the ceiling.
struct LapFrames {
    // Never above max_frames, even when `valid` is false, so the silent block can be encoded with
    // it.
    std::uint32_t frames = 0;
    bool valid = false;
};
// With a ceiling of 512, a batch of 256 and an input of 256 give 256, valid. A batch of 256 with
// an input of 128 gives 512, invalid. A batch of 0 without a decoded input gives 512, valid.
LapFrames lap_frames(const std::optional<bw::CommandBatch::Decoded>& batch, const InputRead& input,
                     std::uint32_t max_frames) {
    std::uint32_t frames = max_frames;
    // A batch count of 0 means the batch names no count, so the next source decides.
    if (batch && batch->frames != 0) {
        frames = batch->frames;
    } else if (input.decoded) {
        frames = input.frames;
    }
    bool valid = frames >= 1 && frames <= max_frames;
    // This can only differ when the batch supplied the count; a count taken from the input agrees
    // with itself.
    if (input.decoded && frames != input.frames) {
        valid = false;
    }
    return LapFrames{valid ? frames : max_frames, valid};
}

// Clears whole channels, not just `frames` samples, so nothing rendered in an earlier lap remains.
// `readable` spans the same storage, so the encoder reads the zeros.
template <class S>
std::size_t encode_silence(OutputScratchOf<S>& outputs, std::uint32_t frames, std::span<std::uint8_t> block) {
    for (auto& channel : outputs.channels) {
        std::fill(channel.begin(), channel.end(), S{0});
    }
    return bw::AudioBlock<S>::encode_into(outputs.readable, frames, block);
}

/// Pops every emitted event; keeps the first `keep` in order when `keeping`.
void drain_events(rt::EmittedRing& ring, std::vector<kavlo::emitted::EmittedEvent>& kept, std::uint32_t keep,
                  bool keeping) {
    // Clearing keeps the capacity reserved in the scratch, so the pushes below do not allocate
    // while `keep` is the event capacity.
    kept.clear();
    // The ring is emptied even when nothing is kept; otherwise events of a dropped lap would be
    // reported with a later one.
    while (auto event = ring.try_pop()) {
        if (keeping && kept.size() < keep) {
            kept.push_back(*event);
        }
    }
}

}  // namespace

WorkerScratch WorkerScratch::new_with_channel_counts_for_format(std::uint32_t output_channels,
                                                                std::uint32_t input_channels, std::uint32_t max_frames,
                                                                std::uint32_t command_capacity,
                                                                std::uint32_t event_capacity, bool no_plane_input,
                                                                std::uint32_t format) {
    // At the limit the status payload is 128 + 1088 * 3,947,580 = 4,294,967,168 bytes. One more
    // event would take it past 2^32.
    base::invariant(event_capacity <= kLargestEventCapacity,
                    "the negotiated event capacity already fit the status region");
    // Only this width's output lists are filled. The format must agree with engine.is_f64(),
    // because the encoders choose between the lists by the engine's width.
    const bool narrow = format == bw::kSampleFormatF32;
    const std::size_t width = narrow ? sizeof(float) : sizeof(double);
    WorkerScratch scratch;
    scratch.command_bytes.assign(bw::kCommandHeaderBytes + bw::kCommandRecordBytes * std::size_t{command_capacity}, 0);
    scratch.output_bytes.assign(bw::kAudioHeaderBytes + width * output_channels * std::size_t{max_frames}, 0);
    scratch.status_bytes.assign(bw::kStatusHeaderBytes + bw::kEmittedRecordBytes * std::size_t{event_capacity}, 0);
    // Reserved rather than filled, because drain_events appends to it. The commands below are
    // filled instead, because the decoder writes into existing elements.
    scratch.events.reserve(event_capacity);
    scratch.commands.assign(command_capacity, rt::RealtimeCommand{});
    if (narrow) {
        size_channels(scratch.outputs.channels, scratch.outputs.views, scratch.outputs.readable, output_channels,
                      max_frames);
    } else {
        size_channels(scratch.outputs64.channels, scratch.outputs64.views, scratch.outputs64.readable, output_channels,
                      max_frames);
    }
    // Without plane input the variant stays at monostate, which read_lap takes as a sign not to
    // wait for audio.
    if (!no_plane_input) {
        if (narrow) {
            scratch.input = input_scratch<float>(input_channels, max_frames);
        } else {
            scratch.input = input_scratch<double>(input_channels, max_frames);
        }
    }
    scratch.event_capacity = event_capacity;
    return scratch;
}

// Retries the read until it yields a receipt, a fault or an expired deadline. `poll` belongs to
// the caller and is reset on success, so the audio wait and the command wait of one lap each get a
// full spin budget.
base::Result<plane::ReadReceipt, SessionBootstrapError> poll_read(plane::DataPlane& plane, RegionRole role,
                                                                  std::uint64_t sequence,
                                                                  std::span<std::uint8_t> buffer, PollState& poll,
                                                                  ts::AbsoluteDeadline deadline) {
    base::invariant(poll.phase != PollPhase::Stopped, "a stopped realtime worker cannot poll another lap");
    for (;;) {
        // The read comes before the deadline check, so data that is already published is returned
        // even if the deadline has just passed.
        auto outcome = plane.read(role, sequence, buffer);
        if (auto* receipt = std::get_if<plane::ReadReceipt>(&outcome)) {
            poll = PollState{};
            return *receipt;
        }
        // A fault is final: it is returned at once and not retried.
        if (auto* fault = std::get_if<records::FaultBody>(&outcome)) {
            return base::fail(plane_fault(*fault));
        }
        if (deadline.is_expired()) {
            return base::fail(SessionBootstrapError(session::bootstrap::RealtimeDeadlineExpired{}));
        }
        // The counter reaches 1024 after 1024 failed reads, so the 1025th failure is the first
        // that leads to a sleep.
        if (poll.phase == PollPhase::Spinning && poll.spins < kSpinsBeforeParking) {
            ++poll.spins;
            spin_hint();
            continue;
        }
        // Parking lasts until a read succeeds; the wait does not go back to spinning between
        // sleeps.
        poll.phase = PollPhase::Parking;
        const std::chrono::nanoseconds remaining = deadline.remaining();
        // The deadline can pass between the check above and this reading of the clock. Failing
        // here avoids a sleep of zero length.
        if (remaining == std::chrono::nanoseconds::zero()) {
            return base::fail(SessionBootstrapError(session::bootstrap::RealtimeDeadlineExpired{}));
        }
        // With 0.4 ms left the sleep is 0.4 ms; with 20 ms or 5 s left it is 1 ms. A sleep may
        // overrun, but the loop then reads once more before it gives up.
        std::this_thread::sleep_for(remaining >= kParkWholeStepAbove
                                        ? std::chrono::nanoseconds(kParkStep)
                                        : std::min<std::chrono::nanoseconds>(remaining, kParkStep));
    }
}

// Kind 3 with code 7 gives 0x0000000300000007. The code is narrowed to unsigned 32 bits before the
// OR, so a code of -1 fills the low half and leaves the kind intact.
std::uint64_t status_fault_word(const rt::RealtimeFault& fault) {
    const bool carries_code = fault.kind == rt::RealtimeFault::Kind::ProcessFailed ||
                              fault.kind == rt::RealtimeFault::Kind::SetProcessingFailed ||
                              fault.kind == rt::RealtimeFault::Kind::ReprepareRequired;
    const std::uint32_t code = carries_code ? static_cast<std::uint32_t>(fault.code) : 0;
    return (std::uint64_t{static_cast<std::uint32_t>(fault.kind)} << 32) | code;
}

namespace {

/// What a lap read from the plane: the audio input when the engine takes one, and the command batch.
struct LapReads {
    // The receipts are kept through the whole lap because publish_lap acknowledges them only at
    // the end.
    InputRead input;
    plane::ReadReceipt commands;
};

/// The reads: the audio input first when the engine takes one, then the commands.
base::Result<LapReads, SessionBootstrapError> read_lap(plane::DataPlane& plane, const rtworker::RtWorkerEngine& engine,
                                                       WorkerScratch& scratch, std::uint64_t sequence,
                                                       ts::AbsoluteDeadline deadline) {
    LapReads reads;
    // Both must hold: the engine wants audio and the scratch has a buffer for it. The monostate
    // branch below is therefore never taken and only completes the visit.
    const bool plane_input = engine.input_mode() == rtworker::RealtimeInputMode::PlaneInput &&
                             !std::holds_alternative<std::monostate>(scratch.input);
    if (plane_input) {
        std::span<std::uint8_t> bytes =
            std::visit(base::overloaded{[](std::monostate) { return std::span<std::uint8_t>(); },
                                        [](auto& in) { return std::span<std::uint8_t>(in.bytes); }},
                       scratch.input);
        // Both reads share one absolute deadline, so time spent waiting for audio shortens the
        // wait for commands. If either read fails, nothing of this lap is acknowledged.
        reads.input.receipt = TRY(poll_read(plane, layout::kAudioIn, sequence, bytes, scratch.poll, deadline));
        reads.input.read = true;
    }
    reads.commands = TRY(poll_read(plane, layout::kCommands, sequence, scratch.command_bytes, scratch.poll, deadline));
    return reads;
}

/// What the reads decode to: the command batch when it decodes, the lap's frames, and whether the lap stops or
/// can be processed at all.
struct DecodedLap {
    // Holds counts and flags only; the commands themselves are in scratch.commands, valid until
    // the next decode.
    std::optional<bw::CommandBatch::Decoded> batch;
    LapFrames frames;
    bool processable = false;
    bool stopped = false;
};

// Also writes the decoding result into `reads.input`, which lap_frames and the test for a
// processable lap depend on, so the input must be decoded first.
DecodedLap decode_lap(const rtworker::RtWorkerEngine& engine, WorkerScratch& scratch, LapReads& reads,
                      std::uint32_t max_frames, std::uint32_t command_capacity) {
    DecodedLap lap;
    if (reads.input.read) {
        std::visit(base::overloaded{[](std::monostate) {},
                                    [&](auto& in) { decode_input(in, reads.input.receipt, max_frames, reads.input); }},
                   scratch.input);
    }
    if (auto decoded =
            bw::CommandBatch::decode(std::span<const std::uint8_t>(scratch.command_bytes).first(reads.commands.length),
                                     command_capacity, scratch.commands)) {
        lap.batch = *decoded;
    }
    lap.frames = lap_frames(lap.batch, reads.input, max_frames);
    const bool reads_no_input = engine.input_mode() == rtworker::RealtimeInputMode::NoPlaneInput;
    // An engine that takes plane input needs a decoded block. If its scratch has no input buffer,
    // `decoded` stays false and the lap is not processed.
    lap.processable = lap.frames.valid && (reads.input.decoded || reads_no_input);
    // The stop flag counts only in a batch that decoded, but it holds even if the lap's frame
    // count is invalid.
    lap.stopped = lap.batch && (lap.batch->flags & bw::lap_flags::kStop) != 0;
    return lap;
}

/// Hands the batch's commands to the plug-in and processes the lap, unless the worker was faulted before it; a
/// batch that does not decode, or a lap that cannot be processed, faults the worker. True when the lap was
/// processed.
bool process_lap(rtworker::RtWorkerEngine& engine, WorkerScratch& scratch, const DecodedLap& lap,
                 std::uint64_t sequence, bool faulted_before) {
    // Commands go out before processing so that they apply to this lap. They are also sent on a
    // stop lap and when the audio cannot be processed.
    if (lap.batch && !faulted_before) {
        for (std::uint32_t i = 0; i < lap.batch->command_count; ++i) {
            (void)engine.handle().send(scratch.commands[i]);  // a refusal is counted by the handle
        }
    }
    if (!lap.batch || !lap.processable) {
        // A worker that was already faulted keeps its earlier fault; no second one is latched for
        // a bad lap.
        if (!faulted_before) {
            engine.shared()->latch_fault({rt::RealtimeFault::Kind::InvariantViolation, 0});
        }
    }
    // Stopping is tested ahead of the fault exit below, so processing is ended even for a faulted
    // worker.
    if (lap.stopped) {
        engine.end_processing();
        return false;
    }
    if (!lap.batch || !lap.processable || faulted_before) {
        return false;
    }
    if (engine.is_f64()) {
        std::span<const std::span<const double>> in;
        // If the scratch holds no input of this width, the engine gets an empty channel list.
        if (auto* wide = std::get_if<WorkerInputScratch64>(&scratch.input)) {
            in = wide->readable;
        }
        engine.process_lap64(sequence, lap.frames.frames, in, lap.batch->input_bus_mask);
    } else {
        std::span<const std::span<const float>> in;
        if (auto* narrow = std::get_if<WorkerInputScratch>(&scratch.input)) {
            in = narrow->readable;
        }
        engine.process_lap(sequence, lap.frames.frames, in, lap.batch->input_bus_mask);
    }
    return true;
}

/// The output block: silence after the stop lap or once faulted, else what the engine rendered. Gives its length.
std::size_t encode_lap_output(rtworker::RtWorkerEngine& engine, WorkerScratch& scratch, const DecodedLap& lap) {
    const std::uint32_t frames = lap.frames.frames;
    // The latch is read again here, so a fault raised while this lap was processed also silences
    // its output.
    if (lap.stopped || engine.shared()->has_latched_fault()) {
        return engine.is_f64() ? encode_silence(scratch.outputs64, frames, scratch.output_bytes)
                               : encode_silence(scratch.outputs, frames, scratch.output_bytes);
    }
    if (engine.is_f64()) {
        return engine.encode_output64(scratch.outputs64.views, scratch.outputs64.readable, frames,
                                      scratch.output_bytes);
    }
    return engine.encode_output(scratch.outputs.views, scratch.outputs.readable, frames, scratch.output_bytes);
}

/// The status payload: the engine's status, the lap's share of the emitted-event counters when its events are
/// kept, and the events. Gives its length.
std::size_t encode_lap_status(const rtworker::RtWorkerEngine& engine, WorkerScratch& scratch, bool stopped,
                              bool keep_events) {
    const rtworker::EngineStatusValues values = engine.status_values();
    bw::StatusBlock status;
    status.flags = static_cast<std::uint8_t>((stopped ? bw::status_flags::kStopped : 0) |
                                             (engine.shared()->has_latched_fault() ? bw::status_flags::kFaulted : 0));
    status.engine_word = values.engine_word;
    status.stream_position = values.stream_position;
    status.processed_blocks = values.chunks_processed;
    status.fault = values.fault ? status_fault_word(*values.fault) : 0;
    status.refused_commands = values.refused_commands;
    status.event_overflows = values.event_overflow;
    status.parameter_overflows = values.parameter_overflow;
    // Starts at zero, which is what a lap whose events are dropped reports.
    bw::StatusEventBatch::Statistics statistics{};
    for (std::size_t i = 0; i < rt::kEmittedStatCount; ++i) {
        const std::uint64_t now = values.emitted_counters[i];
        if (keep_events) {
            // The engine's counters are running totals, so a lap reports the difference: from 10
            // to 14 it sends 4. A counter that went down gives 0 instead of wrapping.
            statistics[i] = now > scratch.previous_counters[i] ? now - scratch.previous_counters[i] : 0;
        }
        // Moves on even when the events are dropped, so their share does not appear in the next
        // lap that keeps events.
        scratch.previous_counters[i] = now;
    }
    auto status_length = bw::StatusEventBatch::encode_into(scratch.events, status, statistics, scratch.status_bytes,
                                                           scratch.event_capacity);
    base::invariant(status_length.has_value(), "worker scratch and status batch share one negotiated event capacity");
    return *status_length;
}

/// Publishes the output block and the status payload, then acknowledges what the lap read.
base::Result<void, SessionBootstrapError> publish_lap(plane::DataPlane& plane, const WorkerScratch& scratch,
                                                      std::uint64_t sequence, std::size_t output_length,
                                                      std::size_t status_length, const LapReads& reads) {
    const auto output = std::span<const std::uint8_t>(scratch.output_bytes).first(output_length);
    // Audio goes out before status. If this fails, the status is not published and neither read is
    // acknowledged.
    if (auto published = plane.publish(layout::kAudioOut, sequence, output); !published) {
        return base::fail(plane_fault(published.error()));
    }
    const auto status_bytes = std::span<const std::uint8_t>(scratch.status_bytes).first(status_length);
    if (auto published = plane.publish(layout::kStatus, sequence, status_bytes); !published) {
        return base::fail(plane_fault(published.error()));
    }
    // Acknowledging comes last, after both answers are out, and only for an input block that was
    // really read.
    if (reads.input.read) {
        if (auto acknowledged = plane.acknowledge(reads.input.receipt); !acknowledged) {
            return base::fail(plane_fault(acknowledged.error()));
        }
    }
    if (auto acknowledged = plane.acknowledge(reads.commands); !acknowledged) {
        return base::fail(plane_fault(acknowledged.error()));
    }
    return {};
}

}  // namespace

base::Result<LapOutcome, SessionBootstrapError> run_one_lap(plane::DataPlane& plane, rtworker::RtWorkerEngine& engine,
                                                            WorkerScratch& scratch, std::uint32_t max_frames,
                                                            std::uint32_t command_capacity, std::uint64_t sequence,
                                                            ts::AbsoluteDeadline deadline) {
    LapReads reads = TRY(read_lap(plane, engine, scratch, sequence, deadline));
    // Must be taken before decoding and processing, because process_lap uses it to tell an older
    // fault from one this lap causes.
    const bool faulted_before = engine.shared()->has_latched_fault();
    const DecodedLap lap = decode_lap(engine, scratch, reads, max_frames, command_capacity);
    const bool processed = process_lap(engine, scratch, lap, sequence, faulted_before);
    const std::size_t output_length = encode_lap_output(engine, scratch, lap);

    // The emitted events: the first E of a processed lap are kept, every other one is dropped.
    const bool keep_events = processed && !engine.shared()->has_latched_fault();
    // Runs after processing, which emits the events, and before the status is encoded, which reads
    // scratch.events.
    drain_events(*engine.handle().emitted(), scratch.events, scratch.event_capacity, keep_events);
    const std::size_t status_length = encode_lap_status(engine, scratch, lap.stopped, keep_events);

    // When the hooks name this lap, the first byte of the block is overwritten. It has to happen
    // after encoding, which would replace the byte, and before publishing.
    if (const auto* hooks = engine.hooks(); hooks != nullptr && hooks->garbage_at_lap == sequence) {
        scratch.output_bytes[0] = 0xEE;
    }
    TRY(publish_lap(plane, scratch, sequence, output_length, status_length, reads));

    // Set only once the stop lap's answer is published; a later poll_read on this scratch then
    // fails its invariant.
    if (lap.stopped) {
        scratch.poll.phase = PollPhase::Stopped;
        return LapOutcome::Stopped;
    }
    // A batch that did not decode has no flags and gives Continue, even though it latched a fault;
    // the host learns of that from the status.
    return lap.batch && (lap.batch->flags & bw::lap_flags::kStateSync) != 0 ? LapOutcome::StateSync
                                                                            : LapOutcome::Continue;
}

}  // namespace kavlo_isolation::laploop
