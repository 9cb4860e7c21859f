/*
 * Renders a MIDI file through an instrument plug-in to interleaved float samples. All the public
 * render functions fill in a StemRenderRequest and end in render_instrument_stem_pcm_to_sink,
 * which parses the events, opens and warms up a stream, then processes it block by block. Each
 * block is mixed down to the requested channels, passed through a window that accounts for the
 * plug-in's latency, and delivered to a sink that either collects the samples or hands them to a
 * callback. Any failure or cancellation ends the render with an error.
 */
#include "quova/audio/stem_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/checked.h"
#include "base/overloaded.h"
#include "quova/audio/downmix.h"
#include "quova/audio/render_stream.h"
#include "quova/audio/tempo.h"

namespace quova_audio::vst3_render {

namespace {

// Adds frame counts so that a sum too large for 64 bits stays at the maximum and does not wrap to
// a short render.
constexpr auto sat_add = base::saturating_add<std::uint64_t>;

// A component takes precedence over bundle and class, and is refused unless the request is
// isolated. The budget matters only for the isolated streams, which get a deadline derived from
// it.
base::Result<RenderStream, Vst3RenderError> open_stem_stream(const StemRenderRequest& request,
                                                             const kavlo::stream::StreamConfig& config,
                                                             std::chrono::nanoseconds budget) {
    if (request.component) {
        if (!request.isolated) {
            return base::fail(Vst3RenderError::hosting("exact external instruments must use crash-isolated rendering"));
        }
        return RenderStream::open_isolated_component(*request.component, config, isolated_stream_deadline(budget));
    }
    if (request.isolated) {
        return RenderStream::open_isolated(request.bundle, request.class_id, config, isolated_stream_deadline(budget));
    }
    return RenderStream::open_in_process(request.bundle, request.class_id, config);
}

/// One flag per output bus: whether it feeds the default stereo downmix.
std::vector<std::uint8_t> default_selection(const std::vector<kavlo::routing::AudioBusInfo>& buses) {
    std::vector<downmix::BusFlags> flags;
    flags.reserve(buses.size());
    for (const auto& bus : buses) {
        flags.push_back({bus.is_main, bus.is_default_active});
    }
    std::vector<std::uint8_t> selection(buses.size(), 0);
    for (std::size_t index : downmix::default_downmix_buses(flags)) {
        // Keeps an index that matches no bus from writing past the flags.
        if (index < selection.size()) {
            selection[index] = 1;
        }
    }
    return selection;
}

// Collected samples are appended to the caller's vector. A callback is not called for an empty
// span, and its failure becomes an output error, which stops the render.
base::Result<void, Vst3RenderError> deliver(PcmSink& sink, std::span<const float> kept) {
    return std::visit(base::overloaded{
                          [&](CollectPcm& collect) -> base::Result<void, Vst3RenderError> {
                              collect.pcm->insert(collect.pcm->end(), kept.begin(), kept.end());
                              return {};
                          },
                          [&](ConsumePcm& consume) -> base::Result<void, Vst3RenderError> {
                              if (kept.empty()) {
                                  return {};
                              }
                              if (auto taken = consume.callback(kept); !taken) {
                                  return base::fail(Vst3RenderError::output(taken.error()));
                              }
                              return {};
                          },
                      },
                      sink);
}

// Fills the fields that the class and component entry points share. Budget, component and block
// settings keep the request's defaults, so callers set what they need afterwards.
StemRenderRequest class_request(std::span<const std::uint8_t> smf, const std::filesystem::path& bundle,
                                const std::optional<kavlo::id::ClassId>& class_id,
                                std::optional<std::vector<std::uint8_t>> state, bool sampler_probe, bool isolated,
                                std::uint32_t sample_rate, std::size_t channels,
                                const std::optional<transport::TempoContext>& tempo) {
    StemRenderRequest request;
    request.smf = smf;
    request.bundle = bundle;
    request.class_id = class_id;
    request.state = std::move(state);
    request.sampler_probe = sampler_probe;
    request.isolated = isolated;
    request.sample_rate = sample_rate;
    request.channels = channels;
    request.tempo = tempo;
    return request;
}

// The sink points at the local vector, which outlives the call. On failure the samples gathered so
// far are discarded and only the error is returned.
base::Result<std::vector<float>, Vst3RenderError> collected(const StemRenderRequest& request,
                                                            const RenderObserver* observer) {
    std::vector<float> pcm;
    auto frames = render_instrument_stem_pcm_to_sink(request, observer, CollectPcm{&pcm});
    if (!frames) {
        return base::fail(frames.error());
    }
    return pcm;
}

}  // namespace

base::Result<void, Vst3RenderError> reserve_render_pcm(std::vector<float>& pcm, std::uint64_t frames,
                                                       std::size_t channels) {
    // The largest frame count whose product with the channels still fits in size_t. Checking it
    // first keeps the multiplication below from wrapping to a small reservation that would
    // succeed.
    const std::uint64_t limit = std::numeric_limits<std::size_t>::max() / std::max<std::size_t>(channels, 1);
    const auto refused = [&] {
        return Vst3RenderError::output(
            fmt::format("the render needs {} frames of {} channels, more than memory can hold", frames, channels));
    };
    if (frames > limit) {
        return base::fail(refused());
    }
    // A count that passes the limit can still exceed what a vector may hold (length_error) or what
    // can be allocated (bad_alloc). Both become the same render error, so no exception leaves the
    // function for them.
    try {
        pcm.reserve(static_cast<std::size_t>(frames) * channels);
    } catch (const std::bad_alloc&) {
        return base::fail(refused());
    } catch (const std::length_error&) {
        return base::fail(refused());
    }
    return {};
}

base::Result<std::uint64_t, Vst3RenderError> render_instrument_stem_pcm_to_sink(const StemRenderRequest& request,
                                                                                const RenderObserver* observer,
                                                                                PcmSink sink) {
    // A rate or channel count of 0 is treated as 1, which also keeps the division at the end
    // valid.
    const std::uint32_t rate = std::max<std::uint32_t>(request.sample_rate, 1);
    const std::size_t channels = std::max<std::size_t>(request.channels, 1);
    if (auto go = check_cancelled(observer); !go) {
        return base::fail(go.error());
    }
    const transport::TempoContext tempo = request.tempo.value_or(transport::TempoContext::constant(120.0));
    const tempo::BeatClock clock = tempo.clock();
    auto parsed = smf_to_events(request.smf);
    if (!parsed) {
        return base::fail(parsed.error());
    }
    // Without events the result is zero frames, and no plug-in is loaded. The sink is left
    // untouched.
    if (parsed->events.empty()) {
        return std::uint64_t{0};
    }

    const StreamShape shape = render_stream_shape(request.fixed_block, request.block_frames, request.isolated);
    const auto transport_at = [&](std::uint64_t frame) {
        return transport::transport_for_block(clock, tempo.meters, tempo.ticks_per_quarter, frame, rate);
    };
    // The transport at frame 0 goes into the stream's configuration and is also kept in sent,
    // which begin_block receives beside each block's own transport.
    transport::BlockTransport sent = transport_at(0);
    // A view into the request, not a copy. A missing state and an empty one look the same from
    // here on.
    const std::span<const std::uint8_t> state =
        request.state ? std::span<const std::uint8_t>(*request.state) : std::span<const std::uint8_t>();
    const auto config = stream_config(rate, shape.block_frames, shape.process_mode, state, sent);
    const auto budget = request.isolated ? effective_isolated_render_budget(request.budget) : request.budget;

    report_phase(observer, RenderPhase::LoadingComponent);
    auto stream = open_stem_stream(request, config, budget);
    if (!stream) {
        return base::fail(stream.error());
    }
    // Loading can take long, so cancellation is tested again before the warm-up starts.
    if (auto go = check_cancelled(observer); !go) {
        return base::fail(go.error());
    }
    const std::uint32_t latency = stream->latency();
    const std::vector<std::uint8_t> selection = default_selection(stream->output_buses());

    report_phase(observer, RenderPhase::WarmingUp);
    if (auto warm = warm_up(*stream, request.sampler_probe, shape.block_frames, rate, observer); !warm) {
        return base::fail(warm.error());
    }

    const std::vector<FramedEvent> framed = framed_events(parsed->events, rate);
    // The length is the end of the music plus a tail for notes to ring out. For music ending at
    // 2.5 seconds at 48000 Hz that is 120000 frames plus the tail. The tail is widened to 64 bits
    // before it is multiplied by the rate.
    const std::uint64_t output_frames =
        sat_add(tempo::frames_from_float(parsed->end_seconds * rate), std::uint64_t{kStemTailSeconds} * rate);
    // The plug-in's output lags by its latency, so that many more frames are processed to still
    // obtain output_frames of sound.
    const std::uint64_t to_process = sat_add(output_frames, latency);
    const std::uint32_t blocks_total = total_blocks(to_process, shape.block_frames);

    if (auto go = check_cancelled(observer); !go) {
        return base::fail(go.error());
    }
    // Only a collecting sink needs the whole render in memory. Reserving now makes an impossible
    // length fail before any block is rendered.
    if (auto* collect = std::get_if<CollectPcm>(&sink)) {
        if (auto reserved = reserve_render_pcm(*collect->pcm, output_frames, channels); !reserved) {
            return base::fail(reserved.error());
        }
    }
    // These buffers live outside the loop so that their storage can be reused from block to block.
    InterleaveBuffers scratch;
    LatencyChunkWindow window(latency, output_frames, channels);
    std::vector<float> chunk;
    std::vector<BlockEvent> block_events;
    // Carries the place in the framed events from one block to the next.
    std::size_t cursor = 0;
    std::uint32_t blocks_done = 0;

    const RenderBudget loop_budget(request.isolated, budget);
    std::uint64_t position = 0;
    while (position < to_process) {
        // Runs ahead of every block, with the budget, the observer and the transport for this
        // position, so a render can be stopped between blocks.
        if (auto begun = begin_block(*stream, loop_budget, observer, transport_at(position), sent); !begun) {
            return base::fail(begun.error());
        }
        collect_block_events(framed, cursor, position, shape.block_frames, block_events);
        report_phase(observer, RenderPhase::Rendering);
        auto audio = stream->process_block(shape.block_frames, block_events);
        if (!audio) {
            return base::fail(audio.error());
        }
        // The stream is always given a full block, but only the frames still needed are used. With
        // 1200 frames to process in blocks of 512, n is 512, 512 and then 176.
        const std::uint64_t n = std::min<std::uint64_t>(shape.block_frames, to_process - position);
        chunk.clear();
        interleave_block_audio(*audio, selection, static_cast<std::size_t>(n), channels, chunk, scratch);
        if (auto delivered = deliver(sink, window.take(chunk)); !delivered) {
            return base::fail(delivered.error());
        }
        // The counter stops at its maximum, so reported progress never drops back to zero.
        blocks_done = blocks_done == std::numeric_limits<std::uint32_t>::max() ? blocks_done : blocks_done + 1;
        report_progress(observer, blocks_done, blocks_total);
        position += n;
    }
    // Reached only when every block was delivered; the error returns above leave the stream to its
    // destructor. The stream must not be used after this.
    std::move(*stream).finish();
    // The window counts samples, so dividing by the channels gives frames.
    return window.kept() / channels;
}

// NaN and infinite samples do not count as audible, nor does one exactly at the threshold. An
// empty span gives false.
bool has_audible_sample(std::span<const float> pcm) {
    return std::any_of(pcm.begin(), pcm.end(),
                       [](float sample) { return std::isfinite(sample) && std::fabs(sample) > kAudibleSample; });
}

base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_for_class(
    std::span<const std::uint8_t> smf, const std::filesystem::path& bundle,
    const std::optional<kavlo::id::ClassId>& class_id, std::optional<std::vector<std::uint8_t>> state,
    bool sampler_probe, bool isolated, std::uint32_t sample_rate, std::size_t channels,
    const std::optional<transport::TempoContext>& tempo) {
    StemRenderRequest request =
        class_request(smf, bundle, class_id, std::move(state), sampler_probe, isolated, sample_rate, channels, tempo);
    request.budget = kDefaultStemBudget;
    return collected(request, nullptr);
}

base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_for_component(
    std::span<const std::uint8_t> smf, const instrument_component::InstrumentComponent& component,
    std::optional<std::vector<std::uint8_t>> state, std::uint32_t sample_rate, std::size_t channels,
    const std::optional<transport::TempoContext>& tempo) {
    // Isolation is fixed to true because open_stem_stream refuses a component without it. The
    // bundle path and class stay empty, as the component is used in their place.
    StemRenderRequest request =
        class_request(smf, {}, std::nullopt, std::move(state), false, true, sample_rate, channels, tempo);
    request.component = component;
    request.budget = kDefaultStemBudget;
    return collected(request, nullptr);
}

base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_observed_for_class(
    const StemRenderRequest& request, const RenderObserver* observer) {
    // Works on a copy so that the caller's request keeps its component; left in place, it would
    // take precedence over the class.
    StemRenderRequest by_class = request;
    by_class.component.reset();
    return collected(by_class, observer);
}

base::Result<std::vector<float>, Vst3RenderError> render_instrument_stem_pcm_observed_for_component(
    StemRenderRequest request, const RenderObserver* observer) {
    // The request is taken by value, so forcing isolation does not change the caller's own. Its
    // budget is used as given.
    request.isolated = true;
    return collected(request, observer);
}

// Hands the samples over while the render runs and returns the number of frames. An error can come
// after some chunks were delivered, so the receiver must treat its output as complete only on
// success.
base::Result<std::uint64_t, Vst3RenderError> render_instrument_stem_pcm_chunks_observed_for_class(
    std::span<const std::uint8_t> smf, const std::filesystem::path& bundle,
    const std::optional<kavlo::id::ClassId>& class_id, std::optional<std::vector<std::uint8_t>> state,
    bool sampler_probe, bool isolated, std::uint32_t sample_rate, std::size_t channels,
    const std::optional<transport::TempoContext>& tempo, const RenderObserver* observer, PcmChunkCallback callback) {
    StemRenderRequest request =
        class_request(smf, bundle, class_id, std::move(state), sampler_probe, isolated, sample_rate, channels, tempo);
    request.budget = kIsolatedExportRenderDeadline;
    return render_instrument_stem_pcm_to_sink(request, observer, ConsumePcm{std::move(callback)});
}

}  // namespace quova_audio::vst3_render
