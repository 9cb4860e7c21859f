// The engine a realtime worker drives one lap at a time: the hosted plug-in (a VST 3 stream of either sample
// width or an Audio Unit), the same parts handed over by a combined editor worker, or a loopback engine that the
// worker's self-test scenarios run instead of a plug-in. Every kind gives the lap loop its shared realtime state,
// its command handle, its emitted-event ring and its latency.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kavlo/audio_unit/engine.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/offline_worker.h"
#include "kavlo/isolation/protocol.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/realtime/token.h"
#include "kavlo/vst3/stream.h"

namespace kavlo_isolation::rtworker {

using protocol::RealtimeInputMode;
using EngineSettings = offline::EngineSettings;

/// Self-test laps at which a loopback worker misbehaves; all absent for a real plug-in.
struct LoopbackHooks {
    std::optional<std::uint64_t> miss_at_lap;     // sleep two blocks before producing output
    std::optional<std::uint64_t> fault_at_lap;    // latch a fault instead of producing output
    std::optional<std::uint64_t> die_at_lap;      // the worker aborts before this lap
    std::optional<std::uint64_t> garbage_at_lap;  // the output block's first byte is spoiled
};

/// Echoes its input XOR the lap number, so that a test can tell every lap's output apart.
template <class S>
class BasicLoopbackEngine {
  public:
    [[nodiscard]] static BasicLoopbackEngine create(const EngineSettings& settings, std::size_t channel_count,
                                                    LoopbackHooks hooks);

    void process(std::uint64_t lap, std::uint32_t frames, std::span<const std::span<const S>> inputs);
    /// Copies the lap's output into the worker's channels, silence past what the engine holds.
    void write_output(std::span<const std::span<S>> outputs, std::uint32_t frames) const;

    [[nodiscard]] const LoopbackHooks& hooks() const { return hooks_; }
    [[nodiscard]] const std::shared_ptr<kavlo::realtime::SharedRealtimeState>& shared() const { return shared_; }
    [[nodiscard]] const kavlo::realtime::RealtimeHandle& handle() const { return handle_; }
    [[nodiscard]] std::chrono::nanoseconds lap_sleep() const { return lap_sleep_; }
    [[nodiscard]] std::uint64_t position() const { return position_; }

  private:
    BasicLoopbackEngine(LoopbackHooks hooks, std::shared_ptr<kavlo::realtime::SharedRealtimeState> shared,
                        kavlo::realtime::RealtimeHandle handle, std::vector<std::vector<S>> outputs,
                        std::chrono::nanoseconds lap_sleep)
        : hooks_(hooks),
          shared_(std::move(shared)),
          handle_(std::move(handle)),
          outputs_(std::move(outputs)),
          lap_sleep_(lap_sleep) {}

    LoopbackHooks hooks_;
    std::shared_ptr<kavlo::realtime::SharedRealtimeState> shared_;
    kavlo::realtime::RealtimeHandle handle_;
    std::vector<std::vector<S>> outputs_;
    std::chrono::nanoseconds lap_sleep_{0};
    std::uint64_t position_ = 0;
};

using LoopbackEngine = BasicLoopbackEngine<float>;
using LoopbackEngine64 = BasicLoopbackEngine<double>;

/// A VST 3 stream whose processor went realtime, as the worker opened it.
template <class S>
struct PluginEngine {
    std::uint32_t latency = 0;
    std::uint32_t tail = 0;
    std::unique_ptr<kavlo::stream::RealtimeControl<S>> control;
    std::unique_ptr<kavlo::realtime::RealtimeToken<S>> token;
    kavlo::realtime::RealtimeHandle handle;
};

/// A token a combined editor worker handed over, with its handle and latency.
template <class S>
struct OwnedPluginEngineOf {
    std::unique_ptr<kavlo::realtime::RealtimeToken<S>> token;
    kavlo::realtime::RealtimeHandle handle;
    std::uint32_t latency = 0;
};
using OwnedPluginEngine = OwnedPluginEngineOf<float>;
using OwnedPluginEngine64 = OwnedPluginEngineOf<double>;

struct AudioUnitEngine {
    std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine> engine;
    kavlo::realtime::RealtimeHandle handle;
};
struct OwnedAudioUnitEngine {
    std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine> engine;
    kavlo::realtime::RealtimeHandle handle;
};

/// What a combined worker gets back when its lap loop stops.
struct OwnedEditorRealtimeEngine {
    using Value = std::variant<std::unique_ptr<kavlo::realtime::RealtimeToken<float>>,
                               std::unique_ptr<kavlo::realtime::RealtimeToken<double>>,
                               std::unique_ptr<kavlo::audio_unit::AudioUnitRealtimeEngine>>;
    Value engine;
    kavlo::realtime::RealtimeHandle handle;
};

/// The status words an engine reports after each lap.
struct EngineStatusValues {
    std::uint32_t engine_word = 0;  // latency in frames
    std::uint64_t stream_position = 0;
    std::uint64_t chunks_processed = 0;
    std::optional<kavlo::realtime::RealtimeFault> fault;
    std::uint64_t refused_commands = 0;  // refused at sending plus dropped by the scheduler
    std::uint64_t event_overflow = 0;
    std::uint64_t parameter_overflow = 0;
    std::array<std::uint64_t, kavlo::realtime::kEmittedStatCount> emitted_counters{};
};

class RtWorkerEngine {
  public:
    /// In tag order: the tag is the alternative's index.
    using Value =
        std::variant<PluginEngine<float>, PluginEngine<double>, AudioUnitEngine, std::unique_ptr<OwnedPluginEngine>,
                     std::unique_ptr<OwnedPluginEngine64>, OwnedAudioUnitEngine, LoopbackEngine, LoopbackEngine64>;

    explicit RtWorkerEngine(Value value);
    RtWorkerEngine(RtWorkerEngine&&) noexcept = default;
    RtWorkerEngine& operator=(RtWorkerEngine&&) noexcept = default;

    [[nodiscard]] std::uint32_t tag() const { return static_cast<std::uint32_t>(value_.index()); }
    [[nodiscard]] bool is_f64() const;
    [[nodiscard]] RealtimeInputMode input_mode() const;
    /// The channels a lap's input holds: the input buses' total, or for a loopback `output_channels`.
    [[nodiscard]] std::size_t input_channel_count(std::size_t output_channels) const;

    [[nodiscard]] const std::shared_ptr<kavlo::realtime::SharedRealtimeState>& shared() const;
    [[nodiscard]] const kavlo::realtime::RealtimeHandle& handle() const;
    [[nodiscard]] std::uint32_t latency() const;
    /// The plug-in's tail in frames as it was opened; 0 for the other kinds.
    [[nodiscard]] std::uint32_t tail() const;
    [[nodiscard]] const LoopbackHooks* hooks() const;

    /// Once, before the first lap; a failure is latched and reported, never fatal.
    void begin_processing();
    /// On the lap that carries the stop flag.
    void end_processing();

    void process_lap(std::uint64_t lap, std::uint32_t frames, std::span<const std::span<const float>> inputs,
                     std::uint64_t input_bus_mask);
    void process_lap64(std::uint64_t lap, std::uint32_t frames, std::span<const std::span<const double>> inputs,
                       std::uint64_t input_bus_mask);

    /// Encodes the lap's output as N = `scratch.size()` channels of `frames` samples into `block`, using the
    /// worker's channels as scratch where the engine needs them; gives the block's length.
    std::size_t encode_output(std::span<const std::span<float>> scratch,
                              std::span<const std::span<const float>> scratch_view, std::uint32_t frames,
                              std::span<std::uint8_t> block);
    std::size_t encode_output64(std::span<const std::span<double>> scratch,
                                std::span<const std::span<const double>> scratch_view, std::uint32_t frames,
                                std::span<std::uint8_t> block);
    /// Fills the worker's 64-bit output channels from a 64-bit loopback.
    void write_output64(std::span<const std::span<double>> outputs, std::uint32_t frames) const;

    [[nodiscard]] EngineStatusValues status_values() const;

    [[nodiscard]] Value& value() { return value_; }
    [[nodiscard]] Value release() && { return std::move(value_); }

  private:
    template <class S>
    void process_token(kavlo::realtime::RealtimeToken<S>& token, std::uint32_t frames,
                       std::span<const std::span<const S>> inputs);

    Value value_;
    std::vector<std::span<const float>> token_outputs_;  // the token's output channels, bus after bus
    std::vector<std::span<const double>> token_outputs64_;
};

struct OpenedEngine {
    std::vector<offband::BusLayout> output_buses;
    RtWorkerEngine engine;
    offband::PluginMetadata metadata;
};

/// The realtime capacities a worker assumes when the host sent none.
inline constexpr kavlo::realtime::RealtimeCapacities kWorkerDefaultCapacities{1024, 64, 256, 128, 256, 256, 64};

/// The plug-in the worker's environment names, opened for realtime processing; nothing when it cannot be.
[[nodiscard]] std::optional<OpenedEngine> open_plugin_engine(
    const EngineSettings& settings, std::uint32_t channel_ceiling,
    std::optional<std::vector<std::uint8_t>> component_state,
    const std::optional<kavlo::realtime::RealtimeCapacities>& realtime_config, bool event_capture);

}  // namespace kavlo_isolation::rtworker
