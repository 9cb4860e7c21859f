/*
 * Renders a whole rack offline on a worker thread and packs the result with a stamp describing
 * what was rendered. RackFreezeJob::start hands the request to the thread, where
 * render_rack_freeze turns the score into events, runs the plug-in and builds the frozen set, and
 * rack_stamp_for then records the request beside it. The owner of the job polls try_finish and may
 * call cancel or status_text meanwhile. These go through the RunningRender member, which carries
 * phase, progress and outcome between the two sides.
 */
#include "quova/app/freeze/job/rack_freeze_job.h"

#include <utility>

#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/rack_render_midi.h"
#include "quova/app/racks/frozen_artifacts.h"
#include "quova/app/racks/rack_outputs.h"

namespace quova_app_freeze_job {

namespace render = quova_audio::vst3_render;
namespace frozen = quova_audio::frozen_rack;
namespace rw = quova_audio::rack_worker;
using HostKind = quova_app_plugin_host_phase::PluginHostPhase::Kind;

namespace {

RackFreezeFailed failed(std::string text) {
    return RackFreezeFailed{std::move(text)};
}

// Keeps a cancelled render apart from a failed one, so that a stop asked for by the user does not
// end up as an error message.
RackFreezeRenderError render_error(const render::Vst3RenderError& error) {
    if (std::holds_alternative<render::Cancelled>(error.reason)) {
        return RackFreezeCancelled{};
    }
    return failed(error.message());
}

/// The destination of a rendered output as the frozen set keeps it.
decltype(frozen::FrozenRackOutput::destination) frozen_destination(const rw::RackOutputDestination& destination) {
    if (const auto* part = std::get_if<rw::MemberPartDestination>(&destination)) {
        return frozen::FrozenPartDestination{static_cast<std::size_t>(part->part)};
    }
    // Only two kinds of destination are handled: std::get throws if the variant holds anything but
    // a return here, so a new kind needs its own branch above.
    const auto& to_return = std::get<rw::RackReturnDestination>(destination);
    return frozen::FrozenReturnDestination{to_return.return_id, to_return.gain, to_return.pan, to_return.mute,
                                           to_return.solo};
}

}  // namespace

RackRender plugin_rack_render() {
    return [](const render::OfflineRackRequest& request, const render::RenderObserver* observer) {
        return render::render_rack_pcm_observed(request, observer);
    };
}

base::Result<kavlo::id::ClassId, std::string> rack_freeze_class(const quova_app_racks::RackClassRef& uid) {
    // Tested before resolving, so that a rack with no class at all gets the text that asks for one
    // rather than a resolver's message.
    if (std::holds_alternative<quova_app_racks::RackClassRef::Unspecified>(uid.value)) {
        return base::fail(std::string(kRackNeedsComponentClassText));
    }
    auto resolved = uid.resolve_explicit();
    if (!resolved) {
        return base::fail(resolved.error().message());
    }
    return *resolved;
}

base::Result<RackFreezeRender, RackFreezeRenderError> render_rack_freeze(const RackFreezeRequest& request,
                                                                         const render::RenderObserver& observer,
                                                                         const RackRender& render) {
    quova_app_playback::Humanization humanization;
    humanization.style = request.style;
    humanization.swing_percent = request.swing_percent;
    humanization.expression_percent = request.expression_percent;
    humanization.layers = request.layers;
    // A view into the request's own string, so the request must outlive the event preparation. A
    // null score_text is treated as an empty score.
    const std::string_view score = request.score_text ? std::string_view(*request.score_text) : std::string_view{};
    auto prepared =
        quova_app_playback::rack_events_for_render(score, humanization, request.rack, request.output.sample_rate);
    if (!prepared) {
        return base::fail(failed(std::move(prepared).error()));
    }
    // Events and class are both settled before the plug-in render is called, so a score or class
    // that cannot be used fails without spending any of the budget.
    auto class_id = rack_freeze_class(request.rack.uid);
    if (!class_id) {
        return base::fail(failed(std::move(class_id).error()));
    }

    render::OfflineRackRequest call;
    call.fixed_block = true;
    call.block_frames = request.block_frames;
    call.budget = request.budget;
    call.bundle = request.rack.path;
    call.class_id = *class_id;
    const auto state = request.rack.state.bytes();
    call.state.assign(state.begin(), state.end());
    // The call only points at the events inside prepared, which therefore has to stay alive and
    // unmoved until the render returns.
    call.events = &prepared->events;
    // Frozen audio stands in for the live rack, whose last notes ring on after the score's last event.
    call.min_frames = render::ring_out_min_frames(prepared->events, request.output.sample_rate);
    call.routes = quova_app_racks::rack_output_routes(request.rack);
    call.tempo = quova_app_playback::transport_tempo(prepared->tempo);
    call.channels = request.output.channels;
    call.sample_rate = request.output.sample_rate;
    call.isolated = true;
    auto rendered = render(call, &observer);
    if (!rendered) {
        return base::fail(render_error(rendered.error()));
    }

    RackFreezeRender out;
    std::vector<frozen::FrozenRackOutput> outputs;
    outputs.reserve(rendered->outputs.size());
    for (auto& output : rendered->outputs) {
        // Each destination is recorded twice in the same order: as rendered for the stamp, and
        // converted for the frozen set. The samples are moved out of the render, not copied, so
        // output.pcm must not be read after this loop.
        out.destinations.push_back(output.destination);
        outputs.push_back(
            {frozen_destination(output.destination), quova_audio::shared_pcm::SharedPcm::from(std::move(output.pcm))});
    }
    auto artifacts = quova_app_racks::frozen_rack_artifacts(request.rack, request.output.sample_rate,
                                                            request.output.channels, std::move(outputs));
    if (!artifacts) {
        return base::fail(failed(artifacts.error().message()));
    }
    out.artifacts = std::move(*artifacts);
    out.member_midi_signatures.assign(prepared->signatures.begin(), prepared->signatures.end());
    return out;
}

// Moves the signatures and destinations out of the render, so it can be called once per render.
// The artifacts are left in place for the caller to take.
quova_app_freeze::RackFreezeStamp rack_stamp_for(const RackFreezeRequest& request, RackFreezeRender& render) {
    quova_app_freeze::RackFreezeStamp stamp;
    stamp.rack = request.rack;
    stamp.output = request.output;
    stamp.member_midi_signatures = std::move(render.member_midi_signatures);
    stamp.destinations = std::move(render.destinations);
    stamp.freeze_token = request.freeze_token;
    stamp.document_generation = request.document_generation;
    stamp.source_revision = request.source_revision;
    stamp.output_generation = request.output_generation;
    stamp.block_frames = request.block_frames;
    stamp.swing_percent = request.swing_percent;
    stamp.expression_percent = request.expression_percent;
    stamp.layers = request.layers;
    stamp.style = request.style;
    return stamp;
}

RackFreezeJob RackFreezeJob::start(RackFreezeRequest request, RackRender render) {
    RackFreezeJob job;
    // All that the job answers by itself, such as parts, rack and token, is copied here, before
    // the request is moved away to the render thread.
    for (const auto& member : request.rack.members) {
        job.parts_.push_back(static_cast<std::size_t>(member.part_index));
    }
    job.rack_ = request.rack.id;
    job.freeze_token_ = request.freeze_token;
    job.part_ = request.part;
    job.document_generation_ = request.document_generation;
    const auto budget = request.budget;
    // Shared ownership ties the request to the closure, so it lives as long as the render needs it
    // even if the job object is dropped early.
    auto owned = std::make_shared<RackFreezeRequest>(std::move(request));
    job.run_ = RunningRender<RackFreezeOutcome>::start(
        "quova-rack-freeze", "quova-rack-freeze-finish", budget,
        [owned, rack_render = std::move(render)](const render::RenderObserver& observer) -> RackFreezeOutcome {
            auto rendered = render_rack_freeze(*owned, observer, rack_render);
            if (rendered) {
                auto stamp = std::make_unique<quova_app_freeze::RackFreezeStamp>(rack_stamp_for(*owned, *rendered));
                return RackFreezeFrozen{std::move(rendered->artifacts), std::move(stamp)};
            }
            // The error holds either a failure, whose message is passed on, or a cancellation,
            // which has nothing to carry.
            if (auto* failure = std::get_if<RackFreezeFailed>(&rendered.error())) {
                return std::move(*failure);
            }
            return RackFreezeCancelled{};
        });
    return job;
}

std::optional<RackFreezeOutcome> RackFreezeJob::try_finish() {
    return run_.poll<RackFreezeFailed>(kRackRendererSilentText);
}

void RackFreezeJob::cancel(Clock::time_point now) {
    // The bound stored with the cancellation is worked out from the phase the render is in at this
    // moment.
    run_.cancel(now, phase_remaining_bound(run_.phase().first, now));
}

Clock::duration RackFreezeJob::phase_remaining_bound(RenderPhase phase, Clock::time_point at) const {
    const auto remaining = run_.window().remaining_at(at);
    // With 90 s left of the deadline, a rendering job gives the 30 s ceiling, and with 12 s left
    // it gives 12 s. Other phases give the full remainder.
    return phase == RenderPhase::Rendering ? std::min<Clock::duration>(remaining, kRenderingCancelCeiling) : remaining;
}

std::string RackFreezeJob::status_text(Clock::time_point now) {
    const auto [phase, since] = run_.phase();
    // Once a stop was asked for, the line tells of the cancellation instead of the phase, with the
    // bound taken afresh at now.
    if (cancel_requested()) {
        return "Rack freeze: " + cancelling_line(cancel_status(), phase_remaining_bound(phase, now), now);
    }
    // Loading is shown against the whole deadline. Later phases are measured from their own start
    // and not from now, so the limit shown stays fixed while the elapsed time grows.
    const Clock::duration limit =
        phase == RenderPhase::LoadingComponent ? run_.window().deadline() : phase_remaining_bound(phase, since);
    return "Rack freeze: " + phase_line(host_phase_of(phase), since, limit, now);
}

}  // namespace quova_app_freeze_job
