// The audio-thread owner of one prepared VST 3 processor. Assembly builds everything the audio thread will
// ever need (buffers, event and parameter lists, the scheduler, the lanes and the shared state); from then on the
// token renders the plug-in one chunk at a time and never allocates, blocks or unwinds: every failure is latched
// once as a fault in the shared state and the outputs fall silent. When realtime processing ends the token goes
// back to the control thread as a stopped processor with a snapshot of the counters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/mpmc_queue.h"
#include "base/result.h"
#include "kavlo/audio_input.h"
#include "kavlo/emitted.h"
#include "kavlo/realtime/lanes.h"
#include "kavlo/realtime/scheduler.h"
#include "kavlo/routing.h"
#include "kavlo/vst3/hostside/emitted_list.h"
#include "kavlo/vst3/hostside/event_list.h"
#include "kavlo/vst3/hostside/param_changes.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/prepared.h"
#include "kavlo/vst3/sys/processor.h"

namespace kavlo::realtime {

using EmittedRing = base::MpmcQueue<emitted::EmittedEvent>;

/// The input of one chunk: none, per bus (read from `offset` in every slice), or flat (every channel of every
/// input bus in bus order, inactive buses included).
template <class S>
struct NoChunkInput {};
template <class S>
struct BusesChunkInput {
    std::size_t offset = 0;
    audio_input::AudioInput<S> inputs;
};
template <class S>
struct FlatChunkInput {
    std::span<const std::span<const S>> channels;
};
template <class S>
using ChunkInput = std::variant<NoChunkInput<S>, BusesChunkInput<S>, FlatChunkInput<S>>;

/// Every buffer and list handed to the plug-in, made at assembly.
template <class S>
struct RtStorage {
    std::vector<prepared::BusStorage<S>> inputs;
    std::vector<prepared::BusStorage<S>> outputs;
    std::vector<sys::vst::AudioBusBuffers> input_buffers;
    std::vector<sys::vst::AudioBusBuffers> output_buffers;
    std::vector<std::uint64_t> input_channels;
    std::vector<std::uint64_t> output_channels;
    std::vector<bool> input_active;  // a bus the prepared activation list did not cover counts as active
    std::vector<bool> output_active;
    hostside::HostRef<hostside::event_list::EventList> events;
    hostside::emitted_list::EmittedEventList emitted_events;
    hostside::param_changes::ParameterChanges input_parameters;
    hostside::param_changes::ParameterChanges output_parameters;

    /// Zeros every output channel over its whole length.
    void zero_outputs();
    /// Event overflow (the emitted list's full refusals and the input list's rejections) and parameter overflow
    /// (points both parameter sets dropped) of the chunk just processed.
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> staged_overflow() const;
    /// The panics every host object of the chunk has caught since assembly.
    [[nodiscard]] std::uint64_t staged_host_panics() const;
    /// Copies `frames` samples of every active bus's channels from the flat slices.
    void stage_flat_audio_input(std::span<const std::span<const S>> channels, std::size_t frames);
};

/// What a token is assembled from.
struct TokenAssembly {
    sys::vst::Ref<sys::vst::IAudioProcessor> processor;
    std::shared_ptr<module::ModuleHandle> module;
    std::vector<std::uint64_t> input_channels;
    std::vector<bool> input_active;
    std::vector<std::uint64_t> output_channels;
    std::vector<bool> output_active;
    double sample_rate = 48000.0;
    routing::AudioBusTopology topology;
    std::uint64_t event_input_buses = 0;
    std::vector<std::uint64_t> event_output_channels;
    std::uint64_t max_block_frames = 1;
    std::uint64_t pair = 0;
    RealtimeCapacities capacities;
};

template <class S>
class RealtimeToken {
  public:
    [[nodiscard]] static std::pair<RealtimeToken, RealtimeHandle> assemble(TokenAssembly assembly);

    RealtimeToken(RealtimeToken&&) noexcept = default;
    RealtimeToken& operator=(RealtimeToken&&) = delete;
    /// Unless stopped through the control side: empties the ring, marks the lanes disconnected and releases the
    /// processor; the module goes last, so the bundle outlives the processor. Processing is not switched off.
    ~RealtimeToken();

    /// setProcessing(true); kNotImplemented counts as accepted.
    [[nodiscard]] base::Result<void, RealtimeFault> begin_processing();
    /// setProcessing(false) when processing.
    [[nodiscard]] base::Result<void, RealtimeFault> end_processing();
    /// Renders one chunk; a failure is latched, silences the outputs and is returned.
    [[nodiscard]] base::Result<void, RealtimeFault> process_chunk_inner(std::uint32_t frames,
                                                                        const ChunkInput<S>& input);
    /// Every slice must hold `frames` samples.
    [[nodiscard]] base::Result<void, audio_input::AudioInputError> validate_audio_input(
        audio_input::AudioInput<S> inputs, std::size_t frames) const;
    /// One chunk of an input the caller validated whole: `frames` from `offset` of slices of `total` samples.
    [[nodiscard]] base::Result<void, RealtimeFault> process_chunk_with_input(std::uint32_t frames,
                                                                             audio_input::AudioInput<S> inputs,
                                                                             std::size_t offset, std::size_t total);
    /// Pops every emitted event still in the ring.
    void empty_emitted_ring();
    /// Latches a fault unless one is latched already.
    void latch(const RealtimeFault& fault) { shared_->latch_fault(fault); }

    [[nodiscard]] const RtStorage<S>& storage() const { return storage_; }
    [[nodiscard]] std::uint64_t max_block_frames() const { return max_block_frames_; }
    [[nodiscard]] sys::vst::IAudioProcessor* processor() const { return processor_.get(); }
    [[nodiscard]] const routing::AudioBusTopology& topology() const { return topology_; }
    [[nodiscard]] const std::shared_ptr<SharedRealtimeState>& shared() const { return shared_; }
    [[nodiscard]] const std::shared_ptr<CommandLanes>& lanes() const { return lanes_; }
    [[nodiscard]] const std::shared_ptr<EmittedRing>& emitted() const { return emitted_; }
    [[nodiscard]] const RealtimeScheduler& scheduler() const { return scheduler_; }
    [[nodiscard]] std::uint64_t event_input_buses() const { return event_input_buses_; }
    [[nodiscard]] double sample_rate() const { return sample_rate_; }
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] std::uint64_t pair() const { return pair_; }
    [[nodiscard]] bool processing() const { return processing_; }
    void set_processing(bool processing) { processing_ = processing; }

  private:
    RealtimeToken(RealtimeScheduler scheduler, RtStorage<S> storage, TokenAssembly& assembly,
                  std::shared_ptr<SharedRealtimeState> shared, std::shared_ptr<CommandLanes> lanes,
                  std::shared_ptr<EmittedRing> emitted);

    [[nodiscard]] RealtimeFault fail_chunk(RealtimeFault fault, std::optional<std::uint64_t> receipt);
    void prepare_buses(std::size_t frames);
    void stage_buses(const BusesChunkInput<S>& input, std::size_t frames);
    void publish_emitted_events();

    std::shared_ptr<module::ModuleHandle> module_;  // declared first: released last
    RealtimeScheduler scheduler_;
    RtStorage<S> storage_;
    std::uint64_t max_block_frames_;
    sys::vst::Ref<sys::vst::IAudioProcessor> processor_;
    routing::AudioBusTopology topology_;
    std::shared_ptr<SharedRealtimeState> shared_;
    std::shared_ptr<CommandLanes> lanes_;
    std::shared_ptr<EmittedRing> emitted_;
    std::vector<audio_input::InputBusShape> input_shapes_;
    std::uint64_t event_input_buses_;
    double sample_rate_;
    std::uint64_t position_ = 0;
    std::uint64_t pair_;
    bool processing_ = false;
};

using TokenInner = std::variant<RealtimeToken<float>, RealtimeToken<double>>;

/// What the audio side receives: a token of either width.
struct RealtimeProcessorToken {
    TokenInner inner;
};

/// A token back from the audio side, with the shared state as it was when processing stopped.
struct StoppedRealtimeProcessor {
    TokenInner inner;
    std::optional<RealtimeFault> fault;
    std::uint64_t callbacks_entered = 0;
    std::uint64_t silent_callbacks = 0;
    std::uint64_t chunks_processed = 0;
    std::uint64_t stream_position = 0;
    std::uint64_t dropped_commands = 0;  // refused at sending plus dropped by the scheduler
    std::uint64_t event_overflow = 0;
    std::uint64_t parameter_overflow = 0;
    std::array<std::uint64_t, kEmittedStatCount> emitted_counters{};

    [[nodiscard]] static StoppedRealtimeProcessor from(RealtimeProcessorToken token);
    [[nodiscard]] static StoppedRealtimeProcessor from(TokenInner inner);
};

}  // namespace kavlo::realtime

namespace kavlo::prepared {

template <class S>
struct RealtimeStart {
    realtime::RealtimeToken<S> token;
    realtime::RealtimeHandle handle;
};

template <class S>
struct RefusedToken {
    realtime::RealtimeToken<S> token;
    bool no_token_outstanding = false;
};

}  // namespace kavlo::prepared
