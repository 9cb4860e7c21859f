/*
 * Connects the application's state to the freeze control functions, which do the freezing,
 * restoring and dropping of parts and racks. The steps that need the control side gather a fresh
 * FreezeContext from the app, hand it over with the stored state and ask for a redraw when
 * something may have changed. Opening a session first drops the old document's freezes, then plans
 * the new restore, which later ticks carry on while any playback refresh is set aside. The refresh
 * reaches the same state from its side through one adapter object. Large values go to retirement
 * lists or off the UI thread, and shutdown has its own variants that reopen no voices.
 */
#include "quova/app/frame/freeze_steps.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <utility>

#include "base/fnv1a.h"

#include "quova/app/control/document/documents.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/control/freeze/carried_frozen_racks.h"
#include "quova/app/control/freeze/freeze_invalidation.h"
#include "quova/app/control/freeze/freeze_restore.h"
#include "quova/app/control/freeze/rack_freeze_restore.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/job/freeze_outcomes.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/racks/voices/voice_coordinator.h"
#include "quova/app/support/i18n.h"
#include "quova/audio/output_selection.h"

namespace quova_app_frame {

namespace freeze = quova_app_control_freeze;
namespace playback = quova_app_playback;
namespace retirement = quova_app_support::retirement;

namespace {

// Null both when there is no audio and when the audio object is of another type, so callers test
// the result before they use the backend.
playback::AppAudio* coordinator(NativeApp& app) {
    return dynamic_cast<playback::AppAudio*>(app.audio.get());
}

/// The output the next engine opens on: the running backend's, else the one last open, else the one the chosen
/// output resolves to now, so that a session opened before any sound played still finds its frozen audio.
std::optional<std::pair<std::uint32_t, std::size_t>> output_format(NativeApp& app) {
    // A reference into the freeze state, so the emplace below also updates what later calls fall
    // back on.
    auto& remembered = app.freeze->remembered_output;
    // Asking for the format doubles as recording it: with a backend running, the format, the full
    // configuration and the callback size are all overwritten on each call.
    if (const auto* audio = coordinator(app); audio != nullptr && audio->backend() != nullptr) {
        const auto* backend = audio->backend();
        remembered.emplace(backend->sample_rate(), backend->channels());
        app.freeze->remembered_authority = backend->config();
        // Cleared first, because a backend that reports no callback size would otherwise leave the
        // previous output's size paired with the new configuration.
        app.freeze->remembered_block_frames.reset();
        if (const auto frames = backend->output_block_frames()) {
            app.freeze->remembered_block_frames = *frames;
        }
        return remembered;
    }
    if (remembered) {
        return remembered;
    }
    // The resolved format is returned but not remembered. Until an engine opens or an output is
    // chosen, each call resolves the selection again and so follows a change of it.
    if (auto resolved = quova_audio::backend::resolve_current_output_config(app.playback->output_selection)) {
        return std::pair<std::uint32_t, std::size_t>{resolved->sample_rate, resolved->channels};
    }
    return std::nullopt;
}

/// Frozen audio follows the compiled score's content, not the edit counter of this run, so that a session saved
/// after edits finds its frozen parts again when it is opened; 0 without a score.
std::uint64_t source_identity(NativeApp& app) {
    const auto& shell = app.view->shell;
    if (!shell.musicxml_text || shell.musicxml_text->empty()) {
        return 0;
    }
    auto& cached = app.freeze->source_identity;
    const void* text = shell.musicxml_text.get();
    // Hashing reads the whole score, and every context asks for this value, so the hash is kept
    // until the revision or the text's address changes. Both are compared: at revision 5 with the
    // same address the cached hash is returned, while a new address at revision 5, or revision 6
    // at the old address, hashes again. The address alone would not do, since a freed text's
    // address can be used again.
    if (!cached || cached->musicxml_revision != shell.musicxml_revision || cached->text != text) {
        cached = FrozenSourceIdentity{shell.musicxml_revision, text, base::fnv1a64(*shell.musicxml_text)};
    }
    return cached->identity;
}

/// Freeze refusals and failures replace the transient note, as a finished export's does.
void set_freeze_note(NativeApp& app, std::string text) {
    app.exports->note =
        quova_app_control::exporting::ExportNote{std::move(text), quova_app_control::exporting::Clock::now()};
    request_redraw_all(app);
}

void retire(NativeApp& app, retirement::RetiredLargeValue value) {
    playback::retire_or_hold(*app.playback, *app.support->retirement, std::move(value));
}

/// Held for the next frame's offer: a document install has checked the service's admission for its own values.
void retire_after_install(NativeApp& app, retirement::RetiredLargeValue value) {
    app.playback->awaiting_retirement.push_back(std::move(value));
}

/// A rack freeze token that ends without a frozen render: the rack manager brings the live rack back.
freeze::RackTokenRelease release_rack_token(NativeApp& app) {
    // The rack document is built when the token is released, not when this callback is made, so
    // the manager sees the racks as they are then. The callback holds the application by reference
    // and must not outlive it.
    return [&app](const quova_app_freeze::RackFreezeToken& token) {
        (void)app.managers->racks.finish_freeze_failed(rack_document(app.view->shell, *app.managers), token);
    };
}

/// The rack side of the restore: the output frozen racks are matched against, the rack manager's grants, and the
/// carried racks a restored rack joins until the next coordinator adopts it.
freeze::RackRestoreHost rack_restore_host(NativeApp& app, const freeze::FreezeContext& context) {
    freeze::RackRestoreHost host;
    // A shared copy, which the callbacks below capture in turn, so the rack side stays alive for
    // as long as the host does, even after the context is gone.
    const auto side = context.rack_side;
    // Without a rack side the host goes back as constructed, with none of the callbacks below set.
    if (side == nullptr) {
        return host;
    }
    // Unlike the rack side, this is a plain pointer that keeps nothing alive: the host must not be
    // used after the audio object it was built with has gone.
    auto* audio = context.audio;
    host.output =
        freeze::current_rack_freeze_output_authority(audio, side->remembered_output, side->remembered_block_frames);
    host.output_generation = side->output_generation;
    host.begin_freeze = [side,
                         audio](quova_app_racks::RackId rack) -> std::optional<quova_app_freeze::RackFreezeToken> {
        // No sink means no voice manager was there when the context was built. The rack then gets
        // no token, and the manager is not asked.
        if (side->sink == nullptr) {
            return std::nullopt;
        }
        freeze::RackHostRef engine(audio);
        return side->manager.begin_freeze(engine.get(), side->document, *side->sink, rack);
    };
    host.token_is_current = [side](const quova_app_freeze::RackFreezeToken& token,
                                   const quova_app_racks::InstrumentRack& rack) {
        return side->manager.freeze_token_is_current(token, rack);
    };
    host.release = release_rack_token(app);
    // 0 stands for an unknown output here; the number is stored with each rack parked below.
    const std::uint64_t block_frames = host.output ? host.output->block_frames : 0;
    // Parks a restored rack's audio in the carried list. A rack may be there only once, and the
    // first element of its freeze token is the id it is compared by. The duplicate test comes
    // first, so if rack 3 is already carried the answer is false and the manager's state for it is
    // left untouched. Otherwise the manager must accept the authority before anything is added.
    host.park = [&app, side, block_frames](quova_audio::frozen_rack::FrozenRackArtifactSet set,
                                           quova_app_freeze::FrozenRackAuthority authority) {
        auto& carried = app.freeze->control.carried_racks;
        const auto rack = authority.freeze_token[0];
        if (std::any_of(carried.begin(), carried.end(),
                        [rack](const auto& c) { return c.authority.freeze_token[0] == rack; }) ||
            !side->manager.install_parked_frozen(authority, side->document)) {
            return false;
        }
        // Moved only now, since the manager reads the authority in the test above.
        carried.push_back({std::move(set), std::move(authority), block_frames});
        return true;
    };
    host.retire = [](freeze::ArtifactSets sets) { freeze::retire_frozen_racks_off_ui(std::move(sets)); };
    return host;
}

/// A restore of the document before: its decoder is stopped, its racks play live again and whatever it decoded
/// is retired.
void cancel_restore(NativeApp& app) {
    if (auto outcome = freeze::cancel_pending_freeze_restore_exact(app.freeze->restore, release_rack_token(app))) {
        retire_after_install(app, retirement::RetiredLargeValue::unknown(std::move(*outcome)));
    }
    // Cleared whether or not a decode was cancelled, so that a retry time set for the old document
    // does not carry over to the next one.
    app.freeze->restore.retry_at.reset();
}

void file_notice(NativeApp& app, std::string text) {
    quova_app_control::document::push_file_notice(*app.documents, std::move(text));
    request_redraw_all(app);
}

/// A restore waits for no refresh: one still preparing stems for the document without its frozen audio is
/// cancelled and asked for again, and the refresh then starts once the restore is over.
void set_refresh_aside_for_restore(NativeApp& app) {
    // Both conditions are needed: without a restore the refresh runs on undisturbed, and without a
    // refresh under way there is nothing to cancel or to ask for again.
    if (!app.freeze->restore.is_pending() || !app.playback->pending_refresh) {
        return;
    }
    playback::cancel_refresh(*app.playback);
    app.playback->refresh_requested = true;
}

// The playback refresh's way into the frozen audio. It keeps only a reference to the application,
// which must outlive it. The methods that build a context test ready() first; the others go
// straight to the freeze state or the shell and need those to exist already.
class AppRefreshFreezes final : public playback::RefreshFreezes {
  public:
    explicit AppRefreshFreezes(NativeApp& app) : app_(app) {}
    bool restore_pending() override { return app_.freeze->restore.is_pending(); }
    playback::FrozenSlots frozen_slots() override {
        return freeze::frozen_pcm_slots(app_.freeze->stems, app_.view->shell.part_instruments->size());
    }
    void drop_all_freezes() override {
        if (!ready()) {
            return;
        }
        auto context = freeze_context(app_);
        freeze::drop_all_freezes_on_apply(app_.freeze->control, context);
    }
    void reinstall(playback::FrozenPartHost& audio, const playback::FrozenSlots& playing) override {
        quova_app_freeze_job::reinstall_frozen_stems(app_.freeze->stems, playing, &audio);
    }
    void carry_frozen_racks(std::vector<quova_audio::frozen_rack::FrozenRackArtifactSet> sets,
                            const std::optional<quova_audio::backend::NegotiatedOutputConfig>& output,
                            std::optional<std::uint64_t> block_frames) override {
        // The sets are owned by this call, so even when they cannot be carried they are handed to
        // the off-UI retirement instead of being destroyed here.
        if (!ready()) {
            freeze::retire_frozen_racks_off_ui(std::move(sets));
            return;
        }
        auto context = freeze_context(app_);
        freeze::carry_detached_frozen_racks(app_.freeze->control, context, std::move(sets), output, block_frames);
    }
    void flush_carried_frozen_racks() override {
        if (!ready()) {
            return;
        }
        auto context = freeze_context(app_);
        freeze::flush_carried_frozen_racks(app_.freeze->control, context);
    }
    void adopt_carried_frozen_racks(playback::AppAudio& audio) override {
        if (!ready()) {
            return;
        }
        auto context = freeze_context(app_);
        freeze::adopt_carried_frozen_racks(app_.freeze->control, context, audio);
    }

  private:
    /// While the application is still being put together there is no frozen audio to look after.
    [[nodiscard]] bool ready() const {
        // freeze_context uses these members without testing them, so they must exist before a
        // context is built. The effects are left out because freeze_context tests for them itself.
        return app_.freeze && app_.managers && app_.view && app_.documents && app_.exports && app_.playback;
    }
    NativeApp& app_;
};

}  // namespace

// Gathers what one freeze step needs. Flags such as export_running and restore_pending are read
// once, here, so a context is built for each step and not kept across frames; code that cancels a
// restore builds its context afterwards. The callbacks hold the application by reference.
freeze::FreezeContext freeze_context(NativeApp& app) {
    auto& shell = app.view->shell;
    auto& state = *app.freeze;
    freeze::FreezeContext context{
        .shell = shell,
        .stems = state.stems,
        .racks = state.racks,
        .audio = coordinator(app),
        .voices = *app.managers->voices,
        .reopen = [&app](std::size_t part) { reopen_live_voice(app, part); },
        .note = [&app](std::string text) { set_freeze_note(app, std::move(text)); },
        .retire = [&app](retirement::RetiredLargeValue value) { retire(app, std::move(value)); },
    };
    context.document_generation = app.documents->document_generation;
    // Despite the field's name this is the hash of the score's text, or 0 without a score, and not
    // the shell's edit revision.
    context.source_revision = source_identity(app);
    // A view into the shell's text, valid only while that text is alive.
    context.musicxml = shell.musicxml_text ? std::string_view(*shell.musicxml_text) : std::string_view{};
    context.spanish = quova_app_support::i18n::active_is_spanish();
    context.export_running = app.exports->pending.has_value();
    context.restore_pending = state.restore.is_pending();
    // Must come before the rack side is filled in below: this call refreshes the remembered
    // authority and callback size copied there. The other way round, racks would be matched
    // against the output before the current one.
    context.remembered_output = output_format(app);
    context.editor_part = app.managers->editor->held_part();
    if (const auto& wait = app.managers->editor_voice) {
        context.handover_part = wait->part;
    }
    if (app.managers) {
        auto side = std::make_shared<freeze::RackFreezeSide>(
            freeze::RackFreezeSide{app.managers->racks, rack_document(shell, *app.managers)});
        // Without a voice manager the sink stays null, and the restore host then grants no rack
        // tokens.
        if (app.managers->voices) {
            side->sink = std::make_shared<quova_app_racks_voices::CoordinatorRetirementSink>(
                app.managers->voices->rack_retirement_sink());
        }
        side->output_generation = app.playback->output_generation;
        side->remembered_output = state.remembered_authority;
        side->remembered_block_frames = state.remembered_block_frames;
        context.rack_side = std::move(side);
    }
    // Without effects both callbacks stay unset.
    if (app.effects) {
        namespace effects = quova_app_control_effects;
        context.effect_render_refusal = [&app] {
            return effects::effect_render_refusal(app.effects->runtime, effects_host(app));
        };
        // The freeze is begun from a continuation passed to the effects capture. The part and the
        // batch flag are captured by value, and a new context is built inside, so the continuation
        // does not depend on this context or this call still being there.
        context.effects_hold_freeze = [&app](std::size_t part, bool from_batch) {
            return effects::capture_effects_before(
                app.effects->runtime, effects_host(app), [&app, part, from_batch](effects::EffectsHost&) {
                    auto again = freeze_context(app);
                    freeze::begin_freeze(app.freeze->control, again, part, from_batch);
                });
        };
    }
    return context;
}

namespace {

// The freezes the opened file recorded stand for the ones the application could not bring back. Once it holds a
// part's or a rack's frozen audio itself, that freeze is the application's: the file's record of it goes, so that
// an unfreeze the musician makes afterwards reaches the next save instead of the old record coming back.
void forget_recorded_freezes_now_held(NativeApp& app) {
    if (!app.documents || !app.freeze) {
        return;
    }
    auto& recorded = app.documents->racks;
    const auto& parts = app.freeze->stems;
    const auto& racks = app.freeze->racks;
    // The search comes first because this runs on every freeze tick: the map is copied only when
    // at least one entry has to go, and is otherwise left as it is.
    if (recorded.part_freezes && std::ranges::any_of(*recorded.part_freezes, [&](const auto& entry) {
            return parts.get(entry.first) != nullptr;
        })) {
        // A new map replaces the shared one instead of entries being erased from it, so anyone
        // else holding the old map sees no change. With parts 0, 2 and 5 recorded and part 2 now
        // in the store, the new map holds 0 and 5. If every recorded part is held, the result is
        // an empty map, not a null one.
        auto kept = std::make_shared<std::map<std::size_t, quova_app_session_file::FreezeRow>>();
        for (const auto& [part, row] : *recorded.part_freezes) {
            if (parts.get(part) == nullptr) {
                kept->emplace(part, row);
            }
        }
        recorded.part_freezes = std::move(kept);
    }
    // The same for racks, matched by rack id against the rack store.
    if (recorded.rack_freezes && std::ranges::any_of(*recorded.rack_freezes, [&](const auto& entry) {
            return racks.get(entry.first) != nullptr;
        })) {
        auto kept =
            std::make_shared<std::map<quova_app_racks::RackId, quova_app_session_file::RackFreezeManifestRow>>();
        for (const auto& [rack, manifest] : *recorded.rack_freezes) {
            if (racks.get(rack) == nullptr) {
                kept->emplace(rack, manifest);
            }
        }
        recorded.rack_freezes = std::move(kept);
    }
}

}  // namespace

// The restore is cancelled before the context is built, so the context's restore_pending reflects
// the cancellation and the racks' tokens have been handed back before the stores are dropped.
void drop_document_freezes(NativeApp& app) {
    if (!app.freeze || !app.managers) {
        return;
    }
    cancel_restore(app);
    auto context = freeze_context(app);
    context.retire = [&app](retirement::RetiredLargeValue value) { retire_after_install(app, std::move(value)); };
    // The parts are the old document's: the voice manager opens what the new one needs.
    context.reopen = [](std::size_t) {};
    freeze::drop_all_freezes_on_apply(app.freeze->control, context);
}

// Called for what output_format records, not for its result. It has to run while the backend is
// still open; without one it does nothing and the earlier memory stands.
void remember_current_output_authority(NativeApp& app) {
    if (app.freeze && coordinator(app) != nullptr && coordinator(app)->backend() != nullptr) {
        (void)output_format(app);
    }
}

// The order matters: the old document's freezes go first, since dropping them also cancels any
// restore, which would take the new one with it. The part plan is made next, the racks are
// admitted into that same plan, and only then is the whole plan placed.
void freezes_opened(NativeApp& app, const std::filesystem::path& session,
                    const std::map<std::size_t, quova_app_session_file::FreezeRow>& rows,
                    const quova_app_control::document::PreparedRackFreezeRows& rack_rows) {
    if (!app.freeze || !app.managers) {
        return;
    }
    drop_document_freezes(app);
    auto context = freeze_context(app);
    auto plan = freeze::part_restore_plan(rows, session, context);
    // A stored rack freeze was made from the source text it was saved with.
    freeze::RackManifests manifests;
    // A manifest whose hash differs from the one saved with the rack rows is passed over and never
    // reaches the plan.
    for (const auto& [rack, manifest] : rack_rows.manifests) {
        if (manifest.source_hash == rack_rows.source_hash) {
            manifests.emplace_back(rack, manifest);
        }
    }
    freeze::admit_rack_restores(plan, manifests, rack_rows.signatures, session, context,
                                rack_restore_host(app, context));
    freeze::place_freeze_restore(app.freeze->restore, std::move(plan), context, app.support->retirement->is_idle(),
                                 app.playback->pending_refresh.has_value(),
                                 [&app](std::string text) { file_notice(app, std::move(text)); });
    // Only after the plan is placed, because this does nothing unless a restore is pending.
    set_refresh_aside_for_restore(app);
}

void tick_freeze_restore(NativeApp& app) {
    if (!app.freeze || !app.managers || !app.freeze->restore.is_pending()) {
        return;
    }
    // Repeated on each tick to catch a refresh started since the last one, and done before the
    // tick below is told whether a refresh is pending.
    set_refresh_aside_for_restore(app);
    auto context = freeze_context(app);
    // The callback that applies finished racks captures the context by reference, so it is good
    // only for the length of this call. It builds the rack host when the racks arrive, not
    // beforehand.
    if (freeze::tick_freeze_restore(
            app.freeze->restore, context, app.support->retirement->is_idle(), app.playback->pending_refresh.has_value(),
            [&app](std::string text) { file_notice(app, std::move(text)); }, release_rack_token(app),
            [&app, &context](std::vector<freeze::RestoredRackFreeze> racks) {
                freeze::apply_restored_racks(std::move(racks), app.freeze->racks, context,
                                             rack_restore_host(app, context));
            })) {
        request_redraw_all(app);
    }
    forget_recorded_freezes_now_held(app);
}

void tick_freeze_jobs(NativeApp& app) {
    if (!app.freeze || !app.managers) {
        return;
    }
    auto context = freeze_context(app);
    if (freeze::tick_freeze_slot(app.freeze->control, context, *app.support->retirement)) {
        request_redraw_all(app);
    }
    // After the tick, so that audio which reached the stores during it already counts as held in
    // this frame.
    forget_recorded_freezes_now_held(app);
}

// Requests are applied in a fixed order: cancel, unfreeze, freeze one part, freeze all. If one
// frame carries both a cancel and a freeze of part 2, the running freeze is stopped and part 2
// then begins; in the opposite order the cancel would hit the new freeze.
void apply_freeze_requests(NativeApp& app, quova_app_shell::NativeShellAction& action) {
    // Taken out of the action before the guard, so a request is used up even when the freeze state
    // or the managers are missing and does not come round again.
    const auto freeze_part = std::exchange(action.freeze_part, std::nullopt);
    const auto unfreeze_part = std::exchange(action.unfreeze_part, std::nullopt);
    const bool freeze_all = std::exchange(action.freeze_all, false);
    const bool cancel = std::exchange(action.cancel_freeze, false);
    if (!app.freeze || !app.managers || (!freeze_part && !unfreeze_part && !freeze_all && !cancel)) {
        return;
    }
    auto& control = app.freeze->control;
    auto context = freeze_context(app);
    if (cancel) {
        freeze::cancel_freeze(control, context);
    }
    if (unfreeze_part) {
        freeze::unfreeze(control, context, *unfreeze_part);
    }
    if (freeze_part) {
        // False marks a freeze asked for on its own, not as a step of a batch.
        freeze::begin_freeze(control, context, *freeze_part, false);
    }
    if (freeze_all) {
        freeze::freeze_all(control, context);
    }
    request_redraw_all(app);
}

// Unlike the drop for a new document, this keeps the context's own reopen, because the parts stay
// and need their live voices back. It also leaves a pending restore alone.
void drop_freezes_for_output(NativeApp& app) {
    if (!app.freeze || !app.managers) {
        return;
    }
    auto context = freeze_context(app);
    freeze::drop_all_freezes_on_apply(app.freeze->control, context);
}

// Takes effect only once the old backend is gone: while one is running, the next context built
// records that backend's format over these values.
void remember_chosen_output(NativeApp& app, const quova_audio::backend::NegotiatedOutputConfig& chosen) {
    if (!app.freeze) {
        return;
    }
    // Until the next engine opens and remembers its own, the output it will open is the last one known; its
    // callback size is not known before then.
    app.freeze->remembered_output.emplace(chosen.sample_rate, chosen.channels);
    app.freeze->remembered_authority = chosen;
    app.freeze->remembered_block_frames.reset();
}

// What is taken here is added to the caller's list, not to the queue offered on the next frame.
void take_freezes_for_exit(NativeApp& app, std::vector<retirement::RetiredLargeValue>& values) {
    if (!app.freeze || !app.managers) {
        return;
    }
    if (auto outcome = freeze::cancel_pending_freeze_restore_exact(app.freeze->restore, release_rack_token(app))) {
        values.push_back(retirement::RetiredLargeValue::unknown(std::move(*outcome)));
    }
    app.freeze->restore.retry_at.reset();
    // An empty store adds nothing to the list. Otherwise the exchange leaves a fresh, empty store
    // behind, so later reads of it still work.
    if (!app.freeze->stems.entries().empty()) {
        values.push_back(retirement::RetiredLargeValue::unknown(
            std::exchange(app.freeze->stems, quova_app_freeze::FrozenStemStore{})));
    }
}

// Needs only the freeze state, not the managers. The racks' artifacts are gathered into one list,
// which is handed over in a single call, and only when it is not empty.
void retire_frozen_racks_for_exit(NativeApp& app) {
    if (!app.freeze) {
        return;
    }
    freeze::ArtifactSets sets;
    for (auto& entry : app.freeze->racks.take_all()) {
        sets.push_back(std::move(entry.artifacts));
    }
    if (!sets.empty()) {
        freeze::retire_frozen_racks_off_ui(std::move(sets));
    }
}

void cancel_freeze_for_exit(NativeApp& app) {
    if (!app.freeze || !app.managers) {
        return;
    }
    auto context = freeze_context(app);
    // Replaced by an empty callback, so that cancelling does not open a live voice for a part
    // during shutdown.
    context.reopen = [](std::size_t) {};
    freeze::cancel_freeze(app.freeze->control, context);
}

bool freeze_work_pending(const NativeApp& app) {
    if (!app.freeze) {
        return false;
    }
    const auto& state = *app.freeze;
    // A batch counts as work even at a moment when no freeze occupies the slot, as does a restore
    // without either.
    return state.control.slot.has_value() || state.control.batch.has_value() || state.restore.is_pending();
}

// Made on the first call and kept in the freeze state, so the reference stays good for as long as
// that state does. The freeze state must already exist, as it is not tested here.
playback::RefreshFreezes& refresh_freezes(NativeApp& app) {
    if (!app.freeze->refresh) {
        app.freeze->refresh = std::make_unique<AppRefreshFreezes>(app);
    }
    return *app.freeze->refresh;
}

}  // namespace quova_app_frame
