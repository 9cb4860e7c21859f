// The host side of a plug-in processor that runs in a worker process, as the audio thread drives it: each lap is
// handed over through the data plane (the staged input and the commands drained from the lanes) and the worker's
// answer (the decoded output and a status with emitted events and counters) is waited for by busy-polling until a
// deadline, checked and published to the shared state. The control side reaches it through a `RealtimeHandle`,
// exactly as it reaches an in-process processor. Nothing on the lap path allocates, locks or enters the kernel.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/mpmc_queue.h"
#include "base/result.h"
#include "kavlo/audio_input.h"
#include "kavlo/emitted.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/realtime/lanes.h"

namespace kavlo_isolation::remote {

using kavlo::realtime::RealtimeFault;

struct RemoteConfig {
    std::chrono::nanoseconds lap_budget{0};  // half a block: how long one callback waits for its lap
    std::chrono::nanoseconds stop_budget{std::chrono::milliseconds(500)};  // each lap of the stop sequence
    std::uint32_t miss_limit = 250;  // consecutive missed collections of one lap that end the engine

    /// Half the duration of a block of `frames` at `sample_rate`, in whole nanoseconds; zero when the rate is not
    /// positive, and the longest duration when half a block does not fit one.
    [[nodiscard]] static RemoteConfig for_block(std::uint32_t frames, double sample_rate);
};

/// Why an engine stopped for good.
enum class TerminalCause : std::uint8_t {
    WorkerFault,         // the worker's status reported a latched fault
    PlaneFault,          // a region failed, or a block or status broke the protocol
    MissedLaps,          // the worker missed too many collections of one lap
    StopSequenceFailed,  // the stop sequence got no usable answer
};

/// Plane fault details: the block-wire error's case number plus 1, except overflow (10) and a value that is not
/// finite (11).
namespace plane_detail {
inline constexpr std::uint64_t kTruncated = 1;
inline constexpr std::uint64_t kWrongKind = 2;
inline constexpr std::uint64_t kChannelCountMismatch = 3;
inline constexpr std::uint64_t kFrameCountMismatch = 4;
inline constexpr std::uint64_t kOutOfRange = 8;
inline constexpr std::uint64_t kOverflow = 10;
inline constexpr std::uint64_t kInvalidFiniteValue = 11;
}  // namespace plane_detail

[[nodiscard]] std::uint64_t plane_detail_of(const blockwire::BlockWireError& error);

/// The result of one step of a lap.
struct LapStatus {
    enum class Kind : std::uint8_t {
        Faulted,   // the engine or the worker is faulted; `fault` says how
        Done,      // the lap was published or collected
        InFlight,  // a lap is still awaited; nothing was published
        Skipped,   // nothing happened: the answer did not come in time
    };
    Kind kind = Kind::Done;
    RealtimeFault fault;

    [[nodiscard]] static LapStatus faulted(RealtimeFault fault) { return {Kind::Faulted, fault}; }
    friend bool operator==(const LapStatus&, const LapStatus&) = default;
};

/// Where one lap's input is staged: one buffer per input channel, bus after bus.
struct InputStaging {
    std::span<const std::span<float>> channels;
    std::span<const std::uint64_t> bus_channel_offsets;
    std::span<const std::uint64_t> bus_channel_counts;
    const std::vector<bool>* bus_active = nullptr;
};

/// Anything that stages host audio into the engine's zeroed input buffers: it gives one bit per input bus that
/// carried audio.
template <class T>
concept RemoteInput = requires(const T& input, const InputStaging& staging, std::size_t offset, std::uint32_t frames) {
    { input.stage(staging, offset, frames) } -> std::same_as<std::uint64_t>;
};

/// A validated per-bus input, staged from `offset`.
struct BusAudioInput {
    kavlo::audio_input::AudioInput<float> buses;
    [[nodiscard]] std::uint64_t stage(const InputStaging& staging, std::size_t offset, std::uint32_t frames) const;
};

/// An input that carries nothing: the lap's input is silence.
struct SilentInput {
    [[nodiscard]] std::uint64_t stage(const InputStaging&, std::size_t, std::uint32_t) const { return 0; }
};

enum class InputMode : std::uint8_t { Plane, None };

/// What an engine is built from.
struct RemoteEngineSetup {
    kavlo::realtime::RealtimeCapacities capacities;
    RemoteConfig config;
    std::vector<std::uint64_t> output_channels;
    std::vector<bool> output_active;
    std::vector<std::uint64_t> input_channels;
    std::vector<bool> input_active;
    std::vector<std::uint64_t> event_output_channels;  // the topology emitted events are checked against
    std::uint64_t event_input_buses = 0;
    std::uint32_t frames = 0;  // the negotiated lap length
    double sample_rate = 48000.0;
    InputMode input_mode = InputMode::Plane;
};

class RemoteBlockEngine {
  public:
    [[nodiscard]] static base::Result<std::pair<RemoteBlockEngine, kavlo::realtime::RealtimeHandle>,
                                      blockwire::BlockWireError>
    new_typed_with_input_mode_events_and_active_buses(std::unique_ptr<plane::DataPlane> plane, RemoteEngineSetup setup);

    RemoteBlockEngine(RemoteBlockEngine&&) noexcept = default;
    RemoteBlockEngine& operator=(RemoteBlockEngine&&) noexcept = default;

    /// Stages `input` from `offset` as the next lap's input; gives the staged input's size in bytes.
    template <RemoteInput Input>
    std::size_t stage_input(const Input& input, std::size_t offset, std::uint32_t frames) {
        begin_staging(frames);
        input_bus_mask_ = input.stage(staging(), offset, frames);
        return finish_staging(frames);
    }

    /// Hands sequence `sequence` over to the worker; none on success.
    [[nodiscard]] std::optional<LapStatus> publish_sequence(std::uint64_t sequence, bool stop, std::uint32_t frames);
    /// Waits until `deadline` for the worker's answer to `sequence`.
    [[nodiscard]] LapStatus await_lap(std::uint64_t sequence, std::uint32_t frames,
                                      std::chrono::steady_clock::time_point deadline);
    RealtimeFault raise_terminal(TerminalCause cause, RealtimeFault worker_fault = {});
    RealtimeFault raise_decode_fault() { return raise_plane_fault(plane_detail::kOverflow); }

    /// Publishes the next lap with silent input.
    [[nodiscard]] LapStatus publish_lap();
    /// Publishes the next lap with the input staged last.
    [[nodiscard]] LapStatus publish_staged_lap();
    /// Collects the lap in flight within `budget`; none when the lap's output (or silence) is ready.
    [[nodiscard]] std::optional<RealtimeFault> collect_lap(std::chrono::nanoseconds budget);
    /// The stop sequence: the lap in flight, then one last lap with the stop flag.
    [[nodiscard]] std::optional<RealtimeFault> end_processing();
    void empty_emitted_ring();

    /// Gives up the engine; the plane goes to the session's shutdown.
    [[nodiscard]] static std::unique_ptr<plane::DataPlane> into_plane(RemoteBlockEngine engine);

    [[nodiscard]] const std::shared_ptr<kavlo::realtime::SharedRealtimeState>& shared() const { return shared_; }
    [[nodiscard]] const std::shared_ptr<kavlo::realtime::CommandLanes>& lanes() const { return lanes_; }
    [[nodiscard]] const std::shared_ptr<base::MpmcQueue<kavlo::emitted::EmittedEvent>>& emitted() const {
        return emitted_;
    }
    [[nodiscard]] double sample_rate() const { return sample_rate_; }
    [[nodiscard]] std::uint32_t lap_frames() const { return frames_; }
    [[nodiscard]] std::span<const std::uint64_t> output_channels() const { return output_channels_; }
    [[nodiscard]] const std::vector<bool>& output_active() const { return output_active_; }
    [[nodiscard]] std::span<const float> decoded_output(std::size_t channel) const;
    [[nodiscard]] std::optional<TerminalCause> terminal() const { return terminal_; }
    [[nodiscard]] bool in_flight() const { return in_flight_; }
    [[nodiscard]] std::uint64_t next_sequence() const { return next_sequence_; }
    [[nodiscard]] const RemoteConfig& config() const { return config_; }
    [[nodiscard]] plane::DataPlane& plane() { return *plane_; }

    struct Counters {
        std::uint64_t laps_published = 0;
        std::uint64_t commands_published = 0;
        std::uint64_t commands_not_fitting = 0;
        std::uint64_t missed_collections = 0;
        std::uint64_t late_laps = 0;  // collected after at least one miss
    };
    [[nodiscard]] const Counters& counters() const { return counters_; }

  private:
    RemoteBlockEngine() = default;

    [[nodiscard]] InputStaging staging() const;
    void begin_staging(std::uint32_t frames);
    std::size_t finish_staging(std::uint32_t frames);
    void stage_silence() { (void)stage_input(SilentInput{}, 0, frames_); }
    void drain_lane(base::MpmcQueue<kavlo::realtime::SequencedCommand>& lane, std::uint64_t limit, bool stop_at_sync,
                    std::size_t& count, bool& sync);
    [[nodiscard]] LapStatus poll(layout::RegionRole role, std::uint64_t sequence, std::span<std::uint8_t> into,
                                 std::chrono::steady_clock::time_point deadline, plane::ReadReceipt& receipt);
    /// The lap's status block: its fault, or its events and statistics checked against the lap; the refusal
    /// when the block breaks the wire's rules.
    [[nodiscard]] std::optional<LapStatus> decode_status(std::span<const std::uint8_t> status_bytes,
                                                         std::uint32_t frames,
                                                         blockwire::StatusEventBatch::Decoded& decoded, bool& faulted);
    /// The lap's audio block into the outputs; the refusal when it breaks the wire's rules.
    [[nodiscard]] std::optional<LapStatus> decode_audio(std::span<const std::uint8_t> audio_bytes,
                                                        std::uint32_t frames);
    /// Publishes a collected lap's events and statistics and takes its stream position.
    void take_lap_results(const blockwire::StatusEventBatch::Decoded& decoded);
    RealtimeFault raise_plane_fault(std::uint64_t detail);
    void zero_outputs();
    void miss();

    std::unique_ptr<plane::DataPlane> plane_;
    std::shared_ptr<kavlo::realtime::CommandLanes> lanes_;
    std::shared_ptr<kavlo::realtime::SharedRealtimeState> shared_;
    std::shared_ptr<base::MpmcQueue<kavlo::emitted::EmittedEvent>> emitted_;
    RemoteConfig config_;
    std::uint32_t frames_ = 0;
    double sample_rate_ = 0.0;
    std::uint32_t event_capacity_ = 0;
    std::uint32_t max_commands_per_chunk_ = 0;
    InputMode input_mode_ = InputMode::Plane;

    // Input staging.
    std::vector<std::vector<float>> input_buffers_;
    std::vector<std::span<float>> input_views_;
    std::vector<std::span<const float>> input_encode_views_;
    std::vector<std::uint64_t> input_channels_;
    std::vector<std::uint64_t> input_offsets_;
    std::vector<bool> input_active_;
    std::uint64_t input_bus_mask_ = 0;
    std::vector<std::uint8_t> audio_in_wire_;
    std::size_t audio_in_length_ = 0;

    // Command staging.
    std::vector<kavlo::realtime::RealtimeCommand> commands_;
    std::vector<std::uint8_t> command_wire_;

    // Output and event decoding.
    std::vector<std::vector<float>> output_buffers_;
    std::vector<std::span<float>> output_views_;
    std::vector<std::uint64_t> output_channels_;
    std::vector<std::uint64_t> output_offsets_;
    std::vector<bool> output_active_;
    std::vector<std::uint8_t> audio_out_wire_;
    std::vector<std::uint8_t> status_wire_;
    std::vector<kavlo::emitted::EmittedEvent> events_;
    std::vector<std::uint64_t> event_topology_;

    // The lap in flight.
    bool in_flight_ = false;
    std::uint64_t lap_sequence_ = 0;
    std::uint32_t lap_frames_ = 0;
    std::uint32_t lap_misses_ = 0;
    std::uint64_t next_sequence_ = 1;

    // The last accepted status.
    std::uint64_t last_position_ = 0;
    std::uint64_t last_event_overflows_ = 0;
    std::uint64_t last_parameter_overflows_ = 0;
    std::uint32_t last_engine_word_ = 0;
    std::uint8_t last_flags_ = 0;

    std::optional<TerminalCause> terminal_;
    RealtimeFault terminal_fault_;
    Counters counters_;
};

}  // namespace kavlo_isolation::remote
