// One hosted instrument plug-in rendering offline, block by block: loaded into this process or running in a worker
// process of the program's own executable. How a stream is opened and shaped, the deadlines of isolated renders,
// and what is made of a block's output (its peak, its buses folded into interleaved frames).
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "kavlo/audio_unit/discovery.h"
#include "kavlo/isolation/worker_stream.h"
#include "kavlo/vst3/id.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/stream.h"
#include "quova/audio/instrument_component.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/transport.h"
#include "quova/audio/vst3_render.h"

namespace quova_audio::vst3_render {

using std::chrono::nanoseconds;
using BlockAudio = kavlo::stream::BlockAudio<float>;
using ProcessMode = kavlo::stream::ProcessMode;

/// The longest wall-clock time the block loop of an isolated render may take.
inline constexpr std::chrono::seconds kIsolatedRenderBudgetCeiling{3285};
/// What the worker's stream deadline adds to the budget: opening and warm-up (305 s) and shutting down (10 s).
inline constexpr std::chrono::seconds kIsolatedStreamMargin{315};
/// The worker's own ceiling on a stream deadline.
inline constexpr std::chrono::seconds kWorkerStreamCeiling{3600};
inline constexpr std::chrono::seconds kBlockDeadlineCeiling{30};
/// The render budget of export stems and shared-rack exports, and the stream deadline that goes with it.
inline constexpr std::chrono::seconds kIsolatedExportRenderDeadline{30};
inline constexpr std::chrono::seconds kIsolatedExportStreamDeadline{345};

/// Blocks of renders whose caller does not fix them.
inline constexpr std::size_t kIsolatedBlockFrames = 4096;
inline constexpr std::size_t kInProcessBlockFrames = 512;

/// The budget, at most the ceiling.
[[nodiscard]] nanoseconds effective_isolated_render_budget(nanoseconds budget);
/// The capped budget plus the margin, at most the worker's ceiling.
[[nodiscard]] nanoseconds isolated_stream_deadline(nanoseconds budget);
/// The smaller of the stream deadline and 30 s.
[[nodiscard]] nanoseconds per_block_deadline(nanoseconds stream_deadline);

struct StreamShape {
    std::size_t block_frames = kInProcessBlockFrames;
    ProcessMode process_mode = ProcessMode::Offline;
    friend bool operator==(const StreamShape&, const StreamShape&) = default;
};

/// A fixed block is the requested length (at least 1) in the real-time mode; otherwise 4096 frames isolated or
/// 512 in process, in the offline mode.
[[nodiscard]] StreamShape render_stream_shape(bool fixed_block, std::size_t block_frames, bool isolated);

/// The hosting core's configuration: the state (none when empty), the rate, the block and the initial transport.
[[nodiscard]] kavlo::stream::StreamConfig stream_config(std::uint32_t sample_rate, std::size_t max_block_frames,
                                                        ProcessMode process_mode, std::span<const std::uint8_t> state,
                                                        const transport::BlockTransport& initial);

/// QUOVA_VST3_WORKER unchanged when set, else the running executable.
[[nodiscard]] base::Result<std::string, Vst3RenderError> worker_exe();

/// The worker stream's description of an Audio Unit component.
[[nodiscard]] kavlo::audio_unit::AudioUnitComponent audio_unit_selection(
    const instrument_component::NativeAudioUnitComponent& unit);

/// The tail a plug-in reports.
struct ReportedTail {
    std::uint32_t frames = 0;
    bool infinite = false;  // the plug-in reported the largest 32-bit value
    friend bool operator==(const ReportedTail&, const ReportedTail&) = default;
};
[[nodiscard]] ReportedTail reported_tail(std::uint32_t frames);

/// The scratch of folding one output: the planar stereo sum and the buses folded into it.
struct InterleaveBuffers {
    std::vector<float> left;
    std::vector<float> right;
    std::vector<std::size_t> buses;           // the selected bus indices
    std::vector<std::uint32_t> bus_channels;  // each selected bus's channel count
};

/// The largest absolute sample of every channel of every bus; 0 without samples, not-a-number passed over.
[[nodiscard]] float block_peak(const BlockAudio& audio);

/// ceil(frames ÷ block), at most the largest 32-bit value; a block of 0 counts as 1.
[[nodiscard]] std::uint32_t total_blocks(std::uint64_t frames, std::size_t block_frames);

/// Appends `frames` interleaved frames of `channels` channels of the selected buses (one flag per bus, non-zero for
/// selected; buses past the flags are selected), folded to stereo: mono is (left + right) × 0.5, channels past the
/// second are silent.
void interleave_block_audio(const BlockAudio& audio, std::span<const std::uint8_t> selection, std::size_t frames,
                            std::size_t channels, std::vector<float>& out, InterleaveBuffers& scratch);

/// Appends the scratch's left and right as `frames` interleaved frames of `channels` channels.
void append_interleaved(const InterleaveBuffers& scratch, std::size_t frames, std::size_t channels,
                        std::vector<float>& out);

class RenderStream {
  public:
    /// Loads the bundle here. Without a class id, the first "Audio Module Class"; with one, that class, which must
    /// be of that category.
    [[nodiscard]] static base::Result<RenderStream, Vst3RenderError> open_in_process(
        const std::filesystem::path& bundle, const std::optional<kavlo::id::ClassId>& class_id,
        const kavlo::stream::StreamConfig& config);
    /// Starts a stream worker for the bundle; each block may take the smaller of the deadline and 30 s.
    [[nodiscard]] static base::Result<RenderStream, Vst3RenderError> open_isolated(
        const std::filesystem::path& bundle, const std::optional<kavlo::id::ClassId>& class_id,
        const kavlo::stream::StreamConfig& config, nanoseconds stream_deadline);
    /// Starts a stream worker for a VST 3 class or an Audio Unit; Audio Units are refused while QUOVA_DISABLE_AUV2
    /// is set.
    [[nodiscard]] static base::Result<RenderStream, Vst3RenderError> open_isolated_component(
        const instrument_component::InstrumentComponent& component, const kavlo::stream::StreamConfig& config,
        nanoseconds stream_deadline);

    RenderStream(RenderStream&&) noexcept;
    RenderStream& operator=(RenderStream&&) noexcept;
    /// An unfinished stream releases its plug-in and shuts its worker down.
    ~RenderStream();

    [[nodiscard]] std::vector<kavlo::routing::AudioBusInfo> output_buses() const;
    [[nodiscard]] std::uint32_t latency() const;
    [[nodiscard]] bool isolated() const;

    /// One block of `frames` frames with the block's events and no audio input.
    [[nodiscard]] base::Result<BlockAudio, Vst3RenderError> process_block(std::size_t frames,
                                                                          std::span<const BlockEvent> events);
    [[nodiscard]] base::Result<void, Vst3RenderError> set_transport(const transport::BlockTransport& transport);
    /// Ends the stream; a failure is ignored.
    void finish() &&;

    // What rack rendering asks of a stream.
    /// Each output bus's channel count, in bus order.
    [[nodiscard]] std::vector<std::size_t> bus_layout() const;
    [[nodiscard]] ReportedTail tail_frames();
    [[nodiscard]] base::Result<void, Vst3RenderError> finish_checked() &&;
    [[nodiscard]] base::Result<float, Vst3RenderError> process_peak_block(std::size_t frames,
                                                                          std::span<const BlockEvent> events);
    /// Processes one block and puts each route's chunk of `frames` interleaved frames in its output list.
    [[nodiscard]] base::Result<void, Vst3RenderError> process_routed_block(
        std::size_t block_frames, std::size_t frames, std::span<const BlockEvent> events,
        std::span<const rack_worker::RackOutputRoute> routes, std::size_t channels,
        std::span<std::vector<float>> outputs, std::span<InterleaveBuffers> scratch);
    [[nodiscard]] base::Result<void, Vst3RenderError> set_transport_checked(const transport::BlockTransport& t) {
        return set_transport(t);
    }

  private:
    struct InProcess;
    using Isolated = kavlo_isolation::stream::WorkerPluginStream;

    explicit RenderStream(std::variant<std::unique_ptr<InProcess>, std::unique_ptr<Isolated>> stream);

    std::variant<std::unique_ptr<InProcess>, std::unique_ptr<Isolated>> stream_;
    std::vector<kavlo::stream::BlockEvent> events_;  // the block's events as the plug-in takes them
};

/// What rack rendering needs of a stream; `RenderStream` is the one the program opens.
template <class S>
concept RackRenderStream = requires(S& s, std::size_t n, std::span<const BlockEvent> events,
                                    std::span<const rack_worker::RackOutputRoute> routes,
                                    std::span<std::vector<float>> outputs, std::span<InterleaveBuffers> scratch,
                                    const transport::BlockTransport& t) {
    { s.bus_layout() } -> std::same_as<std::vector<std::size_t>>;
    { s.tail_frames() } -> std::same_as<ReportedTail>;
    { s.latency() } -> std::same_as<std::uint32_t>;
    { std::move(s).finish_checked() } -> std::same_as<base::Result<void, Vst3RenderError>>;
    { s.process_peak_block(n, events) } -> std::same_as<base::Result<float, Vst3RenderError>>;
    {
        s.process_routed_block(n, n, events, routes, n, outputs, scratch)
        } -> std::same_as<base::Result<void, Vst3RenderError>>;
    { s.set_transport_checked(t) } -> std::same_as<base::Result<void, Vst3RenderError>>;
};

}  // namespace quova_audio::vst3_render
