/*
 * Opens files without blocking the caller: open_path makes a request, spawn_session_open runs
 * prepare_open_path on a worker thread, and poll_session_open, called again and again, fetches the
 * outcome from a channel and lets install_outcome change the document. The worker touches neither
 * Documents nor the host. A request or document that cannot go ahead yet, because rack routing is
 * pending or retirement does not admit it, waits in deferred_open or deferred_load. The open
 * generation tells a newer request from an older one, and the document stamp tells whether the
 * document changed in the meantime.
 */
#include "quova/app/control/document/open.h"

#include "base/text_case.h"
#include "quova/app/control/document/import.h"
#include "quova/app/control/document/part_rows.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/document/session_open.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/transport.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace retirement = quova_app_support::retirement;

namespace {

constexpr auto kOpenRetryDelay = std::chrono::milliseconds(250);

void carry_playback_settings(const quova_app_shell::ShellState& from, quova_app_shell::ShellState& to) {
    // Compared before the copies below, which would make all pairs equal and leave changed unset.
    bool differs = to.swing_percent != from.swing_percent || to.expression_percent != from.expression_percent ||
                   to.interpretation != from.interpretation || to.playback_style != from.playback_style;
    to.swing_percent = from.swing_percent;
    to.expression_percent = from.expression_percent;
    to.interpretation = from.interpretation;
    to.playback_style = from.playback_style;
    if (differs) {
        to.changed = true;
    }
}

void install_outcome(Documents& d, DocumentHost& host, SessionOpenRequest request, SessionOpenWorkerOutcome outcome) {
    // An outcome is installed only if no newer open was asked for and the document is still the
    // one the request was made on. With a request of generation 4 and open_generation at 5, the
    // outcome is dropped even if the document did not change.
    bool superseded = request.open_generation != d.open_generation || d.deferred_open.has_value();
    bool unchanged = document_stamp(d, host) == request.stamp;
    if (unchanged && !superseded) {
        // A Cancelled outcome matches neither branch and leaves document and notice as they are.
        std::visit(
            [&](auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, SessionOpenWorkerOutcome::Prepared>) {
                    d.file_notice.reset();
                    if (auto* session = std::get_if<PreparedSession>(&o.open->content)) {
                        apply_prepared_session_snapshot(d, host, std::move(*session), request.path);
                    } else {
                        install_prepared_document(d, host, std::get<PreparedDocument>(std::move(o.open->content)),
                                                  request.path);
                    }
                } else if constexpr (std::is_same_v<T, SessionOpenWorkerOutcome::Failed>) {
                    set_file_error(d, request.path, o.text);
                    d.open_refusal = d.file_notice;
                }
            },
            outcome.outcome);
        return;
    }
    // The prepared document will not be used, but it can be large, so it goes to retirement
    // instead of being destroyed here.
    if (auto* prepared = std::get_if<SessionOpenWorkerOutcome::Prepared>(&outcome.outcome)) {
        host.retirement().retire(std::move(prepared->open));
    }
    // A superseded open ends without a notice, since the newer request will report for itself.
    // Only a changed document is told to the user.
    if (!superseded) {
        set_file_error(d, request.path,
                       "open cancelled because the current document changed while the session was loading");
        d.open_refusal = d.file_notice;
    }
}

}  // namespace

SessionOpenWorkerOutcome prepare_open_path(const std::filesystem::path& path,
                                           const std::shared_ptr<const std::atomic<bool>>& shared_cancel) {
    const auto& cancel = *shared_cancel;
    if (cancel.load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    // Only .qsn, in any case, is a session; all other extensions go to the importer, which refuses
    // those it does not know.
    if (auto ext = path.extension().string(); base::equal_ignoring_ascii_case(ext, ".qsn")) {
        return prepare_session_open(path, shared_cancel);
    }
    auto source = read_source_file_cancellable(path, cancel);
    if (!source) {
        if (source.error().kind == ImportError::Kind::Cancelled) {
            return {SessionOpenWorkerOutcome::Cancelled{}};
        }
        return {SessionOpenWorkerOutcome::Failed{source.error().message()}};
    }
    if (cancel.load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    // from_source takes no cancel flag, hence the checks before and after it.
    auto prepared = PreparedDocument::from_source(std::move(*source), "import");
    if (cancel.load(std::memory_order_relaxed)) {
        return {SessionOpenWorkerOutcome::Cancelled{}};
    }
    return {SessionOpenWorkerOutcome::Prepared{std::make_unique<PreparedOpen>(PreparedOpen{std::move(prepared)})}};
}

bool open_in_progress(const Documents& d) {
    // A request whose worker could not be started counts as well, because it is put back into
    // deferred_open.
    return d.pending_open.has_value() || d.deferred_open.has_value() || d.deferred_load.has_value();
}

void open_path(Documents& d, DocumentHost& host, const std::filesystem::path& path) {
    d.file_notice.reset();
    d.open_refusal.reset();
    // Raised before the request is built, so the request carries the new number and all earlier
    // ones become superseded. The stamp is taken now and kept while the request waits, so an edit
    // made during the wait also voids the open.
    ++d.open_generation;
    SessionOpenRequest request{path, d.open_generation, document_stamp(d, host)};
    // A rack routing change still holds the racks' workers: the open waits until they are released.
    if (host.rack_routing_pending()) {
        d.deferred_open = std::move(request);
        host.request_redraw();
        return;
    }
    // The running worker is told to stop and the new request waits for its outcome to be
    // collected. A further open replaces the waiting request, so the last one wins.
    if (d.pending_open) {
        d.pending_open->cancel->store(true, std::memory_order_relaxed);
        d.deferred_open = std::move(request);
        return;
    }
    if (retirement_admits(host)) {
        spawn_session_open(d, host, std::move(request));
        return;
    }
    d.deferred_open = std::move(request);
}

void spawn_session_open(Documents& d, DocumentHost& host, SessionOpenRequest request) {
    auto [sender, receiver] = base::make_channel<SessionOpenWorkerOutcome>();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The path is copied and the flag shared, because the worker outlives this call and the
    // request itself is moved into pending_open.
    auto thread =
        base::spawn("quova-session-open", [path = request.path, cancel, sender = std::move(sender)]() mutable {
            SessionOpenWorkerOutcome outcome;
            if (cancel->load(std::memory_order_relaxed)) {
                outcome.outcome = SessionOpenWorkerOutcome::Cancelled{};
            } else {
                // A failure that escapes the preparation becomes a Failed outcome, so the receiver
                // still gets an answer.
                auto guarded = base::guarded("quova-session-open", [&] { return prepare_open_path(path, cancel); });
                if (guarded) {
                    outcome = std::move(*guarded);
                } else {
                    outcome.outcome = SessionOpenWorkerOutcome::Failed{"file Open worker panicked"};
                }
            }
            // When the UI side is gone the outcome is dropped here, on the worker.
            (void)sender.send(std::move(outcome));
        });
    if (!thread) {
        set_file_error(d, request.path, "could not start file Open worker: " + thread.error().detail);
        // The request is kept and tried again by poll_session_open, not before 250 ms have passed.
        d.deferred_open = std::move(request);
        d.open_retry_at = Clock::now() + kOpenRetryDelay;
        host.request_redraw();
        return;
    }
    d.open_retry_at.reset();
    if (d.pending_open && d.pending_open->thread) {
        d.pending_open->thread->detach();
    }
    d.pending_open = PendingSessionOpen{std::move(receiver), std::move(request), std::move(*thread), cancel};
    host.request_redraw();
}

void poll_session_open(Documents& d, DocumentHost& host) {
    if (host.rack_routing_pending()) {
        return;  // a finished open waits in its channel
    }
    // A waiting load goes before any open: installing it cancels a running open and drops a
    // waiting one.
    if (d.deferred_load && retirement_admits(host)) {
        auto [source, path] = std::move(*d.deferred_load);
        d.deferred_load.reset();
        load_document(d, host, std::move(source), std::move(path));
    }
    // Asked again because the load above may have handed large data to retirement. A finished open
    // stays in its channel until a later poll.
    if (!retirement_admits(host)) {
        return;
    }
    if (!d.pending_open) {
        if (d.open_retry_at && Clock::now() < *d.open_retry_at) {
            return;
        }
        if (d.deferred_open) {
            auto request = std::move(*d.deferred_open);
            d.deferred_open.reset();
            spawn_session_open(d, host, std::move(request));
        }
        return;
    }
    auto received = d.pending_open->outcome.try_receive();
    SessionOpenWorkerOutcome outcome;
    if (!received) {
        if (received.error() == base::ReceiveError::Empty) {
            return;
        }
        // The channel closed without an outcome; it is reported like any other failed open, so the
        // pending state does not last for ever.
        outcome.outcome = SessionOpenWorkerOutcome::Failed{"session metadata loader disconnected"};
    } else {
        outcome = std::move(*received);
    }
    // Taken out of d before the outcome is installed. install_prepared_document would otherwise
    // see this same open as still running, cancel it and raise the generation.
    auto pending = std::move(*d.pending_open);
    d.pending_open.reset();
    if (pending.thread) {
        (void)pending.thread->join();  // it has finished; a failure that ended it is already the outcome
    }
    install_outcome(d, host, std::move(pending.request), std::move(outcome));
    host.request_redraw();
    // A request that waited for this worker starts at once instead of at the next poll. Admission
    // is asked anew, since install_outcome may have retired large data.
    if (retirement_admits(host) && !d.pending_open && d.deferred_open) {
        auto request = std::move(*d.deferred_open);
        d.deferred_open.reset();
        spawn_session_open(d, host, std::move(request));
    }
}

void load_document(Documents& d, DocumentHost& host, model::SourceDocument source,
                   std::optional<std::filesystem::path> path) {
    // Nothing is changed while the load has to wait; a later load replaces the waiting one.
    // poll_session_open tests the same two conditions before it calls here, so a deferred load is
    // not deferred again.
    if (host.rack_routing_pending() || !retirement_admits(host)) {
        d.deferred_load.emplace(std::move(source), std::move(path));
        host.request_redraw();
        return;
    }
    d.deferred_load.reset();
    // Prepared on the calling thread, unlike an open.
    auto prepared = PreparedDocument::from_source(std::move(source), path ? "import" : "user");
    install_prepared_document(d, host, std::move(prepared), std::move(path));
}

void install_prepared_document(Documents& d, DocumentHost& host, PreparedDocument prepared,
                               std::optional<std::filesystem::path> path) {
    // Callers must have checked admission already, as nothing below can be put off once the old
    // document is being taken apart.
    base::invariant(retirement_admits(host),
                    "document replacement must cross large-data retirement admission before mutation");
    // An open still under way was meant for the old document. The raised generation makes its
    // outcome superseded, so it is dropped without a notice.
    if (d.pending_open || d.deferred_open) {
        ++d.open_generation;
        if (d.pending_open) {
            d.pending_open->cancel->store(true, std::memory_order_relaxed);
        }
        d.deferred_open.reset();
        d.open_retry_at.reset();
    }
    d.open_refusal.reset();
    // Collects the old document's large values and hands them over together at the end, once the
    // new document is in place.
    std::vector<retirement::RetiredLargeValue> batch;
    host.drop_document_freezes();
    host.stop_audio();
    host.release_live_voices();
    ++d.document_generation;
    host.reset_effects_for_document();
    host.close_plugin_editor();
    // The assistant starts the new document with one empty conversation.
    host.retire_assistant_document(batch);

    auto& shell = host.shell();
    quova_app_shell::rewind_playhead(shell);
    host.invalidate_lane_views(batch);
    // The unreadable parked banks and the racks the old session brought were that session's.
    batch.push_back(retirement::RetiredLargeValue::unknown(std::exchange(d.racks, {})));
    // Has to run while shell still holds the old settings; the next line moves them away. The
    // reference stays valid because the new state is assigned into the same object.
    carry_playback_settings(shell, prepared.shell);
    batch.push_back(retirement::RetiredLargeValue::unknown(std::move(shell)));
    shell = std::move(prepared.shell);
    batch.push_back(retirement::RetiredLargeValue::unknown(std::move(d.session)));
    d.session = std::move(prepared.session);
    host.forget_editor_part_instruments();

    // Comes after the new shell and session are in place, while the old audio was stopped before
    // either was touched.
    host.replace_audio();
    host.request_document_lanes(batch);

    d.document.path = path;
    // Needs the new path and session in place, so that the baseline is that of the new document.
    take_clean_baseline(d, host);
    if (!d.history->empty()) {
        batch.push_back(retirement::RetiredLargeValue::unknown(std::move(d.history)));
    }
    // The new history gets its own object, so the old rows go to retirement unchanged. It starts
    // with the prepared first row, or empty without one.
    auto rows = std::make_shared<HistoryRows>();
    if (prepared.first_row) {
        rows->push_back(std::move(*prepared.first_row));
    }
    d.history = std::move(rows);
    d.apply_pending = false;
    d.pending_restore.reset();
    // What the old document's saves had to tell concerns none of the new one's.
    d.save->notice_backlog.clear();
    host.retirement().retire_many(std::move(batch));

    quova_app_shell::set_source_history(shell, quova_app_source::history_entries(*d.history, d.session.source.get()));
    quova_app_shell::set_source_history_notice(shell, std::nullopt);
    // Only a document that has a path enters the recent files.
    if (path) {
        d.recent.push(*path);
        d.recent.save();
    }
    host.set_window_title(quova_app_support::i18n::tr_fmt("quova — {}", {d.document.display_title()}));
    host.request_redraw();
}

void install_studio_projection_from_session(Documents& d, DocumentHost& host) {
    auto& shell = host.shell();
    // Read before the projection is set: if the number differs afterwards, the parts were
    // renumbered, and only then is the editor told to follow the new part_remap.
    const auto reindexed = shell.part_remap_generation;
    quova_app_shell::set_studio_projection(shell, part_rows_from_session(d.session), d.session.studio.revision);
    if (shell.part_remap_generation != reindexed) {
        host.editor_follows_part_reindex(shell.part_remap);
    }
    surface_bank_notices(d, shell);
}

}  // namespace quova_app_control::document
