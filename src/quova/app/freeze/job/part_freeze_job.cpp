/*
 * Renders one part of a score to samples on a thread of its own and reports them as frozen, failed
 * or cancelled. `FreezeJob::start` hands the request to that thread, where `render_freeze` derives
 * the part's stem, plays it through the supplied instrument renderer and then applies the part's
 * effects. A successful render is paired with a stamp of the request it came from. The job's owner
 * polls for the outcome, while the status text and the cancellation bound are worked out from the
 * phase and the render window.
 */
#include "quova/app/freeze/job/part_freeze_job.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/debug_text.h"
#include "base/utf8.h"
#include "kavlo/vst3/id.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/playback/stem_routing.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/audio/fx_offline.h"
#include "quova/audio/vst3_render.h"

namespace quova_app_freeze_job {

namespace render = quova_audio::vst3_render;
using HostKind = quova_app_plugin_host_phase::PluginHostPhase::Kind;

namespace {

constexpr std::uint16_t kMaxStampChannels = 65535;

FreezeFailed failed(std::string text) {
    return FreezeFailed{std::move(text)};
}

// Cancellation stays a separate outcome from failure, because a failure is shown as a notice and a
// cancellation is not.
FreezeRenderError render_error(const render::Vst3RenderError& error) {
    if (std::holds_alternative<render::Cancelled>(error.reason)) {
        return FreezeCancelled{};
    }
    return failed(error.message());
}

/// No particular class for an empty text, else the class the text names.
base::Result<std::optional<kavlo::id::ClassId>, std::string> class_selection_from_uid(std::string_view uid) {
    if (uid.empty()) {
        return std::optional<kavlo::id::ClassId>{};
    }
    auto parsed = kavlo::id::ClassId::from_str(uid);
    if (!parsed) {
        return base::fail("invalid VST3 class ID " + base::quoted(uid));
    }
    return std::optional<kavlo::id::ClassId>{*parsed};
}

}  // namespace

// Built from the request alone, so it describes the document as it was when the freeze was asked
// for; comparing its ingredients with the current ones shows whether the render is outdated.
// `pcm_hash` and `peak_scale` get fixed values here and are not measured from the samples.
quova_app_freeze::FreezeStamp stamp_for(const FreezeRequest& request) {
    quova_app_freeze::FreezeStamp stamp;
    stamp.midi_engine_revision = std::string(quova_app_freeze::kMidiEngineRevision);
    stamp.uid = request.uid;
    stamp.path = base::utf8_lossy(request.path.native());
    stamp.source_revision = request.source_revision;
    stamp.state_hash = request.plugin_state.content_hash();
    stamp.effects_hash = quova_audio::fx::effect_chain_hash(request.effects);
    stamp.pcm_hash = 0;
    stamp.sample_rate = request.sample_rate;
    stamp.peak_scale = 1.0f;
    stamp.swing_percent = request.swing_percent;
    stamp.expression_percent = request.expression_percent;
    stamp.layers = request.layers;
    stamp.style = request.style;
    // Limited before narrowing: 70000 channels are stored as 65535, where a bare cast would wrap
    // to 4464.
    stamp.channels = static_cast<std::uint16_t>(std::min<std::size_t>(request.channels, kMaxStampChannels));
    return stamp;
}

InstrumentRender plugin_instrument_render() {
    return [](render::StemRenderRequest request, const render::RenderObserver* observer) {
        if (request.component) {
            return render::render_instrument_stem_pcm_observed_for_component(std::move(request), observer);
        }
        return render::render_instrument_stem_pcm_observed_for_class(request, observer);
    };
}

base::Result<std::vector<float>, FreezeRenderError> render_freeze(const FreezeRequest& request,
                                                                  const render::RenderObserver& observer,
                                                                  const InstrumentRender& instrument) {
    quova_app_playback::Humanization humanization;
    humanization.style = request.style;
    humanization.swing_percent = request.swing_percent;
    humanization.expression_percent = request.expression_percent;
    humanization.layers = request.layers;
    auto stem = quova_app_playback::part_stem_for_render(request.score_text, humanization, request.part);
    if (!stem) {
        return base::fail(failed(std::string(kNoStemText)));
    }
    const auto& [smf, stem_tempo] = *stem;
    const auto tempo = quova_app_playback::transport_tempo(stem_tempo);

    render::StemRenderRequest call;
    // Copied rather than moved, since the effects step reads the same stem again to find where it
    // ends.
    call.smf = smf;
    const auto state = request.plugin_state.bytes();
    call.state = std::vector<std::uint8_t>(state.begin(), state.end());
    call.isolated = true;
    call.sample_rate = request.sample_rate;
    call.channels = request.channels;
    call.tempo = tempo;
    call.fixed_block = true;
    call.block_frames = request.block_frames;
    call.budget = request.budget;

    std::vector<float> pcm;
    // A component takes precedence over a class ID when the request has both; with neither, the
    // request fails as a legacy assignment.
    if (request.component) {
        call.component = *request.component;
        auto rendered = instrument(std::move(call), &observer);
        if (!rendered) {
            return base::fail(render_error(rendered.error()));
        }
        // A component render with no audible sample is a failure, so its silence is not kept as
        // the part's frozen audio.
        if (!render::has_audible_sample(*rendered)) {
            return base::fail(failed(std::string(kSilentRenderText)));
        }
        pcm = std::move(*rendered);
    } else if (!request.uid.empty()) {
        // The text is not empty in this branch, so a successful result names a class.
        auto selection = class_selection_from_uid(request.uid);
        if (!selection) {
            return base::fail(failed(std::move(selection).error()));
        }
        call.bundle = request.path;
        call.class_id = *selection;
        auto rendered = instrument(std::move(call), &observer);
        if (!rendered) {
            return base::fail(render_error(rendered.error()));
        }
        pcm = std::move(*rendered);
    } else {
        return base::fail(failed(std::string(kLegacyAssignmentText)));
    }

    // Returning here comes before the stereo test, so a part without effects may have another
    // channel count.
    if (request.effects.empty()) {
        return pcm;
    }
    if (request.channels != 2) {
        return base::fail(failed(std::string(kEffectsNeedStereoText)));
    }
    auto events = render::smf_to_events(smf);
    if (!events) {
        return base::fail(render_error(events.error()));
    }
    // Reverbs and delays ring on after the last note: the render runs at least 30 s past it.
    const auto target =
        static_cast<std::uint64_t>(std::ceil((events->end_seconds + kEffectTailSeconds) * request.sample_rate));
    // Two samples make a frame, which the channel test above guarantees. If the events end at 10 s
    // at 48000 Hz, the target is 40 s or 1920000 frames; a render of 600000 frames then needs
    // 1320000 more. A render already past the target gets 0, as the unsigned subtraction would
    // otherwise wrap.
    const std::uint64_t rendered_frames = pcm.size() / 2;
    const std::uint64_t extra_tail = target > rendered_frames ? target - rendered_frames : 0;
    auto processed = quova_audio::fx_offline::process_effect_chain_pcm(
        request.effects, pcm, request.sample_rate, request.block_frames, tempo, extra_tail, observer.cancelled);
    if (!processed) {
        // The effects error is not examined for its cause; the cancel callback decides whether
        // this counts as cancelled or failed. It is tested first because calling an empty
        // `std::function` throws.
        if (observer.cancelled && observer.cancelled()) {
            return base::fail(FreezeRenderError{FreezeCancelled{}});
        }
        return base::fail(failed(processed.error().message()));
    }
    return std::move(processed->pcm);
}

FreezeJob FreezeJob::start(FreezeRequest request, InstrumentRender instrument) {
    FreezeJob job;
    // The part, generation and budget are read before the request is moved away below.
    job.part_ = request.part;
    job.document_generation_ = request.document_generation;
    const auto budget = request.budget;
    auto owned = std::make_shared<FreezeRequest>(std::move(request));
    job.run_ = RunningRender<FreezeOutcome>::start(
        "quova-freeze", "quova-freeze-finish", budget,
        [owned, instrument = std::move(instrument)](const render::RenderObserver& observer) -> FreezeOutcome {
            auto rendered = render_freeze(*owned, observer, instrument);
            if (rendered) {
                return FreezeFrozen{std::move(*rendered), stamp_for(*owned)};
            }
            // An error that is not a failure can only be a cancellation, which carries no text.
            if (auto* failure = std::get_if<FreezeFailed>(&rendered.error())) {
                return std::move(*failure);
            }
            return FreezeCancelled{};
        });
    return job;
}

// Empty while the render is running. Stop polling once an outcome has come: the thread sends just
// one, and after it ends the closed channel would be reported as the silent failure.
std::optional<FreezeOutcome> FreezeJob::try_finish() {
    return run_.poll<FreezeFailed>(kPartRendererSilentText);
}

// The bound depends on the phase at this moment. Calling again is harmless, since `run_` keeps the
// first record and a later call cannot extend the time shown.
void FreezeJob::cancel(Clock::time_point now) {
    const auto [phase, since] = run_.phase();
    run_.cancel(now, cancellation_bound(phase, since, now));
}

// Before rendering starts, the render may use whatever is left of the deadline. While rendering,
// the rest of the budget counts from the start of that phase and is capped at 30 s: with a budget
// of 20 min, 5 min in gives 30 s, 19 min 50 s in gives 10 s, and 21 min in gives 0. The deadline
// can shorten this further.
Clock::duration FreezeJob::cancellation_bound(RenderPhase phase, Clock::time_point since, Clock::time_point now) const {
    const auto& window = run_.window();
    const auto remaining = window.remaining_at(now);
    if (phase != RenderPhase::Rendering) {
        return remaining;
    }
    const auto phase_remaining =
        std::min<Clock::duration>(std::max(Clock::duration{0}, window.budget - (now - since)), kRenderingCancelCeiling);
    return std::min(remaining, phase_remaining);
}

std::string FreezeJob::status_text(Clock::time_point now) {
    const auto [phase, since] = run_.phase();
    // The bound computed here matters only if no cancellation was recorded; otherwise the recorded
    // one is shown.
    if (cancel_requested()) {
        return "Freeze: " + cancelling_line(cancel_status(), cancellation_bound(phase, since, now), now);
    }
    const auto& window = run_.window();
    Clock::duration limit = window.budget;
    // Elapsed time is shown from the start of the phase, so each limit has to be measured from
    // there too. Rendering keeps the plain budget.
    switch (phase) {
        case RenderPhase::LoadingComponent:
            limit = window.deadline();
            break;
        case RenderPhase::WarmingUp:
            // Time spent before warm-up is taken off: with a deadline of 100 s and warm-up
            // starting 15 s in, the limit is 85 s.
            limit = std::max(Clock::duration{0}, window.deadline() - (since - window.started_at));
            break;
        case RenderPhase::Rendering:
            break;
    }
    return "Freeze: " + phase_line(host_phase_of(phase), since, limit, now);
}

}  // namespace quova_app_freeze_job
