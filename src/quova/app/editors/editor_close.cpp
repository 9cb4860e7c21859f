// Closing an editor keeps the user's work: the plug-in's state is captured before the worker goes, the notes the
// audition keyboard holds are released, and the UI thread never waits for the worker to stop. A session whose
// worker a capture did not finish goes to the session lane, which finishes it there. A part's instrument is
// replaced only when the displaced one can leave on the miscellaneous lane.
#include <cstdio>
#include <utility>

#include "quova/app/editors/assignment_match.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/editors/state_budgets.h"
#include "quova/app/shell/part_instruments.h"

namespace quova_app_editors {

namespace {

constexpr std::string_view kRackMemberText = "Use Rack Routing to change a member of a shared instrument rack.";
constexpr std::string_view kChangeWaitingText =
    "A plug-in assignment change is already waiting for background cleanup.";

[[nodiscard]] bool has_instrument(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto& assigned = *shell.part_instruments;
    return part < assigned.size() && assigned[part].has_value();
}

}  // namespace

// Silences the keyboard and drops a pending raise or open before the capture begins. The deferred
// close is serviced at once, so a close with nothing to wait for can end within this call.
void PluginEditorController::close(quova_app_shell::ShellState& shell) {
    panic_audition();
    pending_raise.reset();
    if (pending_open) {
        cancel_pending_open();
    }
    begin_close_capture(instrument_revision(shell));
    service_deferred_close(shell);
}

// Advances a waiting close by one step without blocking. While the capture runs or the session
// lane is busy it returns with deferred_close unchanged, so a later call resumes there; after that
// the session is taken and queued.
void PluginEditorController::service_deferred_close(quova_app_shell::ShellState& shell) {
    if (deferred_close == DeferredClose::Idle) {
        return;
    }
    // The capture is polled only in the AwaitingCapture state; AwaitingLane goes straight to the
    // lane check.
    if (deferred_close == DeferredClose::AwaitingCapture &&
        poll_capture(shell, capture_revision) == CapturePoll::Running) {
        return;
    }
    if (!retirement.sessions_idle_after_poll()) {
        return;
    }
    deferred_close = DeferredClose::Idle;
    if (auto left = take_session()) {
        queue_session_close(std::move(*left));
    }
    // The cleanup notice is cleared only if it is the text now shown and no deferred instrument
    // change still waits; other errors stay.
    if (!deferred_mutation && error == kCleanupRunningText) {
        error.reset();
    }
}

// Callers check that the session lane is idle first. The receiver stays in `closing` with the
// details of the session, which are read before `closed` is moved into the command; the sender
// travels with the command.
void PluginEditorController::queue_session_close(EditorSession closed) {
    close_serial = next_serial(close_serial);
    auto [sender, receiver] = base::make_channel<CloseResult>();
    closing.emplace(
        ClosingSession{std::move(receiver), closed.name(), closed.rack_token, Clock::now(), closed.part, close_serial});
    retirement.sessions.submit(
        SessionRetirementCommand{std::move(sender), std::make_unique<EditorSession>(std::move(closed))});
}

void close_editor_session(SessionRetirementCommand command) {
    EditorSession& closed = *command.session;
    std::optional<CombinedEditorSession> combined;
    {
        // The lock covers only the move, so the slow finish below runs without holding the mutex.
        const std::lock_guard held(closed.link->mutex);
        if (closed.link->link.combined) {
            combined.emplace(std::move(*closed.link->link.combined));
            // A moved-from optional still counts as engaged; without the reset, a later drain
            // would use an emptied session instead of reporting the editor as no longer open.
            closed.link->link.combined.reset();
        }
    }
    // Stays empty on success. An unclean worker exit is only logged and leaves it empty too; a
    // failure to finish fills it.
    CloseResult result;
    if (combined) {
        auto finished =
            finish_with_note_offs(std::move(*combined), closed.held_audition_notes, closed.audition_channel);
        if (!finished) {
            result = "Could not close " + closed.name() + "'s editor cleanly: " + finished.error();
            std::fprintf(stderr, "quova: %s\n", result->c_str());
        } else if (!exited_cleanly(finished->exit)) {
            // The state is not kept: a session closed here was not captured.
            std::fprintf(stderr, "quova: %s's editor worker exited %s\n", closed.class_id.c_str(),
                         describe_exit(finished->exit).c_str());
        }
    }
    // The session is destroyed before the result is sent, so whoever receives the result can rely
    // on it being gone. `closed` dangles from here on.
    command.session.reset();
    command.result.send(std::move(result));
}

// One instrument is left over either way, the displaced one on success or the refused one on
// failure, and both go to retirement rather than being destroyed here.
bool PluginEditorController::apply_replacement(quova_app_shell::ShellState& shell, std::size_t part,
                                               std::optional<quova_app_racks::PartInstrument> instrument) {
    auto replaced = quova_app_shell::try_replace_part_instrument(shell, part, std::move(instrument));
    if (replaced) {
        retirement.retire(std::move(*replaced));
        return true;
    }
    retirement.retire(std::move(replaced).error());
    set_error(std::string(kRackMemberText));
    return false;
}

// True means the instrument was replaced in this call. False covers a refusal as well as a
// deferral, and only the error text tells them apart. The budget is checked first, so an
// instrument over it changes nothing.
bool PluginEditorController::replace_part_instrument_after_editor(
    quova_app_shell::ShellState& shell, std::size_t part, std::optional<quova_app_racks::PartInstrument> instrument,
    bool holds_editor) {
    if (auto over = plugin_state_budget_error_making_room(shell, part, instrument)) {
        set_error(std::move(*over));
        return false;
    }
    if (!has_instrument(shell, part)) {
        // No worker plays the part: nothing displaced needs the lane.
        auto replaced = quova_app_shell::try_replace_part_instrument(shell, part, std::move(instrument));
        if (replaced) {
            return true;
        }
        // With the lane busy, the refused instrument is instead destroyed on return, together with
        // `replaced`.
        if (retirement.misc_idle_after_poll()) {
            retirement.retire(std::move(replaced).error());
        }
        set_error(std::string(kRackMemberText));
        return false;
    }
    if (retirement.misc_idle_after_poll()) {
        return apply_replacement(shell, part, std::move(instrument));
    }
    // There is one waiting slot. A second change that arrives while it is taken is refused, and
    // the first keeps its place.
    if (!deferred_mutation) {
        deferred_mutation.emplace(DeferredInstrumentMutation{std::move(instrument), part, holds_editor});
        if (error != kCleanupRunningText) {
            set_error(std::string(kCleanupRunningText));
        }
        return false;
    }
    set_error(std::string(kChangeWaitingText));
    return false;
}

// Needs a waiting mutation, since the optional is dereferenced unchecked. The slot is emptied
// before the change is applied.
void PluginEditorController::apply_deferred_mutation(quova_app_shell::ShellState& shell) {
    DeferredInstrumentMutation mutation = std::move(*deferred_mutation);
    deferred_mutation.reset();
    // Checked again because the other parts' state may have grown while this change waited.
    if (auto over = plugin_state_budget_error_making_room(shell, mutation.part, mutation.instrument)) {
        retirement.retire(std::move(mutation));
        set_error(std::move(*over));
        return;
    }
    // Only success clears the waiting notice; on failure apply_replacement has already put the
    // rack text in its place.
    if (apply_replacement(shell, mutation.part, std::move(mutation.instrument)) && error == kCleanupRunningText) {
        error.reset();
    }
}

}  // namespace quova_app_editors
