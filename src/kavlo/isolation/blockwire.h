// The byte formats of one lap between the application and a plug-in worker: the audio blocks both ways, the
// batch of realtime commands the application sends, and the status payload the worker answers with (its fixed
// status words followed by the events the plug-in emitted). Also the slot capacities a session negotiates.
//
// Every operation is a pure function over caller-owned buffers: nothing allocates, nothing keeps state, and all of
// it may run on the audio callback thread. Decoders bound every count by the caller's capacity before looping.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "kavlo/emitted.h"
#include "kavlo/isolation/blockwire_error.h"
#include "kavlo/isolation/emitted_record.h"
#include "kavlo/realtime/lanes.h"

namespace kavlo_isolation::blockwire {

inline constexpr std::uint8_t kAudioBlockKind = 0xA1;
inline constexpr std::uint8_t kCommandBatchKind = 0xC1;
inline constexpr std::uint8_t kStatusBlockKind = 0x51;

inline constexpr std::size_t kAudioHeaderBytes = 16;
inline constexpr std::size_t kCommandHeaderBytes = 24;
inline constexpr std::size_t kCommandRecordBytes = 32;
inline constexpr std::size_t kStatusBlockBytes = 64;
inline constexpr std::size_t kStatusHeaderBytes = 128;  // the status block, the event count and the statistics
inline constexpr std::size_t kEmittedStatisticsCount = 7;

// The status payload's header is the status block, the event count and its reserved word, then the statistics.
static_assert(kStatusHeaderBytes == kStatusBlockBytes + 4 + 4 + 8 * kEmittedStatisticsCount);
static_assert(kEmittedRecordBytes == 1088);
static_assert(kCommandRecordBytes == 32 && kCommandHeaderBytes == 24 && kAudioHeaderBytes == 16);

/// Flags of a command batch.
namespace lap_flags {
inline constexpr std::uint8_t kStop = 1 << 0;           // end processing instead of processing this lap
inline constexpr std::uint8_t kStateSync = 1 << 1;      // synchronise the plug-in's state after this lap
inline constexpr std::uint8_t kCaptureEvents = 1 << 2;  // capture the plug-in's emitted events in this lap
}  // namespace lap_flags

/// Flags of a status block.
namespace status_flags {
inline constexpr std::uint8_t kStopped = 1 << 0;  // the lap was not processed; the position did not advance
inline constexpr std::uint8_t kFaulted = 1 << 1;  // the processor is faulted and `fault` is valid
}  // namespace status_flags

/// An audio block of 32-bit (`float`) or 64-bit (`double`) samples, channel-major after a 16-byte header. The
/// sample width is the session's negotiated format; it is not carried in the block.
template <class Sample>
struct AudioBlock {
    static constexpr std::size_t kWidth = sizeof(Sample);

    /// Writes the first `frames` samples of every channel; `output` holds 16 + channels × frames × width bytes.
    static std::size_t encode_into(std::span<const std::span<const Sample>> channels, std::uint32_t frames,
                                   std::span<std::uint8_t> output);
    /// Writes exactly `channel_count` channels from `channels`, which may hold fewer or shorter arrays: each
    /// channel takes its array's first min(frames, length) samples and zeros after them; missing arrays are zeros.
    static std::size_t encode_padded_channels_into(std::uint32_t frames, std::uint32_t channel_count,
                                                   std::span<const std::span<const Sample>> channels,
                                                   std::span<std::uint8_t> output);
    /// Checks the header against the channel count (`outputs.size()`) and `expected_frames`, then copies every
    /// channel into its output, which holds at least that many samples.
    [[nodiscard]] static base::Result<void, BlockWireError> decode(std::span<const std::uint8_t> bytes,
                                                                   std::uint32_t expected_frames,
                                                                   std::span<const std::span<Sample>> outputs);
    /// As `decode`, for any frame count from 1 to `max_frames`; gives the frame count.
    [[nodiscard]] static base::Result<std::uint32_t, BlockWireError> decode_bounded(
        std::span<const std::uint8_t> bytes, std::uint32_t max_frames, std::span<const std::span<Sample>> outputs);
};

extern template struct AudioBlock<float>;
extern template struct AudioBlock<double>;

/// One lap's commands: the records in lane order, the lap flags and the audio input buses that carry audio.
struct CommandBatch {
    std::span<const kavlo::realtime::RealtimeCommand> commands;
    std::uint8_t flags = 0;
    std::uint64_t input_bus_mask = 0;

    /// Writes the header (frames 0) and one record per command; `output` holds 24 + 32 × count bytes.
    std::size_t encode_into(std::span<std::uint8_t> output) const;

    struct Decoded {
        std::uint64_t input_bus_mask = 0;
        std::uint32_t command_count = 0;
        std::uint32_t frames = 0;  // 0 leaves the frame count to the worker
        std::uint8_t flags = 0;
    };
    /// Fills the first `command_count` entries of `output`; on failure the entries already written are not
    /// to be relied on.
    [[nodiscard]] static base::Result<Decoded, BlockWireError> decode(
        std::span<const std::uint8_t> bytes, std::uint32_t max_commands,
        std::span<kavlo::realtime::RealtimeCommand> output);
};

/// The worker's fixed status words of one lap.
struct StatusBlock {
    std::uint8_t flags = 0;
    std::uint32_t engine_word = 0;  // the worker engine's latency in frames
    std::uint64_t stream_position = 0;
    std::uint64_t processed_blocks = 0;
    std::uint64_t fault = 0;  // a `RealtimeFault` as one word, valid with the faulted flag
    std::uint64_t refused_commands = 0;
    std::uint64_t event_overflows = 0;
    std::uint64_t parameter_overflows = 0;
    friend bool operator==(const StatusBlock&, const StatusBlock&) = default;

    /// `output` holds 64 bytes.
    void encode_into(std::span<std::uint8_t> output) const;
    /// The fault word of an encoded status block of at least 64 bytes, read alone: a faulted lap's events are
    /// not decoded.
    [[nodiscard]] static std::uint64_t fault_of(std::span<const std::uint8_t> bytes);
};

/// The whole status payload of a lap: the status block, the lap's emitted-event statistics and the events.
struct StatusEventBatch {
    using Statistics = std::array<std::uint64_t, kEmittedStatisticsCount>;

    [[nodiscard]] static base::Result<std::size_t, BlockWireError> encode_into(
        std::span<const kavlo::emitted::EmittedEvent> events, const StatusBlock& status, const Statistics& statistics,
        std::span<std::uint8_t> output, std::uint32_t event_capacity);

    struct Decoded {
        StatusBlock status;
        Statistics statistics{};
        std::uint32_t event_count = 0;
    };
    /// Fills the first `event_count` entries of `output`; every record must belong to `lap`.
    [[nodiscard]] static base::Result<Decoded, BlockWireError> decode(std::span<const std::uint8_t> bytes,
                                                                      std::uint32_t max_events, const EmittedLap& lap,
                                                                      std::span<kavlo::emitted::EmittedEvent> output);
};

/// The four payload sizes a session negotiates, and the command records a command slot holds.
struct SlotCapacities {
    std::uint32_t audio_slot_bytes = 0;
    std::uint32_t command_slot_bytes = 0;
    std::uint32_t status_slot_bytes = 0;
    std::uint32_t command_capacity = 0;
    std::uint32_t audio_in_slots = 2;
    std::uint32_t audio_out_slots = 2;
    std::uint32_t command_slots = 2;
    std::uint32_t status_slots = 2;
    friend bool operator==(const SlotCapacities&, const SlotCapacities&) = default;
};

/// The session's sample format: 1 for 32-bit samples, 2 for 64-bit ones.
inline constexpr std::uint32_t kSampleFormatF32 = 1;
inline constexpr std::uint32_t kSampleFormatF64 = 2;

/// Uses the emergency capacity, the commands per chunk and the event capacity of `capacities`; an unknown
/// format counts as samples of width 0.
[[nodiscard]] base::Result<SlotCapacities, BlockWireError> derive_capacities_for_format(
    const kavlo::realtime::RealtimeCapacities& capacities, std::uint32_t channels, std::uint32_t frames,
    std::uint32_t format);

}  // namespace kavlo_isolation::blockwire
