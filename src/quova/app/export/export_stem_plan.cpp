/*
 * Renders the audio of an export plan, one part or one shared rack at a time. A part's samples go
 * to a raw float file whose descriptor the caller supplies: the file is emptied, the plug-in or
 * the SoundFont fills it, and the outcome decides between returning the frames, failing, and
 * starting again with the SoundFont. A shared rack has no such second try and writes no file
 * itself; its chunks go straight to the caller's sink. Both paths share the observer that carries
 * cancellation and progress.
 */
#include "quova/app/export/export_stem_plan.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>
#include <variant>

#include "base/debug_text.h"
#include "quova/app/export/raw_bounce.h"
#include "quova/audio/render.h"
#include "quova/audio/stem_render.h"

namespace quova_app_export {

namespace render = quova_audio::vst3_render;

namespace {

constexpr std::string_view kLegacyAssignmentText =
    "legacy VST3 assignment has no exact component class ID; reselect the instrument";

// Reads errno, so it must be called straight after the failed system call, before anything else
// can overwrite it.
std::string error_text() {
    return std::error_code(errno, std::system_category()).message();
}

/// Polls the cancel flag and forwards each phase to the progress callback.
render::RenderObserver observer_of(const CancelFlag* cancel, const RenderProgress* progress) {
    // The callbacks hold the two raw pointers, so the flag and the progress function must outlive
    // the observer. A null flag reads as not cancelled, and a null or empty progress function
    // leaves `phase` unset.
    render::RenderObserver observer;
    // Relaxed order is enough because the flag only asks the work to stop and no other data is
    // read on the strength of it.
    observer.cancelled = [cancel] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };
    if (progress != nullptr && *progress) {
        observer.phase = [progress](render::RenderPhase phase) { (*progress)(phase); };
    }
    return observer;
}

base::Result<std::uint64_t, std::string> render_with_soundfont(std::span<const std::uint8_t> midi, int file,
                                                               const ExportStemPlan& plan, const CancelFlag* cancel) {
    auto prepared = TRY(quova_audio::render::prepare_sequencer(midi, plan.sample_rate, plan.reverb));
    // Both buffers live outside the callback so that their capacity is reused from chunk to chunk.
    std::vector<std::uint8_t> scratch;
    std::vector<float> level;
    // The stem plays on while its last notes ring, so that the file does not end in an audible cut; it is mixed
    // under the master gain, as a live SoundFont voice is, and so is brought up as that voice is.
    const std::uint64_t frames = TRY(quova_audio::render::render_prepared_pcm_ringing_out(
        prepared, plan.sample_rate, static_cast<std::uint16_t>(plan.channels), cancel,
        [&](std::span<const float> samples) {
            // The chunk arrives as const samples, so the gain is applied to a copy.
            level.assign(samples.begin(), samples.end());
            for (float& sample : level) {
                sample *= quova_audio::render::kLevelUnderMasterGain;
            }
            return write_raw_f32_samples(file, scratch, level);
        }));
    // A cancel set by now turns the result into an error, even if the render itself returned a
    // frame count.
    TRY(check_cancelled(cancel));
    return frames;
}

/// The class a bundle is opened with: none for an empty text (the bundle's only instrument), else the parsed id.
base::Result<std::optional<kavlo::id::ClassId>, render::Vst3RenderError> class_selection(std::string_view text) {
    // An empty text is a valid choice and differs from a malformed one, which is an error; the
    // caller must first rule out an empty id where an exact class is required.
    if (text.empty()) {
        return std::optional<kavlo::id::ClassId>{};
    }
    auto parsed = kavlo::id::ClassId::from_str(text);
    if (!parsed) {
        return base::fail(render::Vst3RenderError::hosting("invalid VST3 class ID " + base::quoted(text)));
    }
    return std::optional<kavlo::id::ClassId>{*parsed};
}

// Keeps success and audibility apart, since a render can finish with a full frame count and still
// hold nothing but silence.
struct PluginRender {
    base::Result<std::uint64_t, render::Vst3RenderError> outcome;
    bool audible = false;
};

PluginRender render_with_plugin(const ExportStemPlan& plan, const quova_app_playback::PartRenderTarget& target,
                                std::span<const std::uint8_t> midi, int file, const render::RenderObserver* observer) {
    PluginRender out{std::uint64_t{0}, false};
    std::vector<std::uint8_t> scratch;
    // Captures locals by reference, so it is usable only during this call. Once one chunk has been
    // audible, the short circuit skips scanning the later ones.
    auto sink = [&](std::span<const float> chunk) -> base::Result<void, std::string> {
        out.audible = out.audible || render::has_audible_sample(chunk);
        return write_raw_f32_samples(file, scratch, chunk);
    };
    // Needs `plan.routing` to be set, which holds because the caller obtained `target` from it.
    const auto tempo = quova_app_playback::transport_tempo(plan.routing->tempo);
    std::vector<std::uint8_t> state(target.state.begin(), target.state.end());
    // A target with an exact component is rendered by request, isolated and under a deadline; any
    // other is opened by its plug-in path and class text.
    if (target.component) {
        render::StemRenderRequest request;
        request.smf = midi;
        request.component = *target.component;
        request.state = std::move(state);
        request.isolated = true;
        request.sample_rate = plan.sample_rate;
        request.channels = plan.channels;
        request.tempo = tempo;
        request.budget = quova_audio::vst3_render::kIsolatedExportRenderDeadline;
        out.outcome = render::render_instrument_stem_pcm_to_sink(request, observer, render::ConsumePcm{sink});
        return out;
    }
    auto selection = class_selection(target.class_id);
    // A malformed class id ends here, before the plug-in render is started.
    if (!selection) {
        out.outcome = base::fail(std::move(selection).error());
        return out;
    }
    out.outcome = render::render_instrument_stem_pcm_chunks_observed_for_class(
        midi, target.plugin_path, *selection, std::move(state), target.default_instrument, target.assigned,
        plan.sample_rate, plan.channels, tempo, observer, sink);
    return out;
}

}  // namespace

base::Result<void, std::string> reset_raw_stem_file(int file) {
    // Truncating does not move the file offset, so both calls are needed. After 4096 bytes of
    // output, truncating alone would make the next write start at byte 4096 and leave 1024 zero
    // samples in front of it.
    if (::ftruncate(file, 0) != 0 || ::lseek(file, 0, SEEK_SET) != 0) {
        return base::fail(error_text());
    }
    return {};
}

base::Result<std::uint64_t, std::string> ExportStemPlan::render_stem_to_raw_file_inner(
    std::size_t part, int file, const CancelFlag* cancel, const RenderProgress* progress) const {
    if (part >= stem_midis.size()) {
        return base::fail("missing export stem " + std::to_string(part));
    }
    TRY(reset_raw_stem_file(file));
    const auto& midi = stem_midis[part];
    // No routing, or no target for this part, means the part plays through the SoundFont. The same
    // index selects the MIDI and the target, so both must be in part order.
    const quova_app_playback::PartRenderTarget* target = routing ? routing->target(part) : nullptr;
    if (target == nullptr) {
        return render_with_soundfont(midi, file, *this, cancel);
    }

    // class_selection would read the empty id as the bundle's only instrument. That is acceptable
    // for an unassigned default, but an assigned instrument is refused rather than guessed.
    if (!target->component && target->assigned && target->class_id.empty()) {
        return base::fail(std::string(kLegacyAssignmentText));
    }
    // Only a musician's own choice shows its phases, and only an export that can be cancelled polls.
    std::optional<render::RenderObserver> observer;
    if (target->assigned && cancel != nullptr) {
        observer = observer_of(cancel, progress);
    }
    PluginRender rendered = render_with_plugin(*this, *target, midi, file, observer ? &*observer : nullptr);
    // Clears the phase on success and failure alike, before any return below can leave it showing.
    // Without an observer no phase was sent, so there is nothing to clear.
    if (observer && progress != nullptr && *progress) {
        (*progress)(std::nullopt);
    }

    // The component, not `assigned`, decides how strict the outcome is: with one, silence or
    // failure is an error; without one, even an assigned target goes on to the SoundFont.
    const bool component = static_cast<bool>(target->component);
    if (rendered.outcome) {
        if (rendered.audible) {
            return *rendered.outcome;
        }
        if (component) {
            return base::fail("assigned instrument on part " + std::to_string(part) +
                              " rendered silence; its sound library or preset may be unavailable");
        }
        std::cerr << "quova: the plug-in render of part " << part
                  << " produced silence; the SoundFont synthesiser is used instead\n";
    } else {
        const auto& reason = rendered.outcome.error().reason;
        // Tested before the component case so that a cancel is neither reported as a failed
        // instrument nor answered with a SoundFont render.
        if (std::holds_alternative<render::Cancelled>(reason)) {
            return base::fail(std::string(kExportCancelled));
        }
        // This failure keeps its own text and ends the stem for every kind of target, with no
        // SoundFont attempt.
        if (const auto* output = std::get_if<render::RenderOutput>(&reason)) {
            return base::fail(output->text);
        }
        if (component) {
            return base::fail("assigned instrument on part " + std::to_string(part) +
                              " could not render: " + rendered.outcome.error().message());
        }
        std::cerr << "quova: the plug-in render of part " << part << " failed (" << rendered.outcome.error().message()
                  << "); the SoundFont synthesiser is used instead\n";
    }
    // The plug-in may have written silence or part of a stem already; without this reset the
    // SoundFont audio would be appended after it.
    TRY(reset_raw_stem_file(file));
    return render_with_soundfont(midi, file, *this, cancel);
}

base::Result<std::uint64_t, std::string> ExportStemPlan::render_shared_rack_chunks(const ExportRackRenderPlan& rack,
                                                                                   const CancelFlag* cancel,
                                                                                   const RenderProgress* progress,
                                                                                   const RackChunkSink& sink) const {
    // Always built here, unlike for a single part, because observer_of copes with a null flag and
    // a null progress function.
    const render::RenderObserver observer = observer_of(cancel, progress);
    render::OfflineRackRequest request;
    request.budget = quova_audio::vst3_render::kIsolatedExportRenderDeadline;
    request.bundle = rack.rack.path;
    request.class_id = rack.class_id;
    const auto state = rack.rack.state.bytes();
    request.state.assign(state.begin(), state.end());
    // The request points at the plan's events instead of copying them, so `rack` must stay alive
    // until the render returns.
    request.events = &rack.midi.events;
    request.min_frames = render::ring_out_min_frames(rack.midi.events, sample_rate);  // the last notes ring out
    request.routes = rack.routes;
    request.tempo = quova_app_playback::transport_tempo(rack.midi.tempo);
    request.channels = channels;
    request.sample_rate = sample_rate;
    request.isolated = true;
    auto rendered = render::render_rack_pcm_chunks_observed(request, &observer, sink);
    // Runs before the error test so that a failed rack also clears its phase.
    if (progress != nullptr && *progress) {
        (*progress)(std::nullopt);
    }
    if (!rendered) {
        return base::fail("shared rack " + std::to_string(rack.rack.id) +
                          " export failed: " + rendered.error().message());
    }
    return rendered->rendered_frames;
}

}  // namespace quova_app_export
