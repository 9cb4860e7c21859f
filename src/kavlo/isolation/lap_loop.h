// One lap of a realtime worker: wait for the host's audio input and command batch in the data plane, forward the
// commands to the plug-in, process the lap, publish the output block and the status payload, acknowledge what was
// read. Every buffer a lap touches lives in a scratch allocated before the first lap, so that a lap allocates
// nothing beyond what the plug-in itself does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/emitted.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/rtworker_engine.h"
#include "kavlo/realtime/lanes.h"
#include "tunla/session/session.h"

namespace kavlo_isolation::laploop {

using session::SessionBootstrapError;

enum class LapOutcome : std::uint8_t {
    Continue = 0,
    Stopped = 1,    // the host's stop lap: processing has ended
    StateSync = 2,  // the host sends the plug-in's new state next
};

enum class PollPhase : std::uint8_t {
    Spinning = 0,
    Parking = 1,  // after 1,024 spins within one wait
    Stopped = 2,  // after the stop lap: no further reads
};

struct PollState {
    PollPhase phase = PollPhase::Spinning;
    std::uint32_t spins = 0;
};

/// Spin-wait reads of one wait before the thread parks.
inline constexpr std::uint32_t kSpinsBeforeParking = 1024;
/// The largest event capacity whose status payload fits in 32 bits.
inline constexpr std::uint32_t kLargestEventCapacity = 3'947'580;

/// The audio input of a lap: its encoded block and the channels it decodes into.
template <class S>
struct InputScratchOf {
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<S>> channels;
    std::vector<std::span<S>> views;
    std::vector<std::span<const S>> readable;
};
using WorkerInputScratch = InputScratchOf<float>;
using WorkerInputScratch64 = InputScratchOf<double>;

/// The output channels of a lap in the worker's sample width; the other width's lists are empty.
template <class S>
struct OutputScratchOf {
    std::vector<std::vector<S>> channels;
    std::vector<std::span<S>> views;
    std::vector<std::span<const S>> readable;
};

struct WorkerScratch {
    std::vector<std::uint8_t> command_bytes;                 // 24 + 32 K
    std::vector<std::uint8_t> output_bytes;                  // 16 + S N F
    std::vector<std::uint8_t> status_bytes;                  // 128 + 1088 E
    std::vector<kavlo::emitted::EmittedEvent> events;        // room for E
    std::vector<kavlo::realtime::RealtimeCommand> commands;  // K
    OutputScratchOf<float> outputs;
    OutputScratchOf<double> outputs64;
    std::variant<std::monostate, WorkerInputScratch, WorkerInputScratch64> input;  // only for plane input
    PollState poll;
    std::array<std::uint64_t, kavlo::realtime::kEmittedStatCount> previous_counters{};
    std::uint32_t event_capacity = 0;

    /// Every buffer zeroed; `format` 1 is 32-bit samples, anything else 64-bit.
    [[nodiscard]] static WorkerScratch new_with_channel_counts_for_format(
        std::uint32_t output_channels, std::uint32_t input_channels, std::uint32_t max_frames,
        std::uint32_t command_capacity, std::uint32_t event_capacity, bool no_plane_input, std::uint32_t format);
};

/// Waits until sequence `sequence` of `role` is published and copies it into `buffer`: spins first, then parks
/// a millisecond at a time, until `deadline`.
[[nodiscard]] base::Result<plane::ReadReceipt, SessionBootstrapError> poll_read(
    plane::DataPlane& plane, layout::RegionRole role, std::uint64_t sequence, std::span<std::uint8_t> buffer,
    PollState& poll, tunla::session::AbsoluteDeadline deadline);

/// Lap `sequence`: its reads, the plug-in's processing, the two publications and the acknowledgements.
[[nodiscard]] base::Result<LapOutcome, SessionBootstrapError> run_one_lap(
    plane::DataPlane& plane, rtworker::RtWorkerEngine& engine, WorkerScratch& scratch, std::uint32_t max_frames,
    std::uint32_t command_capacity, std::uint64_t sequence, tunla::session::AbsoluteDeadline deadline);

/// A latched fault as the status block's word: the kind above the code, the code only for the kinds that carry
/// one.
[[nodiscard]] std::uint64_t status_fault_word(const kavlo::realtime::RealtimeFault& fault);

}  // namespace kavlo_isolation::laploop
