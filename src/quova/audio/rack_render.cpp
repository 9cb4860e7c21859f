/*
 * Binds the templated rack render to the real plug-in stream. The collecting and the streaming
 * entry point each pick a sink and meet in one function, which wraps the opener for the request
 * and passes everything to the block loop. The loop decides when the opener runs, and with which
 * configuration and budget. A failure at any step comes back as an error in place of the render
 * result.
 */
#include "quova/audio/rack_render.h"

#include <utility>

namespace quova_audio::vst3_render {

std::uint64_t ring_out_min_frames(const rack_worker::PreparedRackEvents& events, std::uint32_t sample_rate) {
    // The tail is multiplied in 64 bits and the sum saturates, so a late last event cannot wrap
    // round to a short minimum.
    return rack_render_detail::sat_add(events.end_frame(), std::uint64_t{kStemTailSeconds} * sample_rate);
}

base::Result<RenderStream, Vst3RenderError> open_rack_stream(const OfflineRackRequest& request,
                                                             const kavlo::stream::StreamConfig& config,
                                                             std::chrono::nanoseconds budget) {
    // The budget turns into a stream deadline for an isolated plug-in; the in-process opener is
    // given none.
    if (request.isolated) {
        return RenderStream::open_isolated(request.bundle, request.class_id, config, isolated_stream_deadline(budget));
    }
    return RenderStream::open_in_process(request.bundle, request.class_id, config);
}

base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_to_sink(const OfflineRackRequest& request,
                                                                         const RenderObserver* observer,
                                                                         RackPcmSink sink) {
    // The opener borrows the request by reference, which holds because the render has ended before
    // this function returns.
    const RackStreamOpener<RenderStream> open = [&request](const kavlo::stream::StreamConfig& config,
                                                           std::chrono::nanoseconds budget) {
        return open_rack_stream(request, config, budget);
    };
    return render_rack_pcm_to_sink_with<RenderStream>(request, observer, std::move(sink), open);
}

base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_observed(const OfflineRackRequest& request,
                                                                          const RenderObserver* observer) {
    return render_rack_pcm_to_sink(request, observer, CollectRackPcm{});
}

base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_chunks_observed(const OfflineRackRequest& request,
                                                                                 const RenderObserver* observer,
                                                                                 RackChunkCallback callback) {
    return render_rack_pcm_to_sink(request, observer, ConsumeRackPcm{std::move(callback)});
}

}  // namespace quova_audio::vst3_render
