// An in-process plug-in stream: one VST 3 instrument or effect made from a factory, initialized and prepared,
// with a musical transport, processing blocks of audio with MIDI events and parameter points on the thread that
// owns it. PluginStream processes 32-bit samples and PluginStream64 64-bit ones; nothing else differs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/emitted.h"
#include "kavlo/midi.h"
#include "kavlo/realtime/token.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/hostside/emitted_list.h"
#include "kavlo/vst3/hostside/event_list.h"
#include "kavlo/vst3/prepared.h"

namespace kavlo::stream {

using prepared::ProcessMode;

struct StreamConfig {
    std::optional<std::vector<std::uint8_t>> state;  // applied with setState during preparation
    double sample_rate = 48000.0;
    std::size_t max_block_frames = 512;
    double tempo = 120.0;  // beats per minute
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    ProcessMode process_mode = ProcessMode::Realtime;
};

struct StreamTransport {
    double tempo = 120.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
};

using BlockEvent = midi::BlockEvent;

struct BlockParamPoint {
    std::uint32_t id = 0;
    std::uint32_t sample_offset = 0;
    double value = 0.0;  // normalized
};

struct StreamError {
    enum class Kind : std::uint8_t {
        Factory,
        PluginCall,
        NoAudioOutputBus,
        F32Unsupported,
        F64Unsupported,
        Topology,
        InvalidConfig,
        EventCaptureRequiresEventAware,
        FrameCount,
        TransportOverflow,
        InvalidEvent,
        InvalidParameterPoint,
        InvalidAudioInput,
        BusOutOfRange,
        BusActivationUnrestored,
    };
    Kind kind = Kind::InvalidConfig;
    factory::FactoryError factory;            // Factory
    routing::AudioBusTopologyError topology;  // Topology
    audio_input::AudioInputError input;       // InvalidAudioInput
    std::string call;                         // PluginCall, BusActivationUnrestored
    std::string reason;                       // InvalidConfig, InvalidEvent, InvalidParameterPoint
    std::int32_t result = 0;                  // PluginCall, BusActivationUnrestored
    std::size_t index = 0;                    // InvalidEvent, InvalidParameterPoint
    std::size_t frames = 0;                   // FrameCount
    std::size_t max = 0;                      // FrameCount
    std::size_t bus = 0;                      // BusOutOfRange
    std::size_t bus_count = 0;                // BusOutOfRange
    friend bool operator==(const StreamError&, const StreamError&) = default;
};

[[nodiscard]] std::string message(const StreamError& error);

/// The output of a processed block: valid until the stream is used again.
template <class S>
struct BlockAudio {
    const std::vector<prepared::BusStorage<S>>* buses = nullptr;
    std::size_t frames = 0;

    /// The first `frames` samples of an output channel; none for a bus or channel that does not exist.
    [[nodiscard]] std::optional<std::span<const S>> bus_channel(std::size_t bus, std::size_t channel) const;
};

/// A processed block with the events the plug-in emitted in it.
template <class S>
struct BlockWithEvents {
    BlockAudio<S> audio;
    const std::vector<emitted::EmittedEvent>* events = nullptr;
    std::array<std::uint64_t, emitted::kCounterCount> counters{};
};

template <class S>
class InProcessStream;
template <class S>
class RealtimeControl;

/// A stream whose processor went to the audio thread: the control that holds the stream meanwhile, the token
/// for the audio side and the handle that feeds it commands.
template <class S>
struct StreamRealtimeStart;

/// A stream that would not lend its processor, given back with the reason.
template <class S>
struct StreamRefusal {
    InProcessStream<S> stream;
    StreamError error;
};

template <class S>
class InProcessStream {
  public:
    /// An audio output bus is required; emitted events cannot be captured.
    [[nodiscard]] static base::Result<InProcessStream, StreamError> open(const factory::PluginFactory& factory,
                                                                         const id::ClassId& class_id,
                                                                         const StreamConfig& config);
    /// No audio output bus required; event outputs are activated and may be captured.
    [[nodiscard]] static base::Result<InProcessStream, StreamError> open_event_aware(
        const factory::PluginFactory& factory, const id::ClassId& class_id, const StreamConfig& config);
    /// An audio output bus required; event outputs are activated and may be captured.
    [[nodiscard]] static base::Result<InProcessStream, StreamError> open_audio_event_aware(
        const factory::PluginFactory& factory, const id::ClassId& class_id, const StreamConfig& config);
    /// The shared body: initializes a made component and prepares it.
    [[nodiscard]] static base::Result<InProcessStream, StreamError> open_in_process(
        sys::vst::Ref<sys::vst::IComponent> component, std::shared_ptr<module::ModuleHandle> module,
        const StreamConfig& config, bool audio, bool event_aware);

    InProcessStream(InProcessStream&&) noexcept = default;
    InProcessStream& operator=(InProcessStream&&) noexcept = default;

    [[nodiscard]] base::Result<void, StreamError> set_transport(const StreamTransport& transport);
    [[nodiscard]] base::Result<BlockAudio<S>, StreamError> process_block(std::size_t frames,
                                                                         std::span<const BlockEvent> events,
                                                                         std::span<const BlockParamPoint> points);
    /// `channels` holds one slice per channel of every audio input bus, bus after bus; `bus_channels` the
    /// channel count of each input bus.
    [[nodiscard]] base::Result<BlockAudio<S>, StreamError> process_block_with_flat_input(
        std::size_t frames, std::span<const std::span<const S>> channels, std::span<const std::size_t> bus_channels,
        std::span<const BlockEvent> events, std::span<const BlockParamPoint> points);
    [[nodiscard]] base::Result<BlockWithEvents<S>, StreamError> process_block_with_flat_input_and_events(
        std::size_t frames, std::span<const std::span<const S>> channels, std::span<const std::size_t> bus_channels,
        std::span<const BlockEvent> events, std::span<const BlockParamPoint> points);

    /// Asks the processor now.
    [[nodiscard]] std::uint32_t tail_frames();
    [[nodiscard]] std::uint32_t latency_samples() const { return latency_samples_; }
    [[nodiscard]] std::vector<routing::AudioBusInfo> output_buses() const;
    [[nodiscard]] std::vector<routing::AudioBusInfo> input_buses() const;
    [[nodiscard]] std::vector<routing::EventBusInfo> event_input_buses() const;
    [[nodiscard]] std::vector<routing::EventBusInfo> event_output_buses() const;
    [[nodiscard]] std::vector<routing::BusRoute> routes() const;
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] bool event_aware() const { return event_aware_; }
    [[nodiscard]] const prepared::Prepared<S>& preparation() const { return *prepared_; }
    /// The parameter points the last block could not place.
    [[nodiscard]] std::uint32_t dropped_parameter_points() const { return prepared_->dropped_input_points(); }

    /// Lends the processor to the audio thread; only a stream opened in realtime mode can.
    [[nodiscard]] base::Result<StreamRealtimeStart<S>, StreamRefusal<S>> start_realtime(
        const realtime::RealtimeCapacities& capacities) &&;

    /// Stops, deactivates and terminates the plug-in and releases it; the first failing call, if any.
    [[nodiscard]] base::Result<void, StreamError> finish() &&;

  private:
    friend class RealtimeControl<S>;

    InProcessStream(prepared::Prepared<S> prepared, std::size_t emitted_capacity,
                    std::vector<std::uint64_t> event_output_channels);

    [[nodiscard]] base::Result<void, StreamError> check_block(std::size_t frames, bool capturing,
                                                              std::span<const BlockEvent> events,
                                                              std::span<const BlockParamPoint> points) const;
    [[nodiscard]] base::Result<BlockAudio<S>, StreamError> run_process_block(std::size_t frames,
                                                                             const prepared::BlockInput<S>& input,
                                                                             std::span<const BlockEvent> events,
                                                                             std::span<const BlockParamPoint> points,
                                                                             bool capturing);
    [[nodiscard]] double musical_position() const;

    std::optional<prepared::Prepared<S>> prepared_;
    emitted::EmittedEventBuffer emitted_;
    std::vector<prepared::ParamPoint> param_scratch_;
    hostside::HostRef<hostside::event_list::EventList> input_events_;
    hostside::HostRef<hostside::event_list::EventList> output_events_;
    hostside::emitted_list::EmittedEventList emitted_events_;
    std::uint64_t position_ = 0;
    double sample_rate_ = 0.0;
    std::size_t max_block_frames_ = 0;
    double tempo_ = 120.0;
    std::int32_t numerator_ = 4;
    std::int32_t denominator_ = 4;
    double anchor_quarter_notes_ = 0.0;
    std::uint64_t anchor_position_ = 0;
    double bar_origin_ = 0.0;
    std::uint32_t latency_samples_ = 0;
    std::uint32_t tail_samples_ = 0;
    bool event_aware_ = false;
};

using PluginStream = InProcessStream<float>;
using PluginStream64 = InProcessStream<double>;

/// Why a stopped processor did not take its stream back to processing on the control thread; the stream comes
/// back either way, so that it can be finished.
template <class S>
struct FinishRealtimeError {
    enum class Kind : std::uint8_t { ForeignProcessor, RestoreFailed };
    Kind kind = Kind::ForeignProcessor;
    InProcessStream<S> stream;
    std::optional<realtime::StoppedRealtimeProcessor> stopped;  // ForeignProcessor
    std::int32_t result = 0;                                    // RestoreFailed
};

/// "the stopped processor does not belong to this stream", "restoring control-thread processing failed with
/// result 1".
template <class S>
[[nodiscard]] std::string message(const FinishRealtimeError<S>& error);

/// Holds a stream while its processor is away on the audio thread.
template <class S>
class RealtimeControl {
  public:
    explicit RealtimeControl(InProcessStream<S> stream) : stream_(std::move(stream)) {}

    /// Takes the processor back and switches control-side processing on again.
    [[nodiscard]] base::Result<InProcessStream<S>, FinishRealtimeError<S>> finish_realtime(
        realtime::StoppedRealtimeProcessor stopped) &&;

    [[nodiscard]] const InProcessStream<S>& stream() const { return stream_; }

  private:
    InProcessStream<S> stream_;
};

template <class S>
struct StreamRealtimeStart {
    RealtimeControl<S> control;
    realtime::RealtimeProcessorToken token;
    realtime::RealtimeHandle handle;
};

using RealtimeControl32 = RealtimeControl<float>;
using RealtimeControl64 = RealtimeControl<double>;
using FinishRealtimeError32 = FinishRealtimeError<float>;
using FinishRealtimeError64 = FinishRealtimeError<double>;

/// Stages a per-bus input into flat destination channels for the remote engine: bus b starts at the sum of the
/// channel counts of the buses before it. Returns the mask of staged buses below 64.
template <class S>
std::uint64_t stage(audio_input::AudioInput<S> input, std::span<const std::size_t> bus_channels,
                    std::size_t window_start, std::size_t frames, std::span<const std::span<S>> destination);

}  // namespace kavlo::stream
