// The stream worker's side of offline rendering: the preparation the host sends first (component state, stream
// open policy, realtime configuration and `Prepare`), the description of the plug-in it sends back, the engine
// that hosts the plug-in, and the block loop that renders exactly the block each `OfflineProcess` frame asks for
// from the commands and audio the host published for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/instance.h"
#include "kavlo/isolation/bootstrap_error.h"
#include "kavlo/isolation/idle_loop.h"
#include "kavlo/isolation/offband.h"
#include "kavlo/isolation/plane.h"
#include "kavlo/isolation/records.h"
#include "kavlo/isolation/session_channel.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/stream.h"

namespace kavlo_isolation::offline {

using idleloop::ReceiverSession;
using session::SessionBootstrapError;
using session::SessionChannel;

struct PreparePrologue {
    records::Prepare prepare;
    std::optional<kavlo::realtime::RealtimeCapacities> realtime;
    std::optional<std::vector<std::uint8_t>> state;  // only when its end record arrived
    std::uint32_t policy_flags = 2;                  // 2: no policy arrived; bit 0 captures emitted events
};

[[nodiscard]] base::Result<PreparePrologue, SessionBootstrapError> receive_prepare_prologue(
    ReceiverSession& session, SessionChannel& channel, tunla::session::AbsoluteDeadline deadline);

[[nodiscard]] base::Result<void, SessionBootstrapError> send_bus_layout(ReceiverSession& session,
                                                                        std::span<const offband::BusLayout> buses,
                                                                        tunla::session::AbsoluteDeadline deadline);
[[nodiscard]] base::Result<void, SessionBootstrapError> send_speaker_arrangements(
    ReceiverSession& session, std::span<const std::optional<std::uint64_t>> inputs,
    std::span<const std::optional<std::uint64_t>> outputs, tunla::session::AbsoluteDeadline deadline);
[[nodiscard]] base::Result<void, SessionBootstrapError> send_plugin_metadata(ReceiverSession& session,
                                                                             const offband::PluginMetadata& metadata,
                                                                             tunla::session::AbsoluteDeadline deadline);

/// A VST 3 stream and the module and factory it came from, released in the right order.
template <class S>
struct Vst3Engine {
    kavlo::module::Module module;
    kavlo::factory::PluginFactory factory;
    std::optional<kavlo::stream::InProcessStream<S>> stream;
};

class OfflineWorkerEngine {
  public:
    using Value = std::variant<std::unique_ptr<Vst3Engine<float>>, std::unique_ptr<Vst3Engine<double>>,
                               std::unique_ptr<kavlo::audio_unit::AudioUnitInstance>>;
    explicit OfflineWorkerEngine(Value value) : value_(std::move(value)) {}
    OfflineWorkerEngine(OfflineWorkerEngine&&) noexcept = default;
    OfflineWorkerEngine& operator=(OfflineWorkerEngine&&) noexcept = default;
    /// An engine dropped unfinished is released the same way.
    ~OfflineWorkerEngine();

    [[nodiscard]] std::vector<kavlo::routing::AudioBusInfo> output_buses() const;
    [[nodiscard]] std::vector<kavlo::routing::AudioBusInfo> input_buses() const;
    [[nodiscard]] offband::PluginMetadata metadata() const;
    [[nodiscard]] std::uint32_t latency_samples() const;
    [[nodiscard]] std::uint32_t tail_samples();
    /// Ends the plug-in; its results are not reported.
    void finish() &&;

    [[nodiscard]] Value& value() { return value_; }

  private:
    Value value_;
};

struct EngineSettings {
    double sample_rate = 0.0;
    std::uint32_t max_block_frames = 0;
    std::uint32_t sample_format = 1;
};

/// The plug-in the worker's environment selects, opened for offline processing; nothing when it cannot be.
[[nodiscard]] std::optional<OfflineWorkerEngine> open_offline_engine(
    const EngineSettings& settings, const std::optional<std::vector<std::uint8_t>>& component_state,
    bool event_capture);

[[nodiscard]] offband::PluginMetadata plugin_metadata_from(const kavlo::stream::PluginStream& stream);
[[nodiscard]] offband::PluginMetadata plugin_metadata_from(const kavlo::stream::PluginStream64& stream);
[[nodiscard]] offband::PluginMetadata audio_unit_plugin_metadata(
    std::span<const kavlo::routing::AudioBusInfo> input_buses, bool accepts_midi,
    std::span<const std::string> midi_output_names);

/// Self-test settings: the block at which to misbehave. All absent for a real render.
struct OfflineHooks {
    std::optional<std::uint64_t> die_at_lap;
    std::optional<std::uint64_t> hang_at_lap;
    std::optional<std::uint64_t> garbage_at_lap;
    std::optional<std::uint64_t> fault_at_lap;
    std::optional<std::uint64_t> no_ack_at_lap;
};

struct OfflineCounts {
    std::uint32_t input_channels = 0;
    std::uint32_t output_channels = 0;
    std::uint32_t block_ceiling = 0;
    std::uint32_t command_capacity = 0;
    std::uint32_t latency = 0;
    std::uint32_t event_capacity = 0;
};

/// Renders one block per `OfflineProcess` frame until `Shutdown`, which finishes the engine.
[[nodiscard]] base::Result<void, SessionBootstrapError> run_offline_worker(
    SessionChannel& channel, idleloop::ServicedControl& control, plane::DataPlane& plane, OfflineWorkerEngine engine,
    const OfflineCounts& counts, std::span<const std::size_t> input_layout, const OfflineHooks& hooks,
    tunla::session::AbsoluteDeadline deadline);

/// The commands of one offline block in the forms a block takes; a command's frame is its offset in the block.
struct BlockCommands {
    std::vector<kavlo::stream::BlockEvent> events;
    std::vector<kavlo::stream::BlockParamPoint> points;
    std::vector<kavlo::audio_unit::RawAudioUnitParameterEvent> audio_unit_points;
    std::optional<kavlo::stream::StreamTransport> transport;
};

struct CommandOutsideBlock {
    std::uint32_t frames = 0;
    std::size_t index = 0;
    std::uint64_t frame = 0;
};
struct CommandWithoutBlockForm {};
using RebuildError = std::variant<CommandOutsideBlock, CommandWithoutBlockForm>;

/// Fills `out` (whose vectors keep their capacity) from the decoded commands of a block of `frames` frames.
[[nodiscard]] base::Result<void, RebuildError> rebuild_block_commands(
    std::span<const kavlo::realtime::RealtimeCommand> commands, std::uint32_t frames, BlockCommands& out);

/// Copies a rendered block, bus after bus and channel after channel, into `outputs`; zeros the rest.
void copy_bus_major(std::span<const std::span<float>> outputs, const kavlo::stream::BlockAudio<float>& block,
                    std::uint32_t frames);
void copy_bus_major64(std::span<const std::span<double>> outputs, const kavlo::stream::BlockAudio<double>& block,
                      std::uint32_t frames);

/// The session timeout of KAVLO_STREAM_TIMEOUT_MS: milliseconds, at least `fallback`, at most
/// max(`fallback`, `ceiling_seconds`).
[[nodiscard]] std::chrono::nanoseconds clamp_stream_timeout(std::optional<std::string_view> text,
                                                            std::chrono::nanoseconds fallback,
                                                            std::uint64_t ceiling_seconds);

}  // namespace kavlo_isolation::offline
