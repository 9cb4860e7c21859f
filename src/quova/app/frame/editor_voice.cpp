#include "quova/app/frame/editor_voice.h"

#include <utility>
#include <vector>

#include "quova/app/control/export/begin_export.h"
#include "quova/app/control/plugins/rack_edit.h"
#include "quova/app/editors/assignment_match.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/job/pending_freeze.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/support/i18n.h"

namespace quova_app_frame {

namespace plugins = quova_app_control_plugins;
namespace i18n = quova_app_support::i18n;

namespace {

quova_app_playback::AppAudio* coordinator(NativeApp& app) {
    return dynamic_cast<quova_app_playback::AppAudio*>(app.audio.get());
}

void set_export_note(NativeApp& app, std::string text) {
    if (app.exports) {
        app.exports->note =
            quova_app_control::exporting::ExportNote{std::move(text), quova_app_control::exporting::Clock::now()};
    }
    request_redraw_all(app);
}

/// The shared rack the part plays in: a bank, a rack of several members, or one member that does not play the
/// rack's whole instrument. None for a dedicated instrument or a part outside every rack.
const quova_app_racks::InstrumentRack* shared_rack_of(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto* rack = plugins::rack_of_part(shell, part);
    return rack && !plugins::is_dedicated(*rack) ? rack : nullptr;
}

const quova_app_racks::InstrumentRack* document_rack(const quova_app_shell::ShellState& shell,
                                                     quova_app_racks::RackId id) {
    for (const auto& rack : *shell.racks) {
        if (rack.id == id) {
            return &rack;
        }
    }
    return nullptr;
}

/// The output the editor's audition plays into: the running output, else the saved selection's shape.
plugins::EditorOutput editor_output(NativeApp& app) {
    plugins::EditorOutput output;
    if (const auto* audio = coordinator(app); audio && audio->backend()) {
        const auto& backend = *audio->backend();
        // The audition looks the device up by its identifier; a name would never be found.
        output.device = backend.config().device_id;
        output.buffer = backend.config().buffer;
        output.sample_rate = backend.config().sample_rate;
        output.channels = backend.config().channels;
        output.stream_rate = backend.sample_rate();
        if (backend.is_realtime()) {
            output.block_frames = backend.output_block_frames();
        }
        return output;
    }
    if (app.playback) {
        if (const auto* chosen = std::get_if<quova_audio::backend::ExplicitOutput>(&app.playback->output_selection)) {
            output.device = chosen->device_id;
            output.buffer = chosen->buffer;
            output.sample_rate = chosen->sample_rate;
            output.channels = chosen->channels;
        }
    }
    return output;
}

/// The rack manager's editor handle for the part's shared rack, as the shell holds it; 0 without one.
std::uint64_t shell_editor_generation(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto token = quova_app_shell::rack_editor_token_for_part(shell, part);
    return token ? token->lifecycle_generation : 0;
}

/// Asks the dedicated part's live voice to let go, when the voice manager still holds one.
bool release_live_voice(AudioManagers& managers, std::size_t part) {
    if (!managers.voices->holds_voice(part)) {
        return false;
    }
    managers.voices->submit(quova_app_racks_voices::voice_job::Stop{part, 0});
    return true;
}

bool freeze_holds(const NativeApp& app, std::size_t part) {
    return app.freeze && quova_app_freeze_job::freeze_holds_part(app.freeze->control.slot, part);
}

/// Opens the editor on the part with the output as it is now, then gives back the live voices of the part it
/// held before and of the requested part when it did not take it.
void open_and_restore(NativeApp& app, std::size_t part, std::uint64_t rack_editor) {
    auto& editor = *app.managers->editor;
    auto& shell = app.view->shell;
    const auto before = editor.held_part();
    editor.open_selected_with_rack(part, shell, editor_output(app), rack_editor);
    const auto now = editor.held_part();
    if (now == before) {
        return;
    }
    std::vector<std::size_t> restored;
    if (before && *before != part) {
        restored.push_back(*before);
    }
    if (now != part) {
        restored.push_back(part);
    }
    for (std::size_t p : restored) {
        restore_live_voice_after_editor(app, p);
    }
}

void request_editor(NativeApp& app, std::size_t part) {
    auto& managers = *app.managers;
    auto& shell = app.view->shell;
    auto& editor = *managers.editor;
    const auto sessions = editor.sessions(shell);
    const auto* part_rack = plugins::rack_of_part(shell, part);
    // A rack's editor is shown again, never opened twice.
    if (sessions.token_rack && part_rack && *sessions.token_rack == part_rack->id) {
        if (sessions.token_current && sessions.open_part) {
            editor.reshow_editor(*sessions.open_part);
        }
        return;
    }
    if (sessions.open_part == part) {
        editor.reshow_editor(part);
        return;
    }
    // Another open on its way settles first.
    if (sessions.settling) {
        return;
    }
    if (managers.rack_edit.pending) {
        return set_export_note(app, std::string(kEditorWaitsForRackEdit));
    }
    if (app.freeze && app.freeze->restore.is_pending()) {
        return set_export_note(app, std::string(i18n::tr(kEditorWaitsForSessionAudio)));
    }
    if (managers.editor_voice && managers.editor_voice->part == part) {
        return;
    }
    if (freeze_holds(app, part)) {
        return set_export_note(app, std::string(i18n::tr(kEditorWaitsForFreeze)));
    }

    abandon_editor_voice_wait(app);
    const auto& instruments = *shell.part_instruments;
    if (part >= instruments.size() || !instruments[part]) {
        open_plugin_editor_now(app, part);
        return;
    }
    PendingEditorVoice wait{part, *instruments[part], std::nullopt, false};
    if (const auto* rack = shared_rack_of(shell, part)) {
        auto* audio = coordinator(app);
        if (audio == nullptr) {
            return set_export_note(app, std::string(kRackNotReadyForEditor));
        }
        const auto signature = rack->lifecycle_route_signature();
        const auto id = rack->id;
        auto sink = managers.voices->rack_retirement_sink();
        const auto [began, generation] = managers.racks.begin_editor(*audio, rack_document(shell, managers), sink, id);
        if (!began) {
            return set_export_note(app, std::string(kRackNotReadyForEditor));
        }
        wait.rack = PendingEditorVoice::SharedRack{id, generation, signature};
        wait.release_requested = true;
    } else {
        wait.release_requested = release_live_voice(managers, part);
    }
    quova_app_shell::invalidate_part_identity_for_editor(shell, part);
    managers.editor_voice = std::move(wait);
    request_redraw_all(app);
}

/// A cancelled open whose helper never ended is let go: the part's instrument can be retried or replaced.
void reset_stuck_open(NativeApp& app, std::size_t part) {
    auto& managers = *app.managers;
    auto& shell = app.view->shell;
    managers.editor->drop_cancelled_open();
    if (const auto* rack = shared_rack_of(shell, part)) {
        const auto& phases = managers.racks.phases();
        const auto phase = phases.find(rack->id);
        const auto generation = quova_app_shell::rack_lifecycle_generation(shell, rack->id);
        auto* audio = coordinator(app);
        if (audio && phase != phases.end() && phase->second.kind == quova_app_racks_manager::RackPhaseKind::Editing &&
            generation == phase->second.generation) {
            managers.racks.fail(*audio, rack->id, std::string(i18n::tr(kStuckEditorReset)));
        }
    } else {
        reopen_live_voice(app, part);
    }
    set_export_note(app, std::string(i18n::tr(kStuckEditorReset)));
}

void close_editor(NativeApp& app, std::size_t part) {
    auto& managers = *app.managers;
    const auto sessions = managers.editor->sessions(app.view->shell);
    if (managers.editor_voice && managers.editor_voice->part == part) {
        abandon_editor_voice_wait(app);
    } else if (sessions.cancelled_part != part && sessions.showing_part == part) {
        managers.editor->close(app.view->shell);
    }
    if (sessions.cancelled_part == part && sessions.cancelled_stuck) {
        reset_stuck_open(app, part);
    }
    request_redraw_all(app);
}

/// The rack manager still takes the rack out of play for this editor generation.
bool rack_leaving_for(const AudioManagers& managers, const PendingEditorVoice::SharedRack& rack) {
    const auto& phases = managers.racks.phases();
    const auto at = phases.find(rack.id);
    return at != phases.end() && at->second.generation == rack.lifecycle_generation;
}

/// Racks whose editor wait was given up are given back once they have let go; one that moved on is forgotten.
void finish_racks_leaving_editor(AudioManagers& managers) {
    std::erase_if(managers.racks_leaving_editor, [&](const PendingEditorVoice::SharedRack& rack) {
        if (managers.racks.rack_released(rack.id, rack.lifecycle_generation)) {
            (void)managers.racks.finish_editor(rack.id, rack.lifecycle_generation);
            return true;
        }
        return !rack_leaving_for(managers, rack);
    });
}

}  // namespace

void open_plugin_editor_now(NativeApp& app, std::size_t part) {
    if (!app.managers) {
        return;
    }
    const auto& shell = app.view->shell;
    open_and_restore(app, part, shared_rack_of(shell, part) ? shell_editor_generation(shell, part) : 0);
}

void restore_live_voice_after_editor(NativeApp& app, std::size_t part) {
    if (!app.managers) {
        return;
    }
    const auto& shell = app.view->shell;
    if (const auto* rack = shared_rack_of(shell, part)) {
        // The rack manager reopens the rack's worker, and only when the handle matches its editor phase.
        (void)app.managers->racks.finish_editor(rack->id, shell_editor_generation(shell, part));
        return;
    }
    reopen_live_voice(app, part);
}

void abandon_editor_voice_wait(NativeApp& app) {
    if (!app.managers) {
        return;
    }
    auto& managers = *app.managers;
    const auto wait = std::exchange(managers.editor_voice, std::nullopt);
    if (!wait || !wait->release_requested) {
        return;
    }
    // A rack still on its way out of play would reach its editor phase with no editor to give it back.
    if (wait->rack && !managers.racks.rack_released(wait->rack->id, wait->rack->lifecycle_generation) &&
        rack_leaving_for(managers, *wait->rack)) {
        return managers.racks_leaving_editor.push_back(*wait->rack);
    }
    restore_live_voice_after_editor(app, wait->part);
}

bool editor_holds_part(const NativeApp& app, std::size_t part) {
    if (!app.managers) {
        return false;
    }
    const auto& wait = app.managers->editor_voice;
    return app.managers->editor->session_holds_part(part) || (wait && wait->part == part);
}

void tick_editor_voice_wait(NativeApp& app) {
    if (!app.managers) {
        return;
    }
    finish_racks_leaving_editor(*app.managers);
    if (!app.managers->editor_voice) {
        return;
    }
    auto& managers = *app.managers;
    auto& shell = app.view->shell;
    auto& wait = *managers.editor_voice;
    if (wait.rack) {
        const auto* rack = document_rack(shell, wait.rack->id);
        if (!rack ||
            quova_app_shell::rack_lifecycle_generation(shell, wait.rack->id) != wait.rack->lifecycle_generation ||
            rack->lifecycle_route_signature() != wait.rack->route_signature) {
            return abandon_editor_voice_wait(app);
        }
    }
    if (!quova_app_editors::assignment_still_matches(shell, wait.part, wait.instrument.uid, wait.instrument.path)) {
        return abandon_editor_voice_wait(app);
    }
    if (wait.rack || release_live_voice(managers, wait.part)) {
        wait.release_requested = true;
    }
    const bool released = wait.rack ? managers.racks.rack_released(wait.rack->id, wait.rack->lifecycle_generation)
                                    : managers.voices->voice_released(wait.part);
    if (!released || freeze_holds(app, wait.part)) {
        return;
    }
    const auto opened = *std::exchange(managers.editor_voice, std::nullopt);
    if (opened.rack) {
        open_and_restore(app, opened.part, shell_editor_generation(shell, opened.part));
    } else {
        open_plugin_editor_now(app, opened.part);
    }
    request_redraw_all(app);
}

void apply_editor_requests(NativeApp& app, quova_app_shell::NativeShellAction& action) {
    if (!app.managers) {
        return;
    }
    if (const auto part = std::exchange(action.open_editor, std::nullopt)) {
        request_editor(app, *part);
    }
    if (const auto part = std::exchange(action.close_editor, std::nullopt)) {
        close_editor(app, *part);
    }
    if (std::exchange(action.editor_error_dismissed, false)) {
        app.managers->editor->dismiss_notice();
    }
}

}  // namespace quova_app_frame
