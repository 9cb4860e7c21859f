// The application's handle of an offline render of one plug-in in a stream worker: it opens the worker, sets the
// transport, renders one block per call (publishing the block's commands and audio, asking for the lap and
// collecting the output and status) and finishes it. Any failure after opening kills and reaps the worker, and
// every later call is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_input.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/emitted.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/host_session.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/prepared.h"
#include "kavlo/vst3/stream.h"

namespace kavlo_isolation::stream {

struct StreamConfiguration {
    double sample_rate = 48000.0;
    std::uint64_t max_block_frames = 512;
    double tempo = 120.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::optional<std::vector<std::uint8_t>> state;
};

/// The caller's worker protection: the process limits and the prepared policy variable, when there is one.
struct WorkerProtectionSettings {
    session::ChildProcessLimits limits;
    std::optional<std::pair<std::string, std::string>> variable;
};

struct WorkerConfiguration {
    std::string executable;  // absolute
    std::chrono::nanoseconds stream_deadline{std::chrono::minutes(10)};
    std::chrono::nanoseconds block_deadline{std::chrono::seconds(30)};
    WorkerProtectionSettings protection;
};

struct WorkerStreamError {
    enum class Kind : std::uint8_t {
        InvalidConfiguration,
        AudioUnitV3Unsupported,
        EventCaptureUnavailable,
        FrameCountOutOfRange,
        InvalidBlockEvent,
        InvalidBlockParameterPoint,
        InvalidAudioInput,
        Bootstrap,
        TimedOut,
        ExitedAbnormally,
        StreamFaulted,
        InvalidResponse,
        RenderFailed,
    };
    Kind kind = Kind::InvalidConfiguration;
    std::string text;            // the configuration, bootstrap, response or render text; the AUv3 reason
    const char* operation = "";  // TimedOut, ExitedAbnormally, StreamFaulted
    std::optional<tunla::session::ChildExitStatus> exit;  // ExitedAbnormally
    std::uint64_t frames = 0, max = 0;                    // FrameCountOutOfRange
    std::size_t index = 0;                                // InvalidBlockEvent, InvalidBlockParameterPoint
    kavlo::audio_input::AudioInputError input;            // InvalidAudioInput
    records::FaultBody fault;                             // StreamFaulted

    /// "frame count 0 is outside 1..=512", "worker stream timed out during process_block".
    [[nodiscard]] std::string message() const;
};

struct ProcessedBlock {
    kavlo::stream::BlockAudio<float> audio;
    std::size_t frames = 0;
};

class WorkerPluginStream {
  public:
    /// Without a class, the worker opens the bundle's first processing class.
    [[nodiscard]] static base::Result<WorkerPluginStream, WorkerStreamError> open(
        const std::string& bundle_path, const std::optional<kavlo::id::ClassId>& class_id,
        const StreamConfiguration& stream, const WorkerConfiguration& worker);
    [[nodiscard]] static base::Result<WorkerPluginStream, WorkerStreamError> open_audio_unit(
        const kavlo::audio_unit::AudioUnitComponent& selection, const StreamConfiguration& stream,
        const WorkerConfiguration& worker);
    [[nodiscard]] static base::Result<WorkerPluginStream, WorkerStreamError> open_audio_unit_with_policy(
        const kavlo::audio_unit::AudioUnitComponent& selection, const StreamConfiguration& stream,
        const WorkerConfiguration& worker, bool capture_events);

    WorkerPluginStream(WorkerPluginStream&&) noexcept;
    WorkerPluginStream& operator=(WorkerPluginStream&&) noexcept;
    /// An unfinished stream aborts its worker.
    ~WorkerPluginStream();

    [[nodiscard]] base::Result<void, WorkerStreamError> set_transport(double tempo, std::int32_t numerator,
                                                                      std::int32_t denominator);
    [[nodiscard]] base::Result<ProcessedBlock, WorkerStreamError> process_block(
        std::size_t frames, std::span<const kavlo::stream::BlockEvent> events,
        std::span<const kavlo::stream::BlockParamPoint> points);
    [[nodiscard]] base::Result<ProcessedBlock, WorkerStreamError> process_block_with_input(
        std::size_t frames, kavlo::audio_input::AudioInput<float> input,
        std::span<const kavlo::stream::BlockEvent> events, std::span<const kavlo::stream::BlockParamPoint> points);
    /// Shuts the worker down cleanly.
    [[nodiscard]] static base::Result<void, WorkerStreamError> finish(WorkerPluginStream stream);

    [[nodiscard]] const std::vector<kavlo::routing::AudioBusInfo>& input_buses() const { return input_buses_; }
    [[nodiscard]] const std::vector<kavlo::routing::AudioBusInfo>& output_buses() const { return output_buses_; }
    [[nodiscard]] const std::vector<kavlo::routing::EventBusInfo>& event_input_buses() const { return event_inputs_; }
    [[nodiscard]] const std::vector<kavlo::routing::EventBusInfo>& event_output_buses() const { return event_outputs_; }
    [[nodiscard]] const std::vector<kavlo::routing::BusRoute>& routes() const { return routes_; }
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] std::uint32_t latency_samples() const { return latency_; }
    [[nodiscard]] std::uint32_t tail_samples() const { return tail_; }
    [[nodiscard]] bool torn_down() const { return host_ == nullptr; }
    [[nodiscard]] std::span<const kavlo::emitted::EmittedEvent> emitted_events() const {
        return std::span(emitted_).first(emitted_count_);
    }

  private:
    WorkerPluginStream() = default;
    [[nodiscard]] static base::Result<WorkerPluginStream, WorkerStreamError> open_spec(
        const workerplugin::WorkerPluginSpec& spec, const StreamConfiguration& stream,
        const WorkerConfiguration& worker, bool capture_events);
    [[nodiscard]] base::Result<void, WorkerStreamError> validate_block(
        std::size_t frames, std::span<const kavlo::stream::BlockEvent> events,
        std::span<const kavlo::stream::BlockParamPoint> points) const;
    [[nodiscard]] base::Result<void, WorkerStreamError> stage_audio_input(std::size_t frames,
                                                                          kavlo::audio_input::AudioInput<float> input);
    struct LapFailure;
    struct LapStatus;
    /// One block through the worker: publish, signal, wait for the status and the audio, acknowledge.
    [[nodiscard]] base::Result<void, LapFailure> run_lap(std::uint32_t frames,
                                                         std::span<const kavlo::stream::BlockEvent> events,
                                                         std::span<const kavlo::stream::BlockParamPoint> points);
    [[nodiscard]] base::Result<tunla::session::AbsoluteDeadline, LapFailure> lap_deadline() const;
    [[nodiscard]] base::Result<void, LapFailure> publish_lap(std::uint32_t frames,
                                                             std::span<const kavlo::stream::BlockEvent> events,
                                                             std::span<const kavlo::stream::BlockParamPoint> points,
                                                             const tunla::session::AbsoluteDeadline& deadline);
    [[nodiscard]] base::Result<plane::ReadReceipt, LapFailure> await_slot(
        layout::RegionRole role, std::span<std::uint8_t> bytes, const tunla::session::AbsoluteDeadline& deadline);
    [[nodiscard]] base::Result<LapStatus, LapFailure> read_status(std::uint32_t frames,
                                                                  const tunla::session::AbsoluteDeadline& deadline);
    [[nodiscard]] base::Result<plane::ReadReceipt, LapFailure> read_audio(
        std::uint32_t frames, const tunla::session::AbsoluteDeadline& deadline);
    [[nodiscard]] base::Result<void, LapFailure> acknowledge(const plane::ReadReceipt& receipt);
    [[nodiscard]] WorkerStreamError tear_down(const LapFailure& failure);

    std::unique_ptr<session::HostSession> host_;  // none once torn down or moved from
    std::uint64_t sequence_ = 1;
    std::uint64_t position_ = 0;
    tunla::session::AbsoluteDeadline stream_deadline_;
    std::chrono::nanoseconds block_deadline_{0};
    double tempo_ = 120.0;
    std::int32_t numerator_ = 4;
    std::int32_t denominator_ = 4;
    std::uint64_t max_block_frames_ = 0;
    std::uint32_t latency_ = 0;
    std::uint32_t tail_ = 0;
    std::vector<kavlo::routing::AudioBusInfo> input_buses_, output_buses_;
    std::vector<kavlo::routing::EventBusInfo> event_inputs_, event_outputs_;
    std::vector<kavlo::routing::BusRoute> routes_;
    std::vector<std::size_t> input_channels_;  // per input bus
    std::vector<std::uint64_t> event_output_topology_;
    std::vector<std::vector<float>> staging_;
    std::vector<std::span<const float>> staging_views_;
    std::vector<kavlo::prepared::BusStorage<float>> outputs_;
    std::vector<std::span<float>> output_channels_;
    std::uint64_t input_mask_ = 0;
    std::vector<std::uint8_t> audio_in_bytes_, audio_out_bytes_, command_bytes_, status_bytes_;
    std::vector<kavlo::realtime::RealtimeCommand> commands_;
    std::vector<kavlo::emitted::EmittedEvent> emitted_;
    std::uint32_t emitted_count_ = 0;
    blockwire::StatusEventBatch::Statistics statistics_{};
    bool audio_unit_ = false;
    bool capture_events_ = false;
};

}  // namespace kavlo_isolation::stream
