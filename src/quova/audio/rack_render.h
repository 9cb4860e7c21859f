// Renders a shared rack offline: one instrument plug-in playing the merged events of its member parts, faster than
// real time, into one interleaved float PCM stream per output route, each aligned so that its first sample is the
// plug-in's answer to frame 0, and long enough for the events, the caller's minimum and the plug-in's bounded tail.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "kavlo/vst3/id.h"
#include "quova/audio/live_voice.h"
#include "quova/audio/rack_events.h"
#include "quova/audio/rack_output_routes.h"
#include "quova/audio/render_progress.h"
#include "quova/audio/render_stream.h"
#include "quova/audio/transport.h"

namespace quova_audio::vst3_render {

struct OfflineRackRequest {
    bool fixed_block = false;
    std::size_t block_frames = 0;
    std::chrono::nanoseconds budget{kIsolatedExportRenderDeadline};
    std::filesystem::path bundle;
    kavlo::id::ClassId class_id;
    std::vector<std::uint8_t> state;  // empty for none
    const rack_worker::PreparedRackEvents* events = nullptr;
    std::vector<rack_worker::RackOutputRoute> routes;
    transport::TempoContext tempo;
    std::size_t channels = 2;
    std::uint64_t min_frames = 0;  // rendered even when the events end earlier
    std::uint32_t sample_rate = 48000;
    bool sampler_probe = false;
    bool isolated = true;
};

struct OfflineRackOutput {
    std::vector<float> pcm;  // interleaved
    rack_worker::RackOutputDestination destination;
};

struct OfflineRackRender {
    std::vector<OfflineRackOutput> outputs;  // collected renders only, in route order
    std::vector<std::size_t> bus_channels;
    live_voice::BoundedRealtimeTail tail;
    std::uint64_t rendered_frames = 0;  // per route
    std::uint32_t latency = 0;
};

/// Receives (route index, the route's destination, a kept chunk); an error text ends the render.
using RackChunkCallback = std::function<base::Result<void, std::string>(
    std::size_t route, const rack_worker::RackOutputDestination& destination, std::span<const float> chunk)>;

struct CollectRackPcm {};
struct ConsumeRackPcm {
    RackChunkCallback callback;
};
using RackPcmSink = std::variant<CollectRackPcm, ConsumeRackPcm>;

/// The routes' PCM collected whole.
[[nodiscard]] base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_observed(
    const OfflineRackRequest& request, const RenderObserver* observer);
/// The routes' PCM streamed to `callback`; the result holds none.
[[nodiscard]] base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_chunks_observed(
    const OfflineRackRequest& request, const RenderObserver* observer, RackChunkCallback callback);

/// The `min_frames` of a rack render whose last notes ring out (their release and the reverb) whatever tail the
/// plug-in reports: as far past the events as a part's stem render runs past its last event.
[[nodiscard]] std::uint64_t ring_out_min_frames(const rack_worker::PreparedRackEvents& events,
                                                std::uint32_t sample_rate);

/// Opens the rack's plug-in, isolated or in process.
[[nodiscard]] base::Result<RenderStream, Vst3RenderError> open_rack_stream(const OfflineRackRequest& request,
                                                                           const kavlo::stream::StreamConfig& config,
                                                                           std::chrono::nanoseconds budget);

[[nodiscard]] base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_to_sink(
    const OfflineRackRequest& request, const RenderObserver* observer, RackPcmSink sink);

/// The render over any stream that `open` makes from the stream configuration and the render budget.
template <RackRenderStream Stream>
using RackStreamOpener = std::function<base::Result<Stream, Vst3RenderError>(const kavlo::stream::StreamConfig& config,
                                                                             std::chrono::nanoseconds budget)>;

template <RackRenderStream Stream>
[[nodiscard]] base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_to_sink_with(
    const OfflineRackRequest& request, const RenderObserver* observer, RackPcmSink sink,
    const RackStreamOpener<Stream>& open);

}  // namespace quova_audio::vst3_render

#include "quova/audio/rack_render_loop.h"
