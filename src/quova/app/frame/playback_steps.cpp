/*
 * Runs the playback refresh and the audio rebuilds on the application's state. Each entry point
 * builds a fresh `RefreshHost` from the state blocks and hands it to the playback code together
 * with `app.playback`. Through the host's callbacks that code can ask what stands in the way of
 * replacing the audio, or have the effect states captured first. In that case the replacement is
 * carried on later by `continue_replacement`, which builds a new host of its own.
 */
#include "quova/app/frame/playback_steps.h"

#include <chrono>

#include "quova/app/control/document/documents.h"
#include "quova/app/control/plugins/voice_admission_refresh.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"

namespace quova_app_frame {

namespace playback = quova_app_playback;
namespace effects = quova_app_control_effects;

namespace {

/// Carries on what waited for the live effect states to be captured.
void continue_replacement(NativeApp& app, playback::AudioReplacement what) {
    // The host is built again in these branches instead of being kept by the continuation, because
    // it holds raw pointers to the voices, racks and freezes as they stood when it was made.
    switch (what) {
        case playback::AudioReplacement::Refresh:
            tick_playback(app);
            return;
        case playback::AudioReplacement::Rebuild: {
            auto host = refresh_host(app);
            playback::rebuild_audio(*app.playback, host);
            request_redraw_all(app);
            return;
        }
        case playback::AudioReplacement::StreamLossTeardown: {
            auto host = refresh_host(app);
            auto& state = *app.playback;
            // A returned deferral is noted in the recovery state with the current time; an empty
            // result notes nothing. The windows are redrawn either way.
            if (const auto deferral = playback::rebuild_output_after_stream_loss(state, host)) {
                state.recovery.rebuild_deferred(std::chrono::steady_clock::now(), *deferral);
            }
            request_redraw_all(app);
            return;
        }
    }
}

/// With an effect graph installed, its live states are captured before the audio is replaced.
bool hold_for_effects(NativeApp& app, playback::AudioReplacement what) {
    // False tells the caller that nothing has to be captured, so the replacement is not held.
    if (!app.effects || !effects_host(app).installed_status()) {
        return false;
    }
    // `what` is captured by value, since the continuation can run after this call has returned.
    return effects::capture_effects_before(app.effects->runtime, effects_host(app),
                                           [&app, what](effects::EffectsHost&) { continue_replacement(app, what); });
}

bool effects_busy(const NativeApp& app) {
    if (!app.effects) {
        return false;
    }
    const auto& runtime = app.effects->runtime;
    // A continuation left behind by a failed dispatch does not count as busy. With nothing in
    // flight, a continuation waiting and a failed dispatch, this gives false, while
    // `rebuild_deferral` answers `EffectsNeedRetry`.
    return runtime.in_flight.has_value() || (runtime.effect_continuation && !runtime.failed_dispatch);
}

std::optional<playback::RebuildDeferral> rebuild_deferral(const NativeApp& app) {
    using playback::RebuildDeferral;
    // Only the first obstacle found is reported. With a failed dispatch and a freeze both present,
    // the answer is `EffectsNeedRetry`, and `FreezeBusy` comes up only once the obstacles before
    // it are gone.
    if (app.effects && app.effects->runtime.failed_dispatch) {
        return RebuildDeferral::EffectsNeedRetry;
    }
    if (app.managers && app.managers->rack_edit.pending) {
        return RebuildDeferral::RackEditPending;
    }
    if (app.managers && app.managers->editor &&
        (app.managers->editor->held_part() || app.managers->editor->held_rack())) {
        return RebuildDeferral::EditorBusy;
    }
    if (freeze_work_pending(app)) {
        return RebuildDeferral::FreezeBusy;
    }
    return std::nullopt;
}

}  // namespace

playback::RefreshHost refresh_host(NativeApp& app) {
    playback::RefreshHost host{app.view->shell, app.audio, *app.support->retirement, &refresh_freezes(app)};
    host.voices = app.managers ? app.managers->voices.get() : nullptr;
    // The racks and their retirement sink are filled in together with the voices, so a host with
    // voices also has both.
    if (host.voices != nullptr) {
        host.racks = &app.managers->racks;
        host.rack_retirement =
            std::make_shared<quova_app_racks_voices::CoordinatorRetirementSink>(host.voices->rack_retirement_sink());
    }
    // The callbacks look the state blocks up when they are called, so they see changes made after
    // the host was built.
    host.rack_edit_pending = [&app] { return app.managers && app.managers->rack_edit.pending.has_value(); };
    host.hold_for_effects = [&app](playback::AudioReplacement what) { return hold_for_effects(app, what); };
    host.effects_busy = [&app] { return effects_busy(app); };
    host.rebuild_deferral = [&app] { return rebuild_deferral(app); };
    host.invalidate_voice_admission = [&app] {
        if (app.managers && app.managers->voices) {
            quova_app_control_plugins::invalidate_voice_admission(app.managers->admission, *app.managers->voices,
                                                                  app.managers->racks);
        }
    };
    host.remember_output_authority = [&app] { remember_current_output_authority(app); };
    host.cancel_seek_relocation = [&app] {
        // The wanted seek and its timer are cleared together, so that neither is left to act
        // without the other.
        if (app.loop) {
            app.loop->pending_seek.reset();
            app.loop->timers.seek.reset();
        }
    };
    host.session_playback = [&app]() -> const quova_score::projection::PlaybackProjection* {
        // A session built from text plays only its MusicXML; its typed document is a placeholder.
        if (!app.documents) {
            return nullptr;
        }
        const auto& session = app.documents->session;
        // The second condition gives null for a session that has a compiled result but no current
        // one.
        if (session.native_mode || (session.compiled && session.current_compiled() == nullptr)) {
            return nullptr;
        }
        return &session.playback;
    };
    host.metronome_plan = [&app]() -> const playback::ProjectedMetronomePlan* {
        if (!app.documents || !app.documents->session.metronome) {
            return nullptr;
        }
        // The pointer leads into the session's own optional, so it holds only as long as that plan
        // stays in place.
        return &*app.documents->session.metronome;
    };
    return host;
}

void tick_playback(NativeApp& app) {
    // `app.playback` must exist here, while `flush_carried_voices` accepts an application without
    // it.
    auto host = refresh_host(app);
    playback::tick_playback_refresh(*app.playback, host);
}

void flush_carried_voices(NativeApp& app) {
    if (!app.playback) {
        return;
    }
    auto host = refresh_host(app);
    playback::flush_carried_voices(*app.playback, host);
}

}  // namespace quova_app_frame
