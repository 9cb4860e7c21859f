/*
 * Carries edited source text and history restores into the open score session, then brings the
 * audio host and the shell in line with the result. A request first passes gates that can hold it
 * back: live effect states must be captured and rack routing must have settled. A held request
 * leaves a mark in Documents, or a callback with the host that runs the whole function again. A
 * change that goes through ends in after_session_mutation, and history notices are set last
 * because refreshing the history clears them.
 */
#include "quova/app/control/document/edit.h"

#include <algorithm>

#include "quova/app/control/document/open.h"
#include "quova/app/shell/transport.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace {

// The history, made private before it is changed: a save may share the old list.
HistoryRows& private_history(Documents& d) {
    // A count of one means nobody else holds the rows, so they may change in place. Otherwise
    // d.history moves to a copy and the other holder keeps the rows it had.
    if (d.history.use_count() != 1) {
        d.history = std::make_shared<const HistoryRows>(*d.history);
    }
    return const_cast<HistoryRows&>(*d.history);
}

void set_history_notice(quova_app_shell::ShellState& shell, std::string text, bool is_error) {
    quova_app_shell::set_source_history_notice(shell, quova_app_shell::HistoryNotice{std::move(text), is_error});
}

}  // namespace

void sync_history_to_shell(Documents& d, DocumentHost& host) {
    auto& shell = host.shell();
    quova_app_shell::set_source_history(shell, quova_app_source::history_entries(*d.history, d.session.source.get()));
    quova_app_shell::set_source_history_notice(shell, std::nullopt);
}

void retry_source_sync(Documents& d, DocumentHost& host) {
    auto& shell = host.shell();
    // Read again after the sync, so a redraw is asked for only when this call cleared the flag.
    if (!shell.musicxml_retirement_pending) {
        return;
    }
    quova_app_source::sync_shell_source_from_session(shell, d.session.source_state());
    if (!shell.musicxml_retirement_pending) {
        host.request_redraw();
    }
}

void after_session_mutation(Documents& d, DocumentHost& host) {
    // Frozen audio no longer matches the score.
    host.drop_document_freezes();
    // The parts' plug-ins are kept: reloading them would cost seconds and lose what their editors changed.
    host.carry_live_voices();
    host.replace_audio();
    install_studio_projection_from_session(d, host);
    // Clears the history notice as well, so a caller with something to tell sets it after this
    // function returns.
    sync_history_to_shell(d, host);
}

void apply_source_edit(Documents& d, DocumentHost& host) {
    // The new score replaces the effect graph: its live states are captured first, and Apply runs again then,
    // with the text the editor holds at that moment.
    if (host.holds_live_effects()) {
        (void)host.capture_effects_before(
            [](Documents& later, DocumentHost& later_host) { apply_source_edit(later, later_host); }, std::nullopt);
        return;
    }
    // The racks are being re-routed: the new score waits until the audio engine has settled.
    if (host.rack_routing_pending() || !retirement_admits(host)) {
        d.apply_pending = true;
        return;
    }
    // Cleared before the read-only check below, so an edit refused there does not stay pending.
    d.apply_pending = false;
    const auto* source = d.session.source.get();
    // A MusicXML source is read-only in the editor once it compiled.
    if (source && source->kind == model::SourceKind::MusicXml && d.session.current_compiled()) {
        return;
    }
    auto& shell = host.shell();
    host.stop_audio();
    quova_app_shell::rewind_playhead(shell);
    std::string text = *shell.source_panel.text;
    // A false result skips the audio and studio refresh, but playback has already stopped and the
    // shell's source and history are still synced.
    if (d.session.update_source_text(std::move(text))) {
        after_session_mutation(d, host);
    }
    quova_app_source::sync_shell_source_from_session(shell, d.session.source_state());
    sync_history_to_shell(d, host);
    host.request_redraw();
}

// Ends a restore with an error: nothing stays pending, and the message goes in after the sync,
// which would otherwise wipe it.
void refuse_history_restore(Documents& d, DocumentHost& host, const quova_app_source::HistoryRestoreError& error) {
    d.pending_restore.reset();
    sync_history_to_shell(d, host);
    set_history_notice(host.shell(), error.message(), true);
    host.request_redraw();
}

void restore_history_revision(Documents& d, DocumentHost& host, const quova_app_shell::HistoryRestoreRequest& request) {
    auto& shell = host.shell();
    SessionAccess access(d.session);
    // Checked before the waits below, so a request refused here is answered at once instead of
    // being parked.
    if (auto refused = quova_app_source::preflight_history_restore(access, shell, *d.history, request)) {
        refuse_history_restore(d, host, *refused);
        return;
    }
    if (host.rack_routing_pending() || !retirement_admits(host)) {
        d.pending_restore = request;
        host.request_redraw();
        return;
    }
    // Planned only after the wait, from the session and history as they stand when the restore can
    // run.
    auto plan = quova_app_source::plan_history_restore(access, shell, *d.history, request);
    if (!plan) {
        refuse_history_restore(d, host, plan.error());
        return;
    }
    // Read now because the plan is moved into the execute call, and the answer is needed again
    // after it.
    bool replaces = std::holds_alternative<quova_app_source::CommitPlan>(*plan);
    // Only a CommitPlan waits for the effect capture. The callback holds its own copy of the
    // request, as the caller's reference may be gone by then.
    if (replaces && host.holds_live_effects()) {
        // Planned again from the same reference once the live effect states are captured.
        (void)host.capture_effects_before(
            [request](Documents& later, DocumentHost& later_host) {
                restore_history_revision(later, later_host, request);
            },
            std::nullopt);
        return;
    }
    d.pending_restore.reset();
    auto outcome = quova_app_source::execute_history_restore(access, shell, private_history(d), std::move(*plan));
    if (!outcome) {
        refuse_history_restore(d, host, outcome.error());
        return;
    }
    if (replaces) {
        host.stop_audio();
        quova_app_shell::rewind_playhead(shell);
        after_session_mutation(d, host);
    } else {
        sync_history_to_shell(d, host);
    }
    if (auto notice = outcome->notice()) {
        set_history_notice(shell, *notice, false);
    } else {
        quova_app_shell::set_source_history_notice(shell, std::nullopt);
    }
    host.request_redraw();
}

void copy_revision(Documents& d, DocumentHost& host, const quova_app_shell::HistoryCopyRequest& request) {
    auto& shell = host.shell();
    const auto& rows = *d.history;
    // The revision number finds the row; ts and the text size then confirm it is still the one the
    // request was made for. A request for revision 7 with 120 bytes is refused when row 7 now
    // holds 118.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.rev == request.rev; });
    std::optional<std::string> error;
    if (it == rows.end()) {
        error = std::string(quova_app_support::i18n::tr("That revision is no longer in the history"));
    } else if (it->ts != request.ts || it->text.size() != request.bytes) {
        error = std::string(
            quova_app_support::i18n::tr("The history changed before the restore ran — choose the version again"));
    }
    if (!error) {
        if (auto* clipboard = host.clipboard()) {
            clipboard->set_text(it->text);
        }
        return;
    }
    if (!shell.history_notice || shell.history_notice->text != *error) {
        set_history_notice(shell, std::move(*error), true);
    }
    host.request_redraw();
}

}  // namespace quova_app_control::document
