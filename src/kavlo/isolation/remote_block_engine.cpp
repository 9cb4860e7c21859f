/*
 * Runs the host side of a remote audio engine: laps of input audio and commands go out through a
 * data plane, and rendered audio, events and status come back. Staging fills and encodes the
 * input, publish_staged_lap sends it with the commands drained from the shared lanes, and
 * collect_lap waits for the answer, checks it and hands the results to the state shared with the
 * realtime handle. One lap is in flight at a time, and the sequence number advances when its
 * answer has been acknowledged. The first terminal fault is kept for good: later laps are refused
 * and the outputs are silenced. end_processing finishes the session with a stop lap.
 */
#include "kavlo/isolation/remote_block_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/checked.h"
#include "base/invariant.h"
#include "kavlo/isolation/spin_hint.h"

namespace kavlo_isolation::remote {
namespace {

namespace rt = kavlo::realtime;
namespace bw = blockwire;
using Clock = std::chrono::steady_clock;
using layout::kAudioIn;
using layout::kAudioOut;
using layout::kCommands;
using layout::kStatus;
using plane::FaultBody;

constexpr std::uint64_t kTwoTo32 = std::uint64_t{1} << 32;
// Bounds the command batch, whose capacity is the emergency capacity plus the commands allowed per
// chunk; a sum of 2^27 or more is refused as overflow.
constexpr std::uint64_t kCommandLimit = std::uint64_t{1} << 27;
constexpr std::uint64_t kSampleLimit = 0x3FFFFFFC;  // leaves room for the 4-byte samples in 32 bits
// The largest channel and frame product that can still be multiplied by the 4 bytes of a sample
// without wrapping 64 bits.
constexpr std::uint64_t kChannelFrameLimit = (std::uint64_t{1} << 62) - 1;

RealtimeFault worker_fault_of(std::uint64_t word) {
    return RealtimeFault::decode(word);
}

// The worker's own fault passes through unchanged, while the causes found on this side map to
// fixed kinds with a zero word. The return after the switch covers a value outside the named
// causes.
RealtimeFault fault_of(TerminalCause cause, RealtimeFault worker) {
    switch (cause) {
        case TerminalCause::WorkerFault:
            return worker;
        case TerminalCause::PlaneFault:
            return {RealtimeFault::Kind::InvariantViolation, 0};
        case TerminalCause::MissedLaps:
        case TerminalCause::StopSequenceFailed:
            return {RealtimeFault::Kind::DeviceError, 0};
    }
    return {RealtimeFault::Kind::InvariantViolation, 0};
}

constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

}  // namespace

// Allows a lap half the playing time of its block, rounded down to whole nanoseconds: 512 frames
// at 48000 Hz last about 10.67 ms, which gives a budget of 5,333,333 ns. A zero, negative or NaN
// rate leaves the default configuration untouched.
RemoteConfig RemoteConfig::for_block(std::uint32_t frames, double sample_rate) {
    RemoteConfig config;
    if (!(sample_rate > 0.0)) {
        return config;
    }
    const double seconds = static_cast<double>(frames) / sample_rate / 2.0;
    const double nanoseconds = std::floor(seconds * 1e9);
    constexpr auto kLongest = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
    // The limit rounds up to 2^63 as a double, so the strict comparison is what keeps the cast
    // within range. Written in the negated form, it also sends an infinite or NaN result to the
    // longest budget.
    config.lap_budget = !(nanoseconds < static_cast<double>(kLongest))
                            ? std::chrono::nanoseconds(kLongest)
                            : std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanoseconds));
    return config;
}

// Folds a decoding error into the one detail word of a fault record. Two kinds have fixed codes;
// the others use their enum value plus 1, so a kind with value 0 still gives a nonzero detail.
// Reordering the error kinds therefore changes the reported numbers.
std::uint64_t plane_detail_of(const bw::BlockWireError& error) {
    using Kind = bw::BlockWireError::Kind;
    switch (error.kind) {
        case Kind::Overflow:
            return plane_detail::kOverflow;
        case Kind::InvalidFiniteValue:
            return plane_detail::kInvalidFiniteValue;
        default:
            return static_cast<std::uint64_t>(error.kind) + 1;
    }
}

// Copies one block of each known bus, starting at `offset` in its source, into the flat channel
// list and returns a mask of the buses supplied. Buses outside the configured layout are skipped,
// and so are surplus channels. `frames` must not exceed the length of a staging channel, because
// the copy is limited by the source alone.
std::uint64_t BusAudioInput::stage(const InputStaging& staging, std::size_t offset, std::uint32_t frames) const {
    std::uint64_t mask = 0;
    for (const auto& bus : buses) {
        if (bus.bus >= staging.bus_channel_counts.size()) {
            continue;
        }
        const auto first = static_cast<std::size_t>(staging.bus_channel_offsets[bus.bus]);
        const auto count =
            std::min<std::size_t>(bus.channels.size(), static_cast<std::size_t>(staging.bus_channel_counts[bus.bus]));
        for (std::size_t c = 0; c < count; ++c) {
            std::span<const float> source = bus.channels[c];
            // A source that ends early leaves the rest of its channel as it was, which is silence
            // if begin_staging ran first. With 100 samples, offset 64 and 64 frames, 36 samples
            // are copied.
            if (source.size() <= offset) {
                continue;
            }
            const std::size_t n = std::min<std::size_t>(frames, source.size() - offset);
            std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(offset), n, staging.channels[first + c].begin());
        }
        // The mask has 64 bits, so a higher bus is still staged but cannot be marked. A bus whose
        // sources were too short is marked all the same.
        if (bus.bus < 64) {
            mask |= std::uint64_t{1} << bus.bus;
        }
    }
    return mask;
}

// Checks the sizes before building anything, then allocates the buffers that laps reuse and
// returns the engine with the handle that feeds it. The plane must be non-null and on the host
// side. A size that does not fit the wire's limits gives an overflow error, and the plane passed
// in is then destroyed with the argument.
base::Result<std::pair<RemoteBlockEngine, rt::RealtimeHandle>, bw::BlockWireError>
RemoteBlockEngine::new_typed_with_input_mode_events_and_active_buses(std::unique_ptr<plane::DataPlane> plane,
                                                                     RemoteEngineSetup setup) {
    base::invariant(plane != nullptr && plane->side() == plane::Side::Host, "a remote engine drives the host side");
    const rt::RealtimeCapacities& caps = setup.capacities;

    std::uint64_t output_total = 0;
    std::uint64_t input_total = 0;
    for (std::uint64_t n : setup.output_channels) {
        if (__builtin_add_overflow(output_total, n, &output_total) || output_total >= kTwoTo32) {
            return base::fail(bw::BlockWireError::overflow());
        }
    }
    for (std::uint64_t n : setup.input_channels) {
        if (__builtin_add_overflow(input_total, n, &input_total) || input_total >= kTwoTo32) {
            return base::fail(bw::BlockWireError::overflow());
        }
    }
    // Both capacities must fit 32 bits before the casts below; otherwise a truncated value could
    // slip under the limit.
    if (caps.emergency_capacity >= kTwoTo32 || caps.max_commands_per_chunk >= kTwoTo32) {
        return base::fail(bw::BlockWireError::overflow());
    }
    std::uint32_t batch_capacity = 0;
    if (__builtin_add_overflow(static_cast<std::uint32_t>(caps.emergency_capacity),
                               static_cast<std::uint32_t>(caps.max_commands_per_chunk), &batch_capacity) ||
        batch_capacity >= kCommandLimit) {
        return base::fail(bw::BlockWireError::overflow());
    }
    // Cannot wrap: both totals are below 2^32 and the frame count has 32 bits. The larger
    // direction is used, so a single bound covers the audio of both.
    const std::uint64_t samples = std::max(output_total, input_total) * std::uint64_t{setup.frames};
    if (samples >= kSampleLimit) {
        return base::fail(bw::BlockWireError::overflow());
    }
    std::uint64_t status_bytes = 0;
    if (__builtin_mul_overflow(caps.event_capacity, std::uint64_t{bw::kEmittedRecordBytes}, &status_bytes) ||
        status_bytes + bw::kStatusHeaderBytes >= kTwoTo32) {
        return base::fail(bw::BlockWireError::overflow());
    }

    RemoteBlockEngine engine;
    engine.config_ = setup.config;
    engine.frames_ = setup.frames;
    engine.sample_rate_ = setup.sample_rate;
    engine.event_capacity_ = static_cast<std::uint32_t>(caps.event_capacity);
    engine.max_commands_per_chunk_ = static_cast<std::uint32_t>(caps.max_commands_per_chunk);
    engine.input_mode_ = setup.input_mode;

    engine.output_channels_ = std::move(setup.output_channels);
    // Running sums turn channel counts into the first flat index of each bus: counts of 2, 1 and 2
    // give offsets 0, 2 and 3. The inputs below follow the same rule.
    std::uint64_t running = 0;
    for (std::uint64_t n : engine.output_channels_) {
        engine.output_offsets_.push_back(running);
        running += n;
    }
    engine.output_active_ = std::move(setup.output_active);
    // Gives one flag per bus: missing entries become inactive and surplus ones are dropped.
    engine.output_active_.resize(engine.output_channels_.size(), false);

    engine.input_channels_ = std::move(setup.input_channels);
    running = 0;
    for (std::uint64_t n : engine.input_channels_) {
        engine.input_offsets_.push_back(running);
        running += n;
    }
    engine.input_active_ = std::move(setup.input_active);
    engine.input_active_.resize(engine.input_channels_.size(), false);
    if (engine.input_mode_ == InputMode::Plane) {
        engine.input_buffers_.assign(static_cast<std::size_t>(input_total), std::vector<float>(setup.frames, 0.0F));
        // The views point into the buffers' heap storage. Moving the engine's vectors keeps that
        // storage in place, but resizing an inner buffer later would leave both sets of views
        // dangling.
        for (auto& buffer : engine.input_buffers_) {
            engine.input_views_.emplace_back(buffer);
            engine.input_encode_views_.emplace_back(buffer);
        }
        engine.audio_in_wire_.assign(bw::kAudioHeaderBytes + 4 * static_cast<std::size_t>(samples), 0);
        // Encodes a silent block at once, so that the wire buffer and its length are valid before
        // anything has been staged.
        engine.audio_in_length_ =
            bw::AudioBlock<float>::encode_into(engine.input_encode_views_, setup.frames, engine.audio_in_wire_);
    }

    engine.lanes_ = std::make_shared<rt::CommandLanes>(caps.command_capacity, caps.emergency_capacity);
    engine.shared_ = std::make_shared<rt::SharedRealtimeState>();
    engine.emitted_ = std::make_shared<base::MpmcQueue<kavlo::emitted::EmittedEvent>>(
        static_cast<std::size_t>(std::max<std::uint64_t>(1, caps.event_capacity)));

    engine.output_buffers_.assign(static_cast<std::size_t>(output_total), std::vector<float>(setup.frames, 0.0F));
    for (auto& buffer : engine.output_buffers_) {
        engine.output_views_.emplace_back(buffer);
    }
    // Sized for the larger of the plane's payload capacity and this engine's own full block, so a
    // read has room for whatever the plane's slot can hold. The status buffer below follows the
    // same rule.
    engine.audio_out_wire_.assign(
        std::max<std::size_t>(plane->payload_capacity(kAudioOut),
                              bw::kAudioHeaderBytes + 4 * static_cast<std::size_t>(output_total) * setup.frames),
        0);
    engine.status_wire_.assign(std::max<std::size_t>(plane->payload_capacity(kStatus),
                                                     bw::kStatusHeaderBytes + static_cast<std::size_t>(status_bytes)),
                               0);
    engine.events_.resize(engine.event_capacity_);
    engine.event_topology_ = std::move(setup.event_output_channels);
    // The placeholder commands only give the array its full size; drain_lane overwrites them and
    // the count passed to the batch hides the rest.
    engine.commands_.assign(batch_capacity, rt::RealtimeCommand{rt::command::AllNotesOff{0}});
    engine.command_wire_.assign(bw::kCommandHeaderBytes + bw::kCommandRecordBytes * std::size_t{batch_capacity}, 0);
    engine.plane_ = std::move(plane);

    // Has to be built before the engine is moved into the returned pair, since it takes the lanes,
    // state and event ring from the engine's members. Sharing these is how commands reach laps and
    // results reach the caller.
    rt::RealtimeHandle handle(engine.lanes_, engine.shared_, engine.emitted_, setup.event_input_buses,
                              setup.sample_rate);
    return std::pair<RemoteBlockEngine, rt::RealtimeHandle>{std::move(engine), std::move(handle)};
}

InputStaging RemoteBlockEngine::staging() const {
    return {input_views_, input_offsets_, input_channels_, &input_active_};
}

// Clears the full block length whatever `frames` says, so buses or samples that are not staged
// afterwards are silent instead of repeating the previous lap. The bus mask restarts empty for the
// same reason.
void RemoteBlockEngine::begin_staging(std::uint32_t frames) {
    input_bus_mask_ = 0;
    for (auto& buffer : input_buffers_) {
        std::fill_n(buffer.begin(), std::min<std::size_t>(frames_, buffer.size()), 0.0F);
    }
    (void)frames;
}

// Encodes the staged channels and keeps the encoded length that publish_sequence will send. Longer
// requests are cut to the engine's block size. Outside plane input mode nothing is encoded and the
// result is 0.
std::size_t RemoteBlockEngine::finish_staging(std::uint32_t frames) {
    if (input_mode_ != InputMode::Plane) {
        return 0;
    }
    const std::uint32_t staged = std::min(frames, frames_);
    audio_in_length_ = bw::AudioBlock<float>::encode_into(input_encode_views_, staged, audio_in_wire_);
    return audio_in_length_;
}

// Pops up to `limit` commands and appends them at `count`, which carries on from one lane to the
// next. With `stop_at_sync`, a sync entry is consumed without being stored and ends the drain:
// from A, sync, B the batch gets A, `sync` is set and B waits for the next lap.
void RemoteBlockEngine::drain_lane(base::MpmcQueue<rt::SequencedCommand>& lane, std::uint64_t limit, bool stop_at_sync,
                                   std::size_t& count, bool& sync) {
    for (std::uint64_t taken = 0; taken < limit; ++taken) {
        auto next = lane.try_pop();
        if (!next) {
            return;
        }
        if (stop_at_sync && next->state_sync) {
            sync = true;
            return;
        }
        if (count < commands_.size()) {
            commands_[count++] = next->command;
        } else {
            // A command popped once the batch is full is dropped and counted, not put back. This
            // can happen when the emergency lane is refilled while it drains, because that drain
            // has no practical limit.
            ++counters_.commands_not_fitting;
        }
    }
}

// Sends one lap under `sequence` and returns nothing on success. Emergency commands are drained
// first so that they get first claim on the batch. Commands leave their lanes before the publish,
// so a failure loses them; it also raises a terminal fault, after which publish_staged_lap refuses
// further laps.
std::optional<LapStatus> RemoteBlockEngine::publish_sequence(std::uint64_t sequence, bool stop, std::uint32_t frames) {
    std::size_t count = 0;
    bool sync = false;
    drain_lane(lanes_->emergency, std::numeric_limits<std::uint64_t>::max(), false, count, sync);
    drain_lane(lanes_->commands, max_commands_per_chunk_, true, count, sync);

    std::uint8_t flags = 0;
    if (stop) {
        flags |= bw::lap_flags::kStop;
    }
    if (sync) {
        flags |= bw::lap_flags::kStateSync;
    }
    const bw::CommandBatch batch{std::span<const rt::RealtimeCommand>(commands_.data(), count), flags, input_bus_mask_};
    const std::size_t length = batch.encode_into(command_wire_);
    if (frames != frames_) {
        std::memcpy(command_wire_.data() + 8, &frames, sizeof frames);  // the batch's frame field, little-endian
    }
    if (input_mode_ == InputMode::Plane) {
        if (!plane_->publish(kAudioIn, sequence, std::span(audio_in_wire_).first(audio_in_length_))) {
            return LapStatus::faulted(raise_terminal(TerminalCause::PlaneFault));
        }
    }
    if (!plane_->publish(kCommands, sequence, std::span(command_wire_).first(length))) {
        return LapStatus::faulted(raise_terminal(TerminalCause::PlaneFault));
    }
    ++counters_.laps_published;
    counters_.commands_published += count;
    return std::nullopt;
}

// Reads until the payload of `sequence` arrives, the plane faults or the deadline passes. The
// clock is checked after the read, so a deadline already past still allows one attempt. `receipt`
// is written only on Done; a timeout gives Skipped and raises no fault.
LapStatus RemoteBlockEngine::poll(layout::RegionRole role, std::uint64_t sequence, std::span<std::uint8_t> into,
                                  Clock::time_point deadline, plane::ReadReceipt& receipt) {
    while (true) {
        plane::ReadOutcome outcome = plane_->read(role, sequence, into);
        if (auto* ready = std::get_if<plane::ReadReceipt>(&outcome)) {
            receipt = *ready;
            return {LapStatus::Kind::Done, {}};
        }
        if (std::holds_alternative<FaultBody>(outcome)) {
            return LapStatus::faulted(raise_terminal(TerminalCause::PlaneFault));
        }
        if (Clock::now() >= deadline) {
            return {LapStatus::Kind::Skipped, {}};
        }
        spin_hint();
    }
}

// Waits for audio and then status under one shared deadline, and acknowledges both once they have
// decoded. A timeout in either leaves the lap in flight and unacknowledged, so a later call can
// read the same sequence again from the start.
LapStatus RemoteBlockEngine::await_lap(std::uint64_t sequence, std::uint32_t frames, Clock::time_point deadline) {
    plane::ReadReceipt audio;
    if (LapStatus got = poll(kAudioOut, sequence, audio_out_wire_, deadline, audio);
        got.kind != LapStatus::Kind::Done) {
        return got;
    }
    plane::ReadReceipt status_receipt;
    if (LapStatus got = poll(kStatus, sequence, status_wire_, deadline, status_receipt);
        got.kind != LapStatus::Kind::Done) {
        return got;
    }
    bw::StatusEventBatch::Decoded decoded;
    bool faulted = false;
    if (auto refused = decode_status(std::span(status_wire_).first(status_receipt.length), frames, decoded, faulted)) {
        return *refused;
    }
    if (auto refused = decode_audio(std::span(audio_out_wire_).first(audio.length), frames)) {
        return *refused;
    }
    if (!plane_->acknowledge(audio) || !plane_->acknowledge(status_receipt)) {
        return LapStatus::faulted(raise_terminal(TerminalCause::PlaneFault));
    }
    // Done even when the worker reported a fault: its lap has been answered, and end_processing
    // needs the next sequence number for the stop lap it still sends.
    in_flight_ = false;
    next_sequence_ = sequence + 1;
    if (faulted) {
        RealtimeFault fault = worker_fault_of(decoded.status.fault);
        zero_outputs();
        return LapStatus::faulted(raise_terminal(TerminalCause::WorkerFault, fault));
    }
    take_lap_results(decoded);
    return {LapStatus::Kind::Done, {}};
}

// Checks the length first, because the kind, flags and fault word are read straight from the
// bytes. A worker fault sets `faulted` and fills in just the fault, so the caller must not use the
// remaining fields of `decoded`; otherwise the events land in `events_`.
std::optional<LapStatus> RemoteBlockEngine::decode_status(std::span<const std::uint8_t> status_bytes,
                                                          std::uint32_t frames, bw::StatusEventBatch::Decoded& decoded,
                                                          bool& faulted) {
    if (status_bytes.size() < bw::kStatusBlockBytes) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kTruncated));
    }
    if (status_bytes[0] != bw::kStatusBlockKind) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kWrongKind));
    }
    const std::uint8_t status_flags = status_bytes[1];
    faulted = (status_flags & bw::status_flags::kFaulted) != 0;
    if (faulted) {
        decoded.status.fault = bw::StatusBlock::fault_of(status_bytes);
        return std::nullopt;
    }
    const bw::EmittedLap lap{last_position_, frames, event_topology_};
    auto result = bw::StatusEventBatch::decode(status_bytes, event_capacity_, lap, events_);
    if (!result) {
        return LapStatus::faulted(raise_plane_fault(plane_detail_of(result.error())));
    }
    decoded = *result;
    // An ordinary lap must advance the stream by exactly its frames, while a stopped one must
    // leave it still: from 960 with 480 frames, the answer has to be 1440, or 960 when the stopped
    // flag is set. Another position is a plane fault.
    std::uint64_t expected = last_position_;
    if ((decoded.status.flags & bw::status_flags::kStopped) == 0 &&
        __builtin_add_overflow(last_position_, std::uint64_t{frames}, &expected)) {
        return LapStatus::faulted(raise_decode_fault());
    }
    if (decoded.status.stream_position != expected) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kOutOfRange));
    }
    return std::nullopt;
}

// Compares the block's own channel and frame counts with what this lap expects before decoding
// into the output buffers. If decoding itself fails, raising the fault silences the outputs, so a
// partly written block is not left behind.
std::optional<LapStatus> RemoteBlockEngine::decode_audio(std::span<const std::uint8_t> audio_bytes,
                                                         std::uint32_t frames) {
    if (audio_bytes.size() < bw::kAudioHeaderBytes) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kTruncated));
    }
    if (audio_bytes[0] != bw::kAudioBlockKind) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kWrongKind));
    }
    std::uint32_t channels = 0;
    std::uint32_t block_frames = 0;
    std::memcpy(&channels, audio_bytes.data() + 4, sizeof channels);
    std::memcpy(&block_frames, audio_bytes.data() + 8, sizeof block_frames);
    if (channels != output_views_.size()) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kChannelCountMismatch));
    }
    if (block_frames != frames) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kFrameCountMismatch));
    }
    // Guards the multiplication by 4 in the length check that follows.
    if (std::uint64_t{channels} * block_frames > kChannelFrameLimit) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kOverflow));
    }
    if (audio_bytes.size() < bw::kAudioHeaderBytes + 4 * std::uint64_t{channels} * block_frames) {
        return LapStatus::faulted(raise_plane_fault(plane_detail::kTruncated));
    }
    if (auto copied = bw::AudioBlock<float>::decode(audio_bytes, frames, output_views_); !copied) {
        return LapStatus::faulted(raise_plane_fault(plane_detail_of(copied.error())));
    }
    return std::nullopt;
}

// Publishes a lap that passed its checks to the shared state and stores its values as the baseline
// for the next one.
void RemoteBlockEngine::take_lap_results(const bw::StatusEventBatch::Decoded& decoded) {
    std::uint64_t unpublished = 0;
    for (std::uint32_t i = 0; i < decoded.event_count; ++i) {
        if (!emitted_->try_push(events_[i])) {
            // Counts the event that failed as well as those after it: with 10 events and a full
            // ring at index 7, 3 are unpublished. They are added to the last statistic, which
            // saturates instead of wrapping.
            unpublished = decoded.event_count - i;
            break;
        }
    }
    std::array<std::uint64_t, rt::kEmittedStatCount> deltas{};
    std::copy_n(decoded.statistics.begin(), rt::kEmittedStatCount, deltas.begin());
    deltas[rt::kEmittedStatCount - 1] = saturating_add(deltas[rt::kEmittedStatCount - 1], unpublished);
    shared_->add_emitted_event_stats(deltas);
    shared_->chunks_processed.fetch_add(1, std::memory_order_relaxed);
    const bw::StatusBlock& status = decoded.status;
    // The worker's counts are running totals, so just the growth is added: 5 last time and 8 now
    // adds 3. A total that went down adds nothing but still becomes the new baseline. Parameter
    // overflows work the same way.
    if (status.event_overflows > last_event_overflows_) {
        shared_->event_overflow.fetch_add(status.event_overflows - last_event_overflows_, std::memory_order_relaxed);
    }
    if (status.parameter_overflows > last_parameter_overflows_) {
        shared_->parameter_overflow.fetch_add(status.parameter_overflows - last_parameter_overflows_,
                                              std::memory_order_relaxed);
    }
    // Stored with release order after the counters, so a reader that loads this position with
    // acquire order also sees the counter updates made before it.
    shared_->stream_position.store(status.stream_position, std::memory_order_release);
    last_position_ = status.stream_position;
    last_event_overflows_ = status.event_overflows;
    last_parameter_overflows_ = status.parameter_overflows;
    last_engine_word_ = status.engine_word;
    last_flags_ = status.flags;
}

// Records the malformed answer in the plane's latch and then ends this engine. The latch's result
// is ignored because the local fault is raised either way.
RealtimeFault RemoteBlockEngine::raise_plane_fault(std::uint64_t detail) {
    (void)plane_->latch().raise(
        FaultBody{records::fault_code::kMalformedRecord, records::fault_operation::kProcess, detail, 0});
    return raise_terminal(TerminalCause::PlaneFault);
}

// Silences the outputs and discards unread events on every call, but the first cause wins. After a
// worker fault, a failed stop lap still returns the worker's fault, and the shared state is
// latched just once.
RealtimeFault RemoteBlockEngine::raise_terminal(TerminalCause cause, RealtimeFault worker_fault) {
    zero_outputs();
    empty_emitted_ring();
    if (terminal_) {
        return terminal_fault_;
    }
    terminal_ = cause;
    terminal_fault_ = fault_of(cause, worker_fault);
    (void)shared_->latch_fault(terminal_fault_);
    return terminal_fault_;
}

void RemoteBlockEngine::zero_outputs() {
    for (auto& buffer : output_buffers_) {
        std::ranges::fill(buffer, 0.0F);
    }
}

void RemoteBlockEngine::empty_emitted_ring() {
    while (emitted_->try_pop()) {
    }
}

LapStatus RemoteBlockEngine::publish_lap() {
    stage_silence();
    return publish_staged_lap();
}

// Starts a lap without waiting for its answer. While an earlier lap is unanswered it returns
// InFlight and sends nothing, so the lanes keep their commands. The sequence and frame count are
// remembered for collect_lap, and the miss count starts again at 0.
LapStatus RemoteBlockEngine::publish_staged_lap() {
    if (terminal_) {
        return LapStatus::faulted(terminal_fault_);
    }
    if (in_flight_) {
        return {LapStatus::Kind::InFlight, {}};
    }
    if (auto failed = publish_sequence(next_sequence_, false, frames_)) {
        zero_outputs();
        return *failed;
    }
    in_flight_ = true;
    lap_sequence_ = next_sequence_;
    lap_frames_ = frames_;
    lap_misses_ = 0;
    return {LapStatus::Kind::Done, {}};
}

// Waits up to `budget` for the lap in flight. An empty result means no terminal fault, not that
// audio arrived: with no lap in flight, or after a tolerated miss, the outputs are silence.
std::optional<RealtimeFault> RemoteBlockEngine::collect_lap(std::chrono::nanoseconds budget) {
    if (terminal_) {
        zero_outputs();
        return terminal_fault_;
    }
    if (!in_flight_) {
        zero_outputs();
        return std::nullopt;
    }
    // Adding a huge budget could overflow the clock, so one beyond its range gives a deadline of
    // now, which leaves poll a single read.
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline =
        budget > Clock::time_point::max() - now ? now : now + std::chrono::duration_cast<Clock::duration>(budget);
    LapStatus got = await_lap(lap_sequence_, lap_frames_, deadline);
    switch (got.kind) {
        case LapStatus::Kind::Done:
            // A lap that arrives after at least one miss counts as late, though its results are
            // used as usual.
            if (lap_misses_ > 0) {
                ++counters_.late_laps;
            }
            return std::nullopt;
        case LapStatus::Kind::Faulted:
            return got.fault;
        case LapStatus::Kind::InFlight:
        case LapStatus::Kind::Skipped:
            break;
    }
    ++counters_.missed_collections;
    ++lap_misses_;
    // Misses add up on the same lap, which stays in flight between calls. With a limit of 3, the
    // first two give silence and the third ends the engine.
    if (lap_misses_ >= config_.miss_limit) {
        RealtimeFault fault = raise_terminal(TerminalCause::MissedLaps);
        zero_outputs();
        return fault;
    }
    zero_outputs();
    return std::nullopt;
}

// Collects a lap still in flight, then sends a silent stop lap and waits for its answer. A worker
// fault does not prevent this, since the plane still works and the worker can be told to stop;
// other terminal causes return at once. An earlier worker fault takes precedence over a later
// failure, and an empty result means a clean stop.
std::optional<RealtimeFault> RemoteBlockEngine::end_processing() {
    empty_emitted_ring();
    if (terminal_ && *terminal_ != TerminalCause::WorkerFault) {
        return terminal_fault_;
    }
    std::optional<RealtimeFault> worker_fault;
    if (terminal_) {
        worker_fault = terminal_fault_;
    }
    // Computed anew for each wait, so the lap in flight and the stop lap each get the full stop
    // budget.
    auto stop_deadline = [&] {
        const Clock::time_point now = Clock::now();
        const auto budget = std::chrono::duration_cast<Clock::duration>(config_.stop_budget);
        return budget > Clock::time_point::max() - now ? now : now + budget;
    };
    if (in_flight_) {
        LapStatus got = await_lap(lap_sequence_, lap_frames_, stop_deadline());
        if (got.kind == LapStatus::Kind::InFlight || got.kind == LapStatus::Kind::Skipped) {
            return raise_terminal(TerminalCause::StopSequenceFailed);
        }
        if (got.kind == LapStatus::Kind::Faulted) {
            // The plane or the answer itself failed here, so no stop lap can follow. A fault the
            // worker reported is kept and the stop goes ahead.
            if (terminal_ != TerminalCause::WorkerFault) {
                return got.fault;
            }
            worker_fault = got.fault;
        }
    }
    stage_silence();
    const std::uint64_t sequence = next_sequence_;
    if (auto failed = publish_sequence(sequence, true, frames_)) {
        return worker_fault ? worker_fault : std::optional(failed->fault);
    }
    LapStatus got = await_lap(sequence, frames_, stop_deadline());
    switch (got.kind) {
        case LapStatus::Kind::Done:
            return worker_fault;
        case LapStatus::Kind::InFlight:
        case LapStatus::Kind::Skipped:
            // A stop lap that is never answered leaves the plug-in's state unknown: the sequence failed.
            return raise_terminal(TerminalCause::StopSequenceFailed);
        case LapStatus::Kind::Faulted:
            return worker_fault ? worker_fault : std::optional(got.fault);
    }
    return worker_fault;
}

// A view of the whole block buffer, empty for a channel out of range. It stays tied to the
// engine's storage, so the next collected lap or terminal fault overwrites what it shows.
std::span<const float> RemoteBlockEngine::decoded_output(std::size_t channel) const {
    if (channel >= output_buffers_.size()) {
        return {};
    }
    return output_buffers_[channel];
}

// Takes the engine by value, so the caller gives it up: the plane moves out for further use and
// the rest of the engine is destroyed.
std::unique_ptr<plane::DataPlane> RemoteBlockEngine::into_plane(RemoteBlockEngine engine) {
    return std::move(engine.plane_);
}

}  // namespace kavlo_isolation::remote
