// The block loop of an offline rack render, over any stream that rack rendering can drive; included by
// rack_render.h.
#pragma once

#include <algorithm>
#include <limits>
#include <utility>

#include "base/checked.h"
#include "quova/audio/rack_render.h"
#include "quova/audio/stem_render.h"
#include "quova/audio/tempo.h"

namespace quova_audio::vst3_render {

namespace rack_render_detail {

// Frame sums clamp at the largest 64-bit value, so an extreme event frame or minimum length cannot
// wrap round to a short render.
inline constexpr auto sat_add = base::saturating_add<std::uint64_t>;

/// One past the last event's frame, 0 without events.
inline std::uint64_t events_end_frame(const rack_worker::PreparedRackEvents& events) {
    // Takes the maximum over the events, so their order does not matter; a last event at frame
    // 47999 gives 48000.
    std::uint64_t end = 0;
    for (const auto& note : events.events) {
        end = std::max(end, sat_add(note.frame, 1));
    }
    return end;
}

/// A route that downmixes every bus of the plug-in belongs to a rack of a single member; a render refuses it.
inline base::Result<void, Vst3RenderError> refuse_all_buses_downmix(const OfflineRackRequest& request) {
    const bool downmixes_all = std::ranges::any_of(request.routes, [](const rack_worker::RackOutputRoute& route) {
        return std::holds_alternative<rack_worker::AllBusesDownmix>(route.output);
    });
    if (downmixes_all) {
        return base::fail(Vst3RenderError::hosting(
            rack_worker::RackPrepareError{rack_worker::RackPrepareErrorKind::AllBusesNeedsSingleMember}.message()));
    }
    return {};
}

/// The rack's note events as the block loop takes them, in their order.
inline std::vector<FramedEvent> framed_rack_events(const rack_worker::PreparedRackEvents& events) {
    std::vector<FramedEvent> framed;
    framed.reserve(events.events.size());
    for (const auto& note : events.events) {
        framed.push_back({note.body, note.frame});
    }
    return framed;
}

/// What each route keeps through the block loop: the window that drops the plug-in's latency and keeps the
/// rendered length, the interleaving scratch and the chunk a block writes.
struct RouteBuffers {
    // The three vectors share the route index of the request. A window carries its place from one
    // block to the next, so a route's chunks must pass through it once each and in order.
    std::vector<LatencyChunkWindow> windows;
    std::vector<InterleaveBuffers> scratch;
    std::vector<std::vector<float>> chunks;
};

/// One set of buffers a route; a collecting render also reserves every route's whole output up front.
inline base::Result<RouteBuffers, Vst3RenderError> route_buffers(OfflineRackRender& result, std::size_t routes,
                                                                 std::size_t block_frames, std::size_t channels,
                                                                 bool collect) {
    // The windows are built from the latency and the rendered length, so the result must already
    // hold both when this is called.
    RouteBuffers buffers{
        std::vector<LatencyChunkWindow>(routes, LatencyChunkWindow(result.latency, result.rendered_frames, channels)),
        std::vector<InterleaveBuffers>(routes), std::vector<std::vector<float>>(routes)};
    for (std::size_t r = 0; r < routes; ++r) {
        buffers.chunks[r].reserve(block_frames * channels);
        if (collect) {
            // Reserving the full length here lets a failed reservation end the render before the
            // first block. It needs one entry in the result's outputs for each route.
            if (auto reserved = reserve_render_pcm(result.outputs[r].pcm, result.rendered_frames, channels);
                !reserved) {
                return base::fail(reserved.error());
            }
        }
    }
    return buffers;
}

/// Hands what each route keeps of the block just rendered to the sink, or appends it to the route's output.
inline base::Result<void, Vst3RenderError> deliver_block(const OfflineRackRequest& request, RackPcmSink& sink,
                                                         RouteBuffers& buffers, OfflineRackRender& result) {
    for (std::size_t r = 0; r < request.routes.size(); ++r) {
        // The window has to see every chunk, even one it keeps nothing of: with a latency of 512
        // and blocks of 256 frames, the first two blocks yield an empty span.
        std::span<const float> kept = buffers.windows[r].take(buffers.chunks[r]);
        if (auto* consume = std::get_if<ConsumeRackPcm>(&sink)) {
            if (kept.empty()) {
                continue;
            }
            if (auto taken = consume->callback(r, request.routes[r].destination, kept); !taken) {
                // A callback's error text ends the render; later routes of the same block are then
                // not delivered.
                return base::fail(Vst3RenderError::output(taken.error()));
            }
        } else {
            result.outputs[r].pcm.insert(result.outputs[r].pcm.end(), kept.begin(), kept.end());
        }
    }
    return {};
}

}  // namespace rack_render_detail

template <RackRenderStream Stream>
base::Result<OfflineRackRender, Vst3RenderError> render_rack_pcm_to_sink_with(const OfflineRackRequest& request,
                                                                              const RenderObserver* observer,
                                                                              RackPcmSink sink,
                                                                              const RackStreamOpener<Stream>& open) {
    using rack_render_detail::sat_add;
    // A rate or channel count of zero is raised to 1, so nothing below works with zero.
    const std::uint32_t rate = std::max<std::uint32_t>(request.sample_rate, 1);
    const std::size_t channels = std::max<std::size_t>(request.channels, 1);
    const bool collect = std::holds_alternative<CollectRackPcm>(sink);

    OfflineRackRender result;
    // A streaming render gets these entries too, with empty PCM, and drops them again at the end.
    for (const auto& route : request.routes) {
        result.outputs.push_back({{}, route.destination});
    }
    if (auto go = check_cancelled(observer); !go) {
        return base::fail(go.error());
    }
    // This rule needs only the request, so breaking it costs no plug-in load. The other route
    // rules wait until the opened stream reports its bus layout.
    TRY(rack_render_detail::refuse_all_buses_downmix(request));

    const StreamShape shape = render_stream_shape(request.fixed_block, request.block_frames, request.isolated);
    const tempo::BeatClock clock = request.tempo.clock();
    // Works from the absolute frame rather than by adding up blocks, so rounding does not build up
    // over a long render.
    const auto transport_at = [&](std::uint64_t frame) {
        return transport::transport_for_block(clock, request.tempo.meters, request.tempo.ticks_per_quarter, frame,
                                              rate);
    };
    // The stream is opened with the transport of frame 0; begin_block later receives this variable
    // beside the transport of the block at hand.
    transport::BlockTransport sent = transport_at(0);
    const auto config = stream_config(rate, shape.block_frames, shape.process_mode, request.state, sent);
    const auto budget = request.isolated ? effective_isolated_render_budget(request.budget) : request.budget;

    report_phase(observer, RenderPhase::LoadingComponent);
    auto stream = open(config, budget);
    if (!stream) {
        return base::fail(stream.error());
    }
    // Loading a plug-in can take long, so a cancel that arrived meanwhile is honoured before the
    // stream is used.
    if (auto go = check_cancelled(observer); !go) {
        return base::fail(go.error());
    }
    result.latency = stream->latency();
    result.tail = live_voice::BoundedRealtimeTail::from_report(stream->tail_frames().frames, rate);

    result.bus_channels = stream->bus_layout();
    // A null events pointer is read as a default, event-free rack; the object is static so that
    // the reference bound to it stays valid.
    static const rack_worker::PreparedRackEvents kNoEvents;
    const rack_worker::PreparedRackEvents& events = request.events != nullptr ? *request.events : kNoEvents;
    std::vector<std::uint64_t> members(events.member_parts.begin(), events.member_parts.end());
    if (auto valid = rack_worker::validate_rack_output_routes(members, result.bus_channels, request.routes); !valid) {
        return base::fail(Vst3RenderError::hosting(valid.error().message()));
    }

    report_phase(observer, RenderPhase::WarmingUp);
    if (auto warm = warm_up(*stream, request.sampler_probe, shape.block_frames, rate, observer); !warm) {
        return base::fail(warm.error());
    }

    // With events ending at 96000, no minimum and a tail of 24000, 120000 frames are kept. A
    // latency of 512 raises the frames to process to 120512, because the windows drop the first
    // 512. In blocks of 1024 the loop then runs 118 times, the last time for 704 frames.
    result.rendered_frames =
        sat_add(std::max(rack_render_detail::events_end_frame(events), request.min_frames), result.tail.applied_frames);
    const std::uint64_t to_process = sat_add(result.rendered_frames, result.latency);
    const std::uint32_t blocks_total = total_blocks(to_process, shape.block_frames);
    rack_render_detail::RouteBuffers buffers =
        TRY(rack_render_detail::route_buffers(result, request.routes.size(), shape.block_frames, channels, collect));
    const std::vector<FramedEvent> framed = rack_render_detail::framed_rack_events(events);

    std::vector<BlockEvent> block_events;
    // The cursor lives outside the loop so that the walk through the framed events continues from
    // one block to the next.
    std::size_t cursor = 0;
    std::uint32_t blocks_done = 0;
    const RenderBudget loop_budget(request.isolated, budget);
    std::uint64_t position = 0;
    while (position < to_process) {
        if (auto begun = begin_block(*stream, loop_budget, observer, transport_at(position), sent); !begun) {
            return base::fail(begun.error());
        }
        collect_block_events(framed, cursor, position, shape.block_frames, block_events);
        report_phase(observer, RenderPhase::Rendering);
        const std::uint64_t n = std::min<std::uint64_t>(shape.block_frames, to_process - position);
        // Both the configured block size and the frames still wanted are passed; they differ only
        // when the last block is short.
        if (auto processed = stream->process_routed_block(shape.block_frames, static_cast<std::size_t>(n), block_events,
                                                          request.routes, channels, buffers.chunks, buffers.scratch);
            !processed) {
            return base::fail(processed.error());
        }
        TRY(rack_render_detail::deliver_block(request, sink, buffers, result));
        position = sat_add(position, n);
        // Holds at the largest 32-bit count, since wrapping to zero would make the reported
        // progress jump back.
        blocks_done = blocks_done == std::numeric_limits<std::uint32_t>::max() ? blocks_done : blocks_done + 1;
        report_progress(observer, blocks_done, blocks_total);
    }
    // A cancel requested during the last block still counts here, before the stream is finished.
    if (auto go = check_cancelled(observer); !go) {
        return base::fail(go.error());
    }
    // Uses up the stream. A failure here fails the render even though the sink has already taken
    // its PCM.
    if (auto finished = std::move(*stream).finish_checked(); !finished) {
        return base::fail(finished.error());
    }
    if (!collect) {
        result.outputs.clear();
    }
    return result;
}

}  // namespace quova_audio::vst3_render
