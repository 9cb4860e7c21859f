// A prepared processor: an initialized component whose buses have been read and described, whose speaker
// arrangements have been confirmed, which is set up for one sample format, rate, process mode and largest
// block, whose buses are active, and which owns every buffer a block needs. Preparation is one fixed sequence of
// calls; any failure undoes what was done on the plug-in and consumes it, so no half-prepared plug-in survives.
// Blocks are processed on the thread that owns the preparation, without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_input.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/hostside/app.h"
#include "kavlo/vst3/hostside/param_changes.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/sys/component.h"
#include "kavlo/vst3/sys/processor.h"

namespace kavlo::realtime {
struct RealtimeCapacities;
class RealtimeHandle;
template <class S>
class RealtimeToken;
}  // namespace kavlo::realtime

namespace kavlo::prepared {

namespace vst = sys::vst;

enum class SampleFormat : std::uint8_t { F32 = 0, F64 = 1 };

/// The process mode handed to setupProcessing and every process call; prefetch (1) and offline (2) pass
/// through as the plug-in standard numbers them.
enum class ProcessMode : std::int32_t { Realtime = 0, Prefetch = 1, Offline = 2 };

template <class S>
inline constexpr SampleFormat kFormatOf = std::is_same_v<S, float> ? SampleFormat::F32 : SampleFormat::F64;

struct PrepareConfig {
    std::optional<std::span<const std::uint8_t>> state;  // handed to the component before anything else
    double sample_rate = 48000.0;
    std::size_t max_block_frames = 0;
    ProcessMode process_mode = ProcessMode::Realtime;
    SampleFormat sample_format = SampleFormat::F32;
    bool start_processing = true;
};

/// A plug-in call that failed: its fixed name and the plug-in's raw result.
struct CallFailure {
    std::string call;
    std::int32_t result = 0;
    friend bool operator==(const CallFailure&, const CallFailure&) = default;
};

struct PrepareError {
    enum class Kind : std::uint8_t { Call, NoAudioOutputBus, UnsupportedSampleFormat };
    Kind kind = Kind::Call;
    CallFailure call;
    SampleFormat format = SampleFormat::F32;  // UnsupportedSampleFormat
    friend bool operator==(const PrepareError&, const PrepareError&) = default;
};

struct BusDescriptor {
    std::optional<std::uint64_t> speaker_arrangement;  // audio buses: as reported by getBusArrangement
    std::string name;
    std::size_t channel_count = 0;
    bool is_main = false;
    bool is_default_active = false;
    bool active = false;
    routing::BusRole role = routing::BusRole::Main;

    [[nodiscard]] static BusDescriptor from_bus_info(const vst::BusInfo& info, vst::BusDirection direction,
                                                     std::optional<std::uint64_t> arrangement);
    friend bool operator==(const BusDescriptor&, const BusDescriptor&) = default;
};

/// One routing fact the component reported: an input channel and the output channel it feeds.
struct BusRouteDescriptor {
    std::int32_t source_media_type = 0;
    std::int32_t source_bus = 0;
    std::int32_t source_channel = 0;
    std::int32_t target_media_type = 0;
    std::int32_t target_bus = 0;
    std::int32_t target_channel = 0;
    friend bool operator==(const BusRouteDescriptor&, const BusRouteDescriptor&) = default;
};

/// The host-owned samples of one audio bus: one zeroed vector of the largest block per channel, and the array
/// of channel pointers that the bus's AudioBusBuffers points at.
template <class S>
class BusStorage {
  public:
    BusStorage(std::size_t channels, std::size_t frames);
    BusStorage(BusStorage&&) noexcept = default;
    BusStorage& operator=(BusStorage&&) noexcept = default;

    [[nodiscard]] std::size_t channel_count() const { return channels_.size(); }
    [[nodiscard]] std::span<S> channel(std::size_t index) { return channels_[index]; }
    [[nodiscard]] std::span<const S> channel(std::size_t index) const { return channels_[index]; }
    /// Channel count, silence flags 0, and the pointer array (none for a bus without channels).
    [[nodiscard]] vst::AudioBusBuffers as_audio_bus_buffers();
    void refresh_pointers();

  private:
    std::vector<std::vector<S>> channels_;
    std::vector<S*> pointers_;
};

/// An initialized plug-in before and during preparation. Dropped, it stops processing, deactivates and
/// terminates as its flags say, then releases its references, the module share last.
struct ActivePlugin {
    std::shared_ptr<module::ModuleHandle> module;
    vst::Ref<vst::IAudioProcessor> processor;
    vst::Ref<vst::IComponent> component;
    bool processing = false;
    bool active = false;
    bool terminated = false;

    ActivePlugin(std::shared_ptr<module::ModuleHandle> module, vst::Ref<vst::IAudioProcessor> processor,
                 vst::Ref<vst::IComponent> component);
    ActivePlugin(ActivePlugin&& other) noexcept;
    ActivePlugin& operator=(ActivePlugin&&) = delete;
    ~ActivePlugin();
};

/// The plug-in as a preparation owns it, with the host application it was initialized with, kept alive until
/// the plug-in has been terminated.
struct PreparedOwner {
    hostside::HostRef<hostside::app::HostApplication> host_application;
    ActivePlugin plugin;
};

struct ParamPoint {
    std::uint32_t id = 0;
    std::int32_t sample_offset = 0;
    double value = 0.0;
};

/// The input of a block: per bus (an empty list is no input), or flat.
template <class S>
struct BusesInput {
    audio_input::AudioInput<S> buses;
};
template <class S>
struct FlatInput {
    std::span<const std::span<const S>> channels;
    std::span<const std::size_t> bus_channels;
};
template <class S>
using BlockInput = std::variant<BusesInput<S>, FlatInput<S>>;

template <class S>
struct PreparedBlock {
    std::span<const ParamPoint> param_points;
    vst::ProcessContext* process_context = nullptr;
    std::size_t frames = 0;
    BlockInput<S> input = BusesInput<S>{};
    std::size_t input_offset = 0;  // the first frame of the input to use
    std::size_t input_total = 0;   // the frames the input holds
    vst::IEventList* input_events = nullptr;
    vst::IEventList* output_events = nullptr;
};

struct ProcessBlockError {
    enum class Kind : std::uint8_t { FrameCount, InvalidAudioInput, Process, RealtimeTokenOutstanding, Suspended };
    Kind kind = Kind::Process;
    std::size_t frames = 0;              // FrameCount
    std::size_t max = 0;                 // FrameCount
    audio_input::AudioInputError input;  // InvalidAudioInput
    std::int32_t result = 0;             // Process, Suspended
    std::string call;                    // Suspended
    friend bool operator==(const ProcessBlockError&, const ProcessBlockError&) = default;
};

[[nodiscard]] std::string message(const ProcessBlockError& error);

/// Why a preparation would not lend its processor to the audio thread.
struct StartRealtimeError {
    enum class Kind : std::uint8_t { TokenOutstanding, ZeroCapacity, NotRealtimeMode, Topology, StopFailed, Suspended };
    Kind kind = Kind::TokenOutstanding;
    std::string field;                        // ZeroCapacity: the capacity's field name
    routing::AudioBusTopologyError topology;  // Topology
    std::int32_t result = 0;                  // StopFailed, Suspended
    std::string call;                         // Suspended
    friend bool operator==(const StartRealtimeError&, const StartRealtimeError&) = default;
};

/// A token lent to the audio side and its control-side handle.
template <class S>
struct RealtimeStart;

/// A token given back by a preparation it does not belong to: `no_token_outstanding` is true when nothing was
/// lent, false when another preparation lent it.
template <class S>
struct RefusedToken;

template <class S>
class Prepared {
  public:
    Prepared(Prepared&&) noexcept = default;
    Prepared& operator=(Prepared&&) noexcept = default;

    /// Runs one block; the plug-in's output stays in the output storage.
    [[nodiscard]] base::Result<void, ProcessBlockError> process_block(const PreparedBlock<S>& block);

    [[nodiscard]] PreparedOwner& owner();
    [[nodiscard]] const PreparedOwner& owner() const;
    [[nodiscard]] bool has_owner() const { return owner_.has_value(); }
    /// Hands the plug-in over, leaving the preparation without one.
    [[nodiscard]] std::optional<PreparedOwner> take_owner() { return std::exchange(owner_, std::nullopt); }

    [[nodiscard]] const std::vector<BusDescriptor>& audio_inputs() const { return audio_inputs_; }
    [[nodiscard]] const std::vector<BusDescriptor>& audio_outputs() const { return audio_outputs_; }
    [[nodiscard]] const std::vector<BusDescriptor>& event_inputs() const { return event_inputs_; }
    [[nodiscard]] const std::vector<BusDescriptor>& event_outputs() const { return event_outputs_; }
    [[nodiscard]] const std::vector<BusRouteDescriptor>& routes() const { return routes_; }
    [[nodiscard]] const std::vector<BusStorage<S>>& output_storage() const { return output_storage_; }
    [[nodiscard]] const std::vector<BusStorage<S>>& input_storage() const { return input_storage_; }
    [[nodiscard]] std::size_t max_block_frames() const { return max_block_frames_; }
    [[nodiscard]] double sample_rate() const { return sample_rate_; }
    [[nodiscard]] ProcessMode process_mode() const { return process_mode_; }
    [[nodiscard]] const std::optional<CallFailure>& suspension() const { return suspension_; }
    [[nodiscard]] std::optional<std::uint64_t> outstanding_token() const { return outstanding_token_; }
    /// The parameter points the last block's input changes could not place.
    [[nodiscard]] std::uint32_t dropped_input_points() const { return input_changes_.dropped(); }

    /// Lends the processor to the audio thread as a token; the preparation refuses blocks until it is back.
    [[nodiscard]] base::Result<RealtimeStart<S>, StartRealtimeError> start_realtime(
        const realtime::RealtimeCapacities& capacities);
    /// Takes a lent token back, switching its processing off when it was on.
    [[nodiscard]] base::Result<void, RefusedToken<S>> finish_realtime(realtime::RealtimeToken<S> token);

    /// Stops processing and deactivates; the first failing call, if any.
    [[nodiscard]] std::optional<CallFailure> deactivate();
    /// A deactivate and activate cycle after a priming block; a failure suspends the preparation for good.
    [[nodiscard]] base::Result<void, ProcessBlockError> restart_after_warmup();

  private:
    template <class T>
    friend base::Result<Prepared<T>, PrepareError> prepare_typed(ActivePlugin&& plugin, const PrepareConfig& config,
                                                                 bool require_audio_output, bool event_aware);
    Prepared(hostside::param_changes::ParameterChanges input_changes,
             hostside::param_changes::ParameterChanges output_changes)
        : input_changes_(std::move(input_changes)), output_changes_(std::move(output_changes)) {}

    void silence(std::vector<BusStorage<S>>& storage, std::vector<vst::AudioBusBuffers>& buffers, std::size_t frames);
    void stage_prepared_audio_input(const BlockInput<S>& input, std::size_t window_start, std::size_t window_end,
                                    std::size_t frames);
    void stage_bus(std::size_t bus, std::span<const std::span<const S>> channels, std::size_t window_start,
                   std::size_t frames);

    std::optional<std::uint64_t> outstanding_token_;
    std::vector<BusStorage<S>> input_storage_;
    std::vector<BusStorage<S>> output_storage_;
    std::vector<vst::AudioBusBuffers> input_buffers_;
    std::vector<vst::AudioBusBuffers> output_buffers_;
    std::vector<BusDescriptor> audio_inputs_;
    std::vector<audio_input::InputBusShape> input_shapes_;  // what input validation reads of the input buses
    std::vector<BusDescriptor> audio_outputs_;
    std::vector<BusDescriptor> event_inputs_;
    std::vector<BusDescriptor> event_outputs_;
    std::vector<BusRouteDescriptor> routes_;
    std::optional<PreparedOwner> owner_;
    hostside::param_changes::ParameterChanges input_changes_;
    hostside::param_changes::ParameterChanges output_changes_;
    std::size_t max_block_frames_ = 1;
    double sample_rate_ = 0.0;
    std::optional<CallFailure> suspension_;
    ProcessMode process_mode_ = ProcessMode::Realtime;
};

using PreparedProcessor = std::variant<Prepared<float>, Prepared<double>>;

/// Requires an audio output bus; event output buses are not activated.
[[nodiscard]] base::Result<PreparedProcessor, PrepareError> prepare(ActivePlugin plugin, const PrepareConfig& config);
/// No audio output bus required; event output buses are activated.
[[nodiscard]] base::Result<PreparedProcessor, PrepareError> prepare_event_aware(ActivePlugin plugin,
                                                                                const PrepareConfig& config);
/// An audio output bus required and event output buses activated.
[[nodiscard]] base::Result<PreparedProcessor, PrepareError> prepare_audio_event_aware(ActivePlugin plugin,
                                                                                      const PrepareConfig& config);
[[nodiscard]] base::Result<PreparedProcessor, PrepareError> prepare_inner(ActivePlugin plugin,
                                                                          const PrepareConfig& config,
                                                                          bool require_audio_output, bool event_aware);

[[nodiscard]] base::Result<std::vector<vst::BusInfo>, PrepareError> fetch_bus_infos(vst::IComponent* component,
                                                                                    vst::MediaType media,
                                                                                    vst::BusDirection direction,
                                                                                    std::int32_t count);
[[nodiscard]] std::vector<std::optional<std::uint64_t>> current_bus_arrangements(vst::IAudioProcessor* processor,
                                                                                 vst::BusDirection direction,
                                                                                 std::size_t count);
[[nodiscard]] std::vector<BusRouteDescriptor> collect_bus_routes(vst::IComponent* component,
                                                                 const std::vector<BusDescriptor>& audio_inputs,
                                                                 const std::vector<BusDescriptor>& event_inputs);

/// The descriptors numbered from 0.
[[nodiscard]] std::vector<routing::AudioBusInfo> bus_infos(const std::vector<BusDescriptor>& descriptors);
[[nodiscard]] std::vector<routing::EventBusInfo> event_bus_infos(const std::vector<BusDescriptor>& descriptors);
/// None when either end's media type is neither audio nor event.
[[nodiscard]] std::optional<routing::BusRoute> bus_route(const BusRouteDescriptor& descriptor);

/// Works on whichever sample width the preparation has.
template <class F>
decltype(auto) visit(PreparedProcessor& processor, F&& f) {
    return std::visit(std::forward<F>(f), processor);
}

}  // namespace kavlo::prepared
