/*
 * Gathers the application's state into the contexts that rack edits and plug-in scans work on, and
 * runs their steps. Every entry point that needs a context builds a new one, since it mixes
 * references to live state with facts read at that moment, such as which other work is running.
 * Requests made in the shell arrive in one action and are taken out of it as they are carried out.
 * Pending rack edits and scans are then moved forward by the tick functions.
 */
#include "quova/app/frame/plugin_work.h"

#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/document/wiring_queue.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/editor_voice.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/preset_loads.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/config_paths.h"

namespace quova_app_frame {

namespace plugins = quova_app_control_plugins;
namespace document = quova_app_control::document;

namespace {

quova_app_playback::AppAudio* coordinator(NativeApp& app) {
    // The result is null when the application's audio is empty or of another type, so users of
    // this pointer have to allow for that.
    return dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
}

// These are plain values read once, so they describe the moment of the call and do not follow
// later changes. `app.documents` must exist.
plugins::OtherWork other_work(NativeApp& app) {
    const auto& docs = *app.documents;
    plugins::OtherWork work;
    work.export_running = app.exports && app.exports->pending.has_value();
    // A quit that has left its idle state is reported as a save, even when no save is in progress
    // yet.
    work.save = document::save_in_progress(docs) || docs.quit_state != document::QuitState::Idle;
    work.open = docs.pending_open.has_value() || docs.deferred_open.has_value();
    work.document_load = docs.deferred_load.has_value();
    work.source_apply = docs.apply_pending;
    if (app.playback) {
        // This host carries just the three references and none of the callbacks that
        // `refresh_host` installs. It serves only to ask whether a refresh is wanted, and that is
        // asked only when neither a pending refresh nor a resume plan has settled the answer.
        quova_app_playback::RefreshHost host{app.view->shell, app.audio, *app.support->retirement};
        work.audio_refresh = app.playback->pending_refresh.has_value() || app.playback->resume_plan.has_value() ||
                             quova_app_playback::refresh_wanted(*app.playback, host);
    }
    if (app.freeze) {
        work.freeze = app.freeze->control.slot.has_value() || app.freeze->control.batch.has_value();
        work.freeze_restore = app.freeze->restore.is_pending();
    }
    work.playing = app.view->shell.transport == quova_app_shell::Transport::Playing;
    return work;
}

}  // namespace

plugins::RackEditContext rack_edit_context(NativeApp& app) {
    // The managers, their voices and editor, and the documents are dereferenced without a check,
    // so the caller must know that they exist.
    auto& managers = *app.managers;
    auto& shell = app.view->shell;
    plugins::RackEditContext context{shell,
                                     managers.rack_edit,
                                     *managers.voices,
                                     managers.racks,
                                     coordinator(app),
                                     *managers.editor,
                                     app.documents->file_notice};
    context.file_notice_told = &app.documents->file_notice_told;
    context.work = other_work(app);
    if (const auto& wait = managers.editor_voice) {
        // The wait is handed over as a part and, if it involves a rack, that rack's id; a wait
        // without a rack leaves the second fact empty.
        context.editor_wait = plugins::EditorWaitFacts{wait->part, std::nullopt};
        if (wait->rack) {
            context.editor_wait->rack = wait->rack->id;
        }
    }
    context.part_has_frozen_audio = [&app](std::size_t part) {
        return app.freeze && app.freeze->stems.entries().contains(part);
    };
    context.drop_frozen_rack = [&app](quova_app_racks::RackId rack) {
        if (!app.freeze) {
            return;
        }
        // The entry is taken out of the store first and kept in `removed`, so its stamp and
        // artifacts can still be used below. A rack without frozen audio ends here, and no part's
        // frozen mark changes.
        auto removed = app.freeze->racks.remove(rack);
        if (!removed) {
            return;
        }
        // The parts to unmark come from the stamp stored with the frozen audio and not from the
        // shell's present racks, whose members may differ by now.
        for (const auto& member : removed->stamp.rack.members) {
            quova_app_shell::set_part_frozen(app.view->shell, member.part_index, false);
        }
        // The artifacts are passed to the audio side to be retired away from the UI thread.
        // Without a coordinator they stay in `removed` and go when this callback returns.
        if (auto* audio = coordinator(app)) {
            audio->retire_frozen_racks_off_ui({std::move(removed->artifacts)});
        }
    };
    context.abandon_wiring_queue = [&app] {
        document::abandon_wiring_queue(app.view->wiring_queue, *app.documents, app.view->shell);
    };
    // The context gets a pointer into the playback block, so that a retry noted by the rack edit
    // is still there after the context is gone. Without playback the pointer keeps its default.
    if (app.playback) {
        context.return_mix_retry = &app.playback->rack_return_mix_retry;
    }
    return context;
}

void begin_rack_edit(NativeApp& app, quova_app_racks::RackDraftApplyRequest request) {
    auto context = rack_edit_context(app);
    plugins::begin_rack_edit(context, std::move(request));
}

void tick_rack_edit(NativeApp& app) {
    // Checking first spares an idle frame the work of gathering the busy facts for a context it
    // would not use.
    if (!app.managers || !app.managers->rack_edit.pending) {
        return;
    }
    auto context = rack_edit_context(app);
    plugins::tick_rack_edit(context);
}

void apply_track_plugin_assignment(NativeApp& app, std::size_t part,
                                   std::optional<quova_app_racks::PartInstrument> instrument) {
    auto context = rack_edit_context(app);
    plugins::AssignmentHooks hooks;
    hooks.restore_live_voice = [&app](std::size_t p) { restore_live_voice_after_editor(app, p); };
    // This hook only starts the load. The preset's state is applied by `tick_preset_loads` in a
    // later frame, so the assignment does not wait for the file to be read.
    hooks.load_curated_default = [&app](std::size_t p) { begin_curated_default_load(app, p); };
    plugins::apply_track_plugin_assignment(context, hooks, part, std::move(instrument));
}

namespace {

plugins::ScanContext scan_context(NativeApp& app) {
    // The managers and the settings must both exist, which every caller checks before it asks for
    // a context.
    auto& managers = *app.managers;
    auto& settings = *app.settings;
    plugins::ScanContext context{managers.scan, managers.catalog, managers.enabled, settings.plugin_preferences};
    context.save_preferences = [&settings] {
        // When no path for the preferences file can be had, nothing is written and the preferences
        // live on in memory only.
        if (const auto file =
                quova_app_support::config_paths::quova_config_file(quova_app_catalog::kPluginPreferencesFileName)) {
            settings.plugin_preferences.save_to(*file);
        }
    };
    context.show_event = [&settings](const quova_app_catalog::ScanEvent& event) {
        quova_app_views_settings::take_scan_event(settings.plugins, settings.plugin_preferences, event);
    };
    context.scan_started = [&app, &settings](bool forced) {
        settings.plugins.scan_started();
        // Only a forced scan opens the plug-in settings, and not while the effects view has a
        // target. An unforced scan leaves the page as it is.
        if (forced && !app.view->shell.effects_ui.target) {
            settings.plugins.open = true;
        }
    };
    context.scan_not_started = [&settings] { settings.plugins.scan_ended(); };
    context.start_thread = [](std::function<void()> body) {
        return quova_app_support::background_cleanup::normal_thread_start()("quova-instrument-scan", std::move(body));
    };
    // The time is read once per context, so all decisions based on it within one step agree.
    context.now = plugins::ScanClock::now();
    return context;
}

/// A part of a shared rack retries its rack; any other part asks for its own voice again.
void retry_instrument(NativeApp& app, std::size_t part) {
    const auto* rack = plugins::rack_of_part(app.view->shell, part);
    if (rack && !plugins::is_dedicated(*rack)) {
        (void)app.managers->racks.retry(rack->id);
    } else {
        open_live_voice(app, part);
    }
}

}  // namespace

void tick_instrument_scan(NativeApp& app) {
    if (!app.managers || !app.settings) {
        return;
    }
    auto context = scan_context(app);
    // A redraw is asked for only when the step reports a change, so a frame without scan events
    // does not cause another one.
    if (plugins::tick_instrument_scan_events(context)) {
        app.loop->redraw_requested = true;
    }
}

void tick_instrument_dialog_scan(NativeApp& app) {
    if (!app.managers || !app.settings) {
        return;
    }
    auto context = scan_context(app);
    // An effects target counts like the open settings page, because plug-ins are listed there too.
    const bool lists_plugins = app.settings->plugins.open || app.view->shell.effects_ui.target.has_value();
    // The Instruments dialog opens its own scans once it exists; until then only the pages that list plug-ins do.
    plugins::tick_instrument_dialog_scan(context, false, lists_plugins, false);
}

void start_plugin_scan(NativeApp& app) {
    if (!app.managers || !app.settings) {
        return;
    }
    auto context = scan_context(app);
    (void)plugins::start_instrument_scan(context, false);
}

void apply_plugin_requests(NativeApp& app, quova_app_shell::NativeShellAction& action) {
    if (!app.managers) {
        return;
    }
    // Editor requests are carried out before a new assignment from the same action, so the
    // assignment meets the editor as those requests left it.
    apply_editor_requests(app, action);
    // Taking the request out with `std::exchange` clears it in the action, so applying the same
    // action again does not assign the instrument twice. The requests below are taken the same
    // way.
    if (auto assignment = std::exchange(action.plugin_assignment, std::nullopt)) {
        apply_track_plugin_assignment(app, assignment->first, std::move(assignment->second));
        request_redraw_all(app);
    }
    if (const auto part = std::exchange(action.retry_voice_part, std::nullopt)) {
        retry_instrument(app, *part);
        request_redraw_all(app);
    }
    // Assignments and retries need only the managers; the scan requests from here on also need the
    // settings.
    if (!app.settings) {
        return;
    }
    if (std::exchange(action.rescan_plugins, false)) {
        auto context = scan_context(app);
        plugins::request_rescan(context);
        request_redraw_all(app);
    }
    // Stop goes before skip. When both are set, the scan is stopped and the skip request is not
    // looked at in this call.
    if (std::exchange(action.stop_scan, false)) {
        plugins::stop_scan(app.managers->scan);
        // The page shows the scan as stopped only if a scan is still present after the stop
        // request; without one the flag becomes false.
        app.settings->plugins.scan_stopped = app.managers->scan.scan.has_value();
    } else if (std::exchange(action.skip_scanned_plugin, false)) {
        plugins::skip_scanned_plugin(app.managers->scan);
    }
}

bool rack_edits_held_by_other_work(NativeApp& app) {
    // This uses the same facts that `rack_edit_context` puts into its context, so queued wiring
    // and a direct rack edit judge other work alike.
    return plugins::other_work_refusal(other_work(app)).has_value();
}

}  // namespace quova_app_frame
