/*
 * Runs file commands and decides when a quit or a replaced document must first ask about unsaved
 * changes. An operation that has to ask is held in d.guarded, a single slot, until
 * apply_guard_choice saves, discards or cancels. A quit takes a longer path: begin_quit_preflight
 * starts it, tick_quit_preflight carries it through a running save and a plug-in state capture,
 * and apply_quit_preflight acts on the decision. The quit state and the generations noted at the
 * start live in Documents, so a later tick can tell whether the document or its effects changed
 * meanwhile.
 */
#include "quova/app/control/document/file_commands.h"

#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace {

// These kinds drop the open document and so ask about unsaved changes; saving, exporting and
// clearing the recent list run without a prompt.
bool replaces_document(const FileCommand& c) {
    return c.kind == FileCommand::Kind::New || c.kind == FileCommand::Kind::Open ||
           c.kind == FileCommand::Kind::OpenPath;
}

void choose_and_open(Documents& d, DocumentHost& host) {
    auto* dialogs = host.dialogs();
    if (dialogs == nullptr) {
        set_file_notice(d, std::string(quova_app_support::i18n::tr("No file dialog can be shown on this desktop.")));
        return;
    }
    auto chosen = dialogs->open_file(open_dialog_filters());
    if (!chosen) {
        set_file_notice(d, chosen.error().text);
        return;
    }
    // A successful dialog can still return no path; then nothing opens and no notice is set.
    if (*chosen) {
        open_path(d, host, **chosen);
    }
}

// The question has been answered by now, so this goes straight to quit or handle_file_command;
// request_file_command would find the document still dirty and ask again.
void run_guarded(Documents& d, DocumentHost& host, PendingGuarded guarded) {
    if (guarded.is_quit()) {
        host.quit();
    } else {
        handle_file_command(d, host, std::get<FileCommand>(std::move(guarded.operation)));
    }
}

// The prompt's Save: the held operation waits on the save and runs when it has finished.
void save_then(Documents& d, DocumentHost& host, PendingGuarded guarded) {
    auto& jobs = *d.save;
    switch (save_session(d, host, false)) {
        case SaveStart::Started:
            // The started save sits in one of three places, and the operation is attached to the
            // first one found.
            if (jobs.running) {
                jobs.running->resume = std::move(guarded);
            } else if (jobs.capture_pending) {
                jobs.capture_pending->resume = std::move(guarded);
            } else if (jobs.deferred) {
                jobs.deferred->resume = std::move(guarded);
            }
            break;
        case SaveStart::Busy:
            // Another save is already under way. The operation joins it only where no other is
            // waiting to resume; failing that, it returns to d.guarded, to be answered again.
            if (jobs.running && !jobs.running->resume) {
                jobs.running->resume = std::move(guarded);
            } else if (jobs.capture_pending && !jobs.capture_pending->resume) {
                jobs.capture_pending->resume = std::move(guarded);
            } else {
                d.guarded = std::move(guarded);
            }
            break;
        case SaveStart::Deferred:
            // The save waits for the live effect states; what it held back runs after it.
            if (host.effect_capture_pending()) {
                jobs.parked_for_effects = std::pair{std::move(guarded), d.document_generation};
            } else {
                d.guarded = std::move(guarded);
            }
            break;
        case SaveStart::AudioLoading:
            d.guarded = std::move(guarded);
            break;
        // The held operation is dropped, so a save that did not start cannot lead on to a quit or
        // a replaced document.
        case SaveStart::NotStarted:
            break;
    }
}

// The captured live effect states, like a running save, decide what is unsaved: the check waits for both.
bool save_or_capture_running(const Documents& d, DocumentHost& host) {
    return save_in_progress(d) || host.effect_capture_pending();
}

QuitDecision decide_now(Documents& d, DocumentHost& host) {
    return document_dirty_now(d, host) ? QuitDecision::Ask : QuitDecision::Quit;
}

// The open plug-in editor's newest state decides whether the document is dirty: the check waits for it first.
QuitDecision capture_then_decide(Documents& d, DocumentHost& host) {
    // Read before the capture starts, so a change made while it runs shows up as a different
    // number.
    const auto effect_changes = host.shell().effects_generation;
    // Without a revision there is no capture to wait for, so the decision falls at once.
    if (auto revision = host.begin_plugin_state_capture()) {
        d.quit_state = QuitState::Capturing;
        d.quit_capture_revision = *revision;
        d.quit_effect_changes = effect_changes;
        return QuitDecision::Wait;
    }
    return decide_now(d, host);
}

}  // namespace

QuitDecision begin_quit_preflight(Documents& d, DocumentHost& host) {
    if (host.rack_routing_pending()) {
        d.quit_deferred = true;
        host.request_redraw();
        return QuitDecision::Wait;
    }
    d.quit_deferred = false;
    // A second request while a quit is being checked, or while its prompt is open, restarts
    // nothing and waits with the first.
    if (d.quit_state != QuitState::Idle || (d.guarded && d.guarded->is_quit())) {
        return QuitDecision::Wait;
    }
    d.quit_generation = d.document_generation;
    d.quit_effect_changes = host.shell().effects_generation;
    if (save_or_capture_running(d, host)) {
        d.quit_state = QuitState::WaitingForSave;
        return QuitDecision::Wait;
    }
    return capture_then_decide(d, host);
}

QuitDecision tick_quit_preflight(Documents& d, DocumentHost& host) {
    if (host.rack_routing_pending()) {
        d.quit_deferred = true;
        return QuitDecision::Wait;
    }
    if (d.quit_state == QuitState::Idle) {
        return QuitDecision::Nothing;
    }
    if (d.document_generation != d.quit_generation) {
        // Another document was installed: the quit is abandoned.
        if (d.quit_state == QuitState::Capturing) {
            host.cancel_plugin_state_capture();
        }
        d.quit_state = QuitState::Idle;
        return QuitDecision::Nothing;
    }
    if (d.quit_state == QuitState::Capturing) {
        const auto polled = host.poll_plugin_state_capture(d.quit_capture_revision);
        // Compared before the poll result is used: if effects_generation was 12 at the start and
        // is 13 now, even a finished capture is out of date, so it is cancelled and the user is
        // asked.
        if (host.shell().effects_generation != d.quit_effect_changes) {
            host.cancel_plugin_state_capture();
            d.quit_state = QuitState::Idle;
            return QuitDecision::Ask;
        }
        switch (polled) {
            case PluginStateCapture::Capturing:
                return QuitDecision::Wait;
            case PluginStateCapture::Captured:
                d.quit_state = QuitState::Idle;
                return decide_now(d, host);
            case PluginStateCapture::Failed:
                // The state could not be taken: the user decides, with nothing lost behind their back.
                host.cancel_plugin_state_capture();
                d.quit_state = QuitState::Idle;
                return QuitDecision::Ask;
        }
    }
    // Reached in WaitingForSave, since each capture result above returns.
    if (save_or_capture_running(d, host)) {
        return QuitDecision::Wait;
    }
    // Set before the call, which moves the state on to Capturing if a capture begins; the other
    // way round would erase that.
    d.quit_state = QuitState::Idle;
    return capture_then_decide(d, host);
}

void apply_quit_preflight(Documents& d, DocumentHost& host, QuitDecision decision) {
    if (host.rack_routing_pending()) {
        // A decision already made is not acted on while the racks are re-routed: even Quit turns
        // into a deferred quit.
        if (decision != QuitDecision::Nothing) {
            d.quit_deferred = true;
            host.request_redraw();
        }
        return;
    }
    switch (decision) {
        case QuitDecision::Wait:
        case QuitDecision::Nothing:
            break;
        case QuitDecision::Ask:
            // A default PendingGuarded stands for the quit itself; run_guarded later tells it from
            // a file command through is_quit.
            d.guarded = PendingGuarded{};
            host.request_redraw();
            break;
        case QuitDecision::Quit:
            host.quit();
            break;
    }
}

std::vector<platform::FileFilter> open_dialog_filters() {
    return {{std::string(quova_app_support::i18n::tr("Scores & sessions")), {"qsn", "abc", "xml", "musicxml", "mxl"}}};
}

void handle_file_command(Documents& d, DocumentHost& host, const FileCommand& command) {
    // Cleared first, so an older notice goes away while one set by the command below stays.
    d.file_notice.reset();
    switch (command.kind) {
        case FileCommand::Kind::New:
            load_document(d, host, model::SourceDocument{std::string(kNewDocumentTemplate), 1, model::SourceKind::Abc},
                          std::nullopt);
            break;
        case FileCommand::Kind::Open:
            choose_and_open(d, host);
            break;
        case FileCommand::Kind::OpenPath:
            open_path(d, host, command.path);
            break;
        case FileCommand::Kind::ClearRecent:
            d.recent.paths.clear();
            d.recent.save();
            break;
        case FileCommand::Kind::Save:
        case FileCommand::Kind::SaveAs:
            (void)save_session(d, host, command.kind == FileCommand::Kind::SaveAs);
            break;
        case FileCommand::Kind::Export:
            break;
    }
    host.request_redraw();
}

void request_file_command(Documents& d, DocumentHost& host, FileCommand command) {
    // The dirty check runs only for replacing commands. A newer one overwrites what d.guarded
    // held, so the prompt concerns the latest request.
    if (replaces_document(command) && document_dirty_now(d, host)) {
        d.guarded = PendingGuarded{std::move(command)};
        host.request_redraw();
        return;
    }
    handle_file_command(d, host, command);
}

void apply_guard_choice(Documents& d, DocumentHost& host, GuardChoice choice) {
    if (!d.guarded) {
        return;
    }
    auto guarded = std::move(*d.guarded);
    // Emptied before the choice runs, because save_then may put the operation back; a later reset
    // would lose it.
    d.guarded.reset();
    // Either answer but Save ends the wait for a failed effect operation's retry, and what was parked with it.
    if (choice != GuardChoice::Save && host.cancel_effect_retry_intent()) {
        d.save->parked_for_effects.reset();
    }
    switch (choice) {
        case GuardChoice::Discard:
            run_guarded(d, host, std::move(guarded));
            break;
        case GuardChoice::Cancel:
            break;
        case GuardChoice::Save:
            save_then(d, host, std::move(guarded));
            break;
    }
    host.request_redraw();
}

void request_quit(Documents& d, DocumentHost& host) {
    apply_quit_preflight(d, host, begin_quit_preflight(d, host));
}

}  // namespace quova_app_control::document
