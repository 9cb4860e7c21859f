/*
 * Turns freeze commands into work in a single slot and moves that work on by a step per frame.
 * begin_freeze goes through the refusals and leaves a waiting request in control.slot;
 * tick_freeze_slot turns it into a running job, polls it and applies its outcome. Freeze All only
 * fills a queue, which tick_freeze_queue feeds through the same begin_freeze while the slot is
 * empty. Parts on a shared rack branch off to functions of their own when a freeze begins, ticks
 * or is undone. The context is borrowed for one call, so whatever must last until a later frame is
 * kept in FreezeControl.
 */
#include "quova/app/control/freeze/freeze_commands.h"

#include <algorithm>
#include <limits>

#include "base/unicode.h"
#include "quova/app/control/freeze/shared_rack_freeze.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/app/racks/rack_outputs.h"
#include "quova/app/support/i18n.h"
#include "quova/audio/fx.h"

namespace quova_app_control_freeze {

namespace job = quova_app_freeze_job;
namespace retirement = quova_app_support::retirement;

namespace {

// A part past the end of the flag list counts as not frozen.
bool is_frozen(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.part_frozen.size() && shell.part_frozen[part];
}

// The pointer leads into the shell's own instrument list, so it must not be kept once that list
// can change.
const quova_app_racks::PartInstrument* instrument_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto& instruments = *shell.part_instruments;
    return part < instruments.size() && instruments[part] ? &*instruments[part] : nullptr;
}

// A part without an entry gets an empty chain, so requests and ingredient hashes need no special
// case for it.
quova_audio::fx::EffectChain effect_chain_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto& parts = shell.effects->parts;
    return part < parts.size() ? parts[part] : quova_audio::fx::EffectChain{};
}

std::string translated(const FreezeContext& context, std::string_view text) {
    return std::string(quova_app_support::i18n::tr_in(context.spanish, text));
}

/// The length of the running stream in seconds; 0 without one.
double render_seconds(const quova_app_playback::AppAudio* audio) {
    if (audio == nullptr || audio->backend() == nullptr) {
        return 0.0;
    }
    const auto length = audio->duration_samples().value_or(0);
    // The floor keeps a reported rate of 0 from becoming a division by zero. A stream of 480000
    // samples at 48000 gives 10 seconds.
    const std::uint32_t rate = std::max<std::uint32_t>(audio->backend()->sample_rate(), 2);
    return static_cast<double>(length) / rate;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    // The division finds the overflow before it happens: the product is too large exactly when b
    // exceeds the maximum divided by a. Zero is ruled out first because it cannot be the divisor.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

/// Frozen audio nobody will play: released on the retirement thread, accounted as large as a freeze may be.
void retire_pcm(FreezeContext& context, quova_audio::shared_pcm::SharedPcm pcm) {
    context.retire(retirement::RetiredLargeValue::unknown(std::move(pcm)));
}

void retire_pcm(FreezeContext& context, std::vector<float> pcm) {
    context.retire(retirement::RetiredLargeValue::unknown(std::move(pcm)));
}

/// A rack routing change or a restore still pending holds freeze state back; notes which, with its text.
bool held_by_pending_work(const FreezeContext& context, std::string_view rack_edit_text,
                          std::string_view restore_text) {
    // The rack edit is tested first, so its text is the one shown when both are pending.
    if (context.rack_edit_pending) {
        context.note(std::string(rack_edit_text));
        return true;
    }
    if (context.restore_pending) {
        context.note(translated(context, restore_text));
        return true;
    }
    return false;
}

}  // namespace

std::chrono::nanoseconds render_deadline(double render_seconds) {
    using std::chrono::nanoseconds;
    // A negative length counts as 0. Ten seconds give 40, which the minimum below raises to 120;
    // sixty seconds give 240, which stands.
    const double wanted = std::max(render_seconds, 0.0) * static_cast<double>(kRenderDeadlineFactor);
    const double limit = static_cast<double>(nanoseconds::max().count()) / 1e9;
    // Written as a negated comparison so that NaN ends here as well as infinity and lengths past
    // the range. Converting such a value to whole nanoseconds would be undefined.
    if (!(wanted < limit)) {
        return nanoseconds::max();
    }
    const auto deadline = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(wanted));
    return std::max<nanoseconds>(deadline, kMinimumRenderDeadline);
}

std::optional<RackFreezeOutputAuthority> current_rack_freeze_output_authority(
    const quova_app_playback::AppAudio* audio,
    const std::optional<quova_audio::backend::NegotiatedOutputConfig>& remembered,
    std::optional<std::uint64_t> remembered_block_frames) {
    const auto authority = [](const quova_audio::backend::NegotiatedOutputConfig& config, std::uint64_t frames) {
        return RackFreezeOutputAuthority{config.device_id,   config.device_name, config.buffer,
                                         config.sample_rate, config.channels,    frames};
    };
    if (audio != nullptr && audio->backend() != nullptr) {
        const auto frames = audio->backend()->output_block_frames();
        // An open backend that has no callback size yet gives none. The remembered output is not
        // used in its place, since it may describe a different one.
        if (!frames) {
            return std::nullopt;
        }
        return authority(audio->backend()->config(), *frames);
    }
    // Both are needed because the callback size takes part in the comparison of two authorities.
    if (remembered && remembered_block_frames) {
        return authority(*remembered, *remembered_block_frames);
    }
    return std::nullopt;
}

std::optional<job::FreezeRequest> freeze_request(const FreezeContext& context, std::size_t part) {
    const auto* instrument = instrument_of(context.shell, part);
    if (instrument == nullptr || base::trim(context.musicxml).empty() || context.audio == nullptr) {
        return std::nullopt;
    }
    const auto* backend = context.audio->backend();
    if (backend == nullptr || !backend->is_realtime()) {
        return std::nullopt;
    }
    // The session's lap supplies the block size of the render, so a lap of 0 frames leaves nothing
    // to render with.
    const auto session = context.audio->voice_session();
    if (!session || session->lap.frames() == 0) {
        return std::nullopt;
    }
    const auto humanization =
        quova_app_playback::humanization_of(context.shell.playback_style, context.shell.swing_percent,
                                            context.shell.expression_percent, context.shell.interpretation);
    job::FreezeRequest request;
    request.effects = effect_chain_of(context.shell, part);
    // Copied because context.musicxml is a view borrowed for this call, while the request waits in
    // the slot over later frames.
    request.score_text = std::string(context.musicxml);
    request.uid = instrument->uid;
    request.path = instrument->path;
    request.plugin_state = instrument->state;
    request.component = instrument->component;
    // The budget follows the length of the running stream: 90 seconds of music give the render 360
    // seconds.
    request.budget = render_deadline(render_seconds(context.audio));
    request.part = part;
    // tick_freeze_slot compares the job's generation with the context's when the render ends, and
    // discards the audio if they differ.
    request.document_generation = context.document_generation;
    request.source_revision = context.source_revision;
    request.channels = backend->channels();
    request.block_frames = static_cast<std::size_t>(session->lap.frames());
    request.sample_rate = backend->sample_rate();
    request.swing_percent = humanization.swing_percent;
    request.expression_percent = humanization.expression_percent;
    request.layers = humanization.layers;
    request.style = humanization.style;
    return request;
}

std::optional<quova_app_freeze::FreezeIngredients> current_freeze_ingredients(const FreezeContext& context,
                                                                              std::size_t part) {
    const auto* instrument = instrument_of(context.shell, part);
    if (instrument == nullptr) {
        return std::nullopt;
    }
    // The remembered format is only the starting value; an open backend replaces it below.
    std::optional<std::pair<std::uint32_t, std::size_t>> format = context.remembered_output;
    if (context.audio != nullptr && context.audio->backend() != nullptr) {
        format.emplace(context.audio->backend()->sample_rate(), context.audio->backend()->channels());
    }
    if (!format) {
        return std::nullopt;
    }
    const auto humanization =
        quova_app_playback::humanization_of(context.shell.playback_style, context.shell.swing_percent,
                                            context.shell.expression_percent, context.shell.interpretation);
    auto ingredients = quova_app_freeze::FreezeIngredients::current(
        context.source_revision, *instrument, quova_performer::style::label(humanization.style),
        humanization.swing_percent, humanization.expression_percent, quova_app_freeze::layers_text(humanization.layers),
        format->first, format->second);
    // The effect chain is not among the arguments of current(), so its hash is added afterwards;
    // without it a changed chain would not show in the ingredients.
    ingredients.effects_hash = quova_audio::fx::effect_chain_hash(effect_chain_of(context.shell, part));
    return ingredients;
}

// The first check that applies ends the call and leaves the slot as it was. tick_freeze_queue
// relies on this: a slot still empty after the call tells it that the part did not start.
void begin_freeze(FreezeControl& control, FreezeContext& context, std::size_t part, bool from_batch) {
    if (context.effect_render_refusal) {
        if (auto refusal = context.effect_render_refusal()) {
            context.note(std::move(*refusal));
            return;
        }
    }
    // No note is given here, because the guard begins the freeze again itself once the effect
    // states are captured.
    if (context.effects_hold_freeze && context.effects_hold_freeze(part, from_batch)) {
        return;
    }
    if (held_by_pending_work(context, kRackEditPending, kRestorePending)) {
        return;
    }
    // Parts on a shared rack leave at this point, so the checks and the size estimate below
    // concern only parts with an instrument of their own.
    if (const auto* rack = shared_rack_of(context.shell, part)) {
        begin_shared_rack_freeze(control, context, *rack, part, from_batch);
        return;
    }
    const bool editor_conflict = context.editor_part == part || context.handover_part == part;
    // The order decides which text is shown when several apply: with a freeze running, a part that
    // is already frozen still gets the text about the running freeze. A batch is no obstacle to
    // the parts it starts itself.
    const std::pair<bool, std::string_view> busy[] = {
        {control.slot.has_value(), kFreezeRunning}, {control.batch.has_value() && !from_batch, kBatchRunning},
        {context.export_running, kExportRunning},   {is_frozen(context.shell, part), kAlreadyFrozen},
        {editor_conflict, kEditorHoldsPart},
    };
    for (const auto& [applies, text] : busy) {
        if (applies) {
            context.note(std::string(text));
            return;
        }
    }
    if (context.audio != nullptr && context.audio->backend() != nullptr) {
        const auto length = context.audio->duration_samples().value_or(0);
        // An unknown or zero length gives no size to check, so the limit is not tested here in
        // that case.
        if (length != 0) {
            // Three minutes of stereo at 48000 are 8640000 frames, times 2 channels and 4 bytes,
            // or 69120000 bytes. Saturating keeps an enormous length enormous, where wrapping
            // could turn it into a small size that seems to fit.
            const auto bytes =
                saturating_multiply(saturating_multiply(length, context.audio->backend()->channels()), sizeof(float));
            // Where size_t is narrower than 64 bits, the clamp keeps the cast from cutting off the
            // high bits.
            const auto clamped = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, SIZE_MAX));
            if (auto fits = context.stems.check_allocated_bytes(part, clamped, context.racks.allocated_bytes());
                !fits) {
                context.note("Freeze failed: " + fits.error().message());
                return;
            }
        }
    }
    auto request = freeze_request(context, part);
    if (!request) {
        context.note(translated(context, kNothingToFreeze));
        return;
    }
    (void)job::freeze_voice_wait(part, context.voices);
    // Nothing renders yet. The request stays in the slot until tick_freeze_slot finds the part's
    // voice out of the way.
    control.slot.emplace(job::WaitingForVoice{std::make_unique<job::FreezeRequest>(std::move(*request)), part});
}

void freeze_all(FreezeControl& control, FreezeContext& context) {
    if (held_by_pending_work(context, kRackEditPending, kRestorePending)) {
        return;
    }
    if (control.slot || control.batch) {
        return;
    }
    if (context.export_running) {
        context.note(translated(context, kExportRunning));
        return;
    }
    const auto part_count = context.shell.part_instruments->size();
    auto parts = job::freeze_all_parts(context.shell, part_count, false, context.editor_part, context.handover_part);
    if (parts.empty()) {
        context.note(translated(context, kNothingToFreezeAll));
        return;
    }
    // Only the queue is filled here; the first part is begun by a later tick_freeze_slot.
    control.batch = FreezeAllBatch{{parts.begin(), parts.end()}, parts.size(), 0};
}

void tick_freeze_queue(FreezeControl& control, FreezeContext& context) {
    if (control.slot || !control.batch) {
        return;
    }
    // Reached only once the slot is empty again, so the batch and its progress last until the
    // final freeze has left it.
    if (control.batch->queue.empty()) {
        control.batch.reset();
        return;
    }
    const std::size_t part = control.batch->queue.front();
    control.batch->queue.pop_front();
    // One part is tried per call, so refused parts also take a frame each.
    begin_freeze(control, context, part, true);
    // A part that did not start is counted here so that the progress moves on; one that started is
    // counted when its outcome is applied. The batch is tested again because begin_freeze receives
    // the whole control.
    if (!control.slot && control.batch) {
        control.batch->advance();
    }
}

void cancel_freeze(FreezeControl& control, FreezeContext& context) {
    control.batch.reset();
    std::optional<quova_app_freeze::RackFreezeToken> waiting_rack;
    if (control.slot) {
        if (const auto* waiting = std::get_if<job::WaitingForRack>(&*control.slot)) {
            // Copied now because the token lives inside the waiting request, which goes when the
            // slot is emptied below.
            waiting_rack = waiting->request->freeze_token;
        }
    }
    // A part comes back when its live voice has to be opened again. A running job stays in the
    // slot until tick_freeze_slot collects its outcome.
    if (auto part = job::cancel_pending_freeze(control.slot, job::Clock::now())) {
        context.reopen(*part);
    }
    if (waiting_rack && context.rack_side != nullptr) {
        (void)context.rack_side->manager.finish_freeze_failed(context.rack_side->document, *waiting_rack);
    }
}

std::optional<quova_app_racks::RackId> rack_freeze_lock(const job::FreezeSlot& slot) {
    if (!slot) {
        return std::nullopt;
    }
    if (const auto* waiting = std::get_if<job::WaitingForRack>(&*slot)) {
        return waiting->request->rack.id;
    }
    if (const auto* running = std::get_if<job::RunningRackFreeze>(&*slot)) {
        return running->job.rack();
    }
    // A freeze of a part with its own instrument holds no rack.
    return std::nullopt;
}

void unfreeze(FreezeControl& control, FreezeContext& context, std::size_t part) {
    if (held_by_pending_work(context, kUnfreezeRackEditPending, kUnfreezeRestorePending)) {
        return;
    }
    if (const auto* rack = shared_rack_of(context.shell, part)) {
        unfreeze_shared_rack(control, context, rack->id);
        return;
    }
    // The removed audio is handed back to the caller, so that it goes to retirement and is not
    // destroyed at the end of this scope.
    if (auto removed = job::apply_unfreeze_owned(part, context.stems, context.shell, context.audio, context.reopen)) {
        retire_pcm(context, std::move(*removed));
    }
}

bool tick_freeze_slot(FreezeControl& control, FreezeContext& context, retirement::LargeDataRetirement& retirement) {
    // A job that finishes meanwhile stays in the slot, unpolled, until retirement is idle again.
    if (!retirement.is_idle()) {
        return false;
    }
    if (!control.slot) {
        tick_freeze_queue(control, context);
        return control.batch.has_value() || control.slot.has_value();
    }
    if (auto* waiting = std::get_if<job::WaitingForVoice>(&*control.slot)) {
        if (job::freeze_voice_wait(waiting->part, context.voices)) {
            // The request is moved out first because emplace destroys the waiting state that owns
            // it; `waiting` must not be used afterwards.
            auto request = std::move(waiting->request);
            control.slot.emplace(job::RunningFreeze{job::FreezeJob::start(std::move(*request))});
        }
        return false;
    }
    auto* running = std::get_if<job::RunningFreeze>(&*control.slot);
    // Neither a waiting nor a running part freeze, so the slot holds rack work.
    if (running == nullptr) {
        return tick_rack_freeze_slot(control, context);
    }
    (void)job::freeze_voice_wait(running->job.part(), context.voices);
    auto outcome = running->job.try_finish();
    if (!outcome) {
        return false;
    }
    // The part, the generation and the cancel flag are read before the reset below destroys the
    // job.
    const std::size_t part = running->job.part();
    const bool stale = running->job.document_generation() != context.document_generation;
    const bool cancelled = running->job.cancel_requested();
    control.slot.reset();
    // The part number belongs to another document generation, so nothing is applied, noted or
    // reopened. The audio is retired and the queue gets its turn at once.
    if (stale) {
        if (auto* frozen = std::get_if<job::FreezeFrozen>(&*outcome)) {
            retire_pcm(context, std::move(frozen->pcm));
        }
        tick_freeze_queue(control, context);
        return true;
    }
    if (auto* frozen = std::get_if<job::FreezeFrozen>(&*outcome); frozen && cancelled) {
        // Told to stop, it finished anyway: the audio is not wanted.
        retire_pcm(context, std::move(frozen->pcm));
        // `frozen` points into the outcome, so the audio has to be moved out before this
        // assignment replaces it.
        outcome = job::FreezeOutcome{job::FreezeCancelled{}};
    }
    // The ingredients are taken at this moment, not from the request, so the outcome meets what
    // the part depends on now. The racks' bytes are passed along because they count beside the
    // stems, as in begin_freeze.
    auto applied = job::apply_freeze_outcome_owned_with_other_bytes(
        part, std::move(*outcome), current_freeze_ingredients(context, part), context.stems, context.shell,
        context.audio, context.reopen, context.racks.allocated_bytes());
    if (applied.retire) {
        retire_pcm(context, std::move(*applied.retire));
    }
    if (applied.notice) {
        context.note(std::move(*applied.notice));
    }
    // Frozen, failed and cancelled outcomes all count as done. After cancel_freeze there is no
    // batch left to advance.
    if (control.batch) {
        control.batch->advance();
    }
    return true;
}

}  // namespace quova_app_control_freeze
