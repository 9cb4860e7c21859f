// The controller's side of a state capture: started for a Save, the quit check or a close (they share one
// capture), polled without waiting, checked against the open editor and the part's assignment, measured against
// the budgets and written into the shell. Once polled to its end the capture ends the editor session, and the
// session, the capture and whatever it displaced leave on the miscellaneous lane.
#include <utility>
#include <variant>

#include "quova/app/editors/assignment_match.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/editors/state_budgets.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_presets.h"

namespace quova_app_editors {

namespace {

using quova_app_shell::ShellState;

[[nodiscard]] CaptureSource capture_source(const EditorSession& session) {
    return {session.class_id, session.label, session.path,         session.rack_token,
            session.link,     session.part,  session.opening_state};
}

/// Whether the capture was taken from the editor that is open now.
[[nodiscard]] bool belongs_to(const PendingSaveCapture& capture, const std::optional<EditorSession>& session) {
    return session && session->part == capture.part && session->class_id == capture.class_id &&
           same_bundle_path(session->path, capture.path) && session->link == capture.link;
}

struct Applied {
    RetiredValue displaced;
    std::optional<std::string> failure;
};

/// Writes the captured state into the part's own instrument or into the rack the editor was opened for.
[[nodiscard]] Applied finish_capture(EditorSession& session, ShellState& shell,
                                     const quova_app_racks::SharedPluginState& state) {
    const auto& assigned = *shell.part_instruments;
    quova_app_racks::SharedComponent component;
    if (session.part < assigned.size() && assigned[session.part]) {
        component = assigned[session.part]->component;
    }
    quova_app_racks::PartInstrument candidate{session.class_id, session.path, state, component};
    if (auto over = plugin_state_budget_error_making_room(shell, session.part, candidate)) {
        return {RetiredValue::box(state), std::move(over)};
    }
    session.opening_state = state;
    // A plug-in that reports its edits but reported none changed its state by itself: the preset it was loaded
    // from still describes it.
    const bool rebaseline = session.edits_reported && session.edit_count == 0;
    if (!session.rack_token) {
        auto replaced = quova_app_shell::try_replace_part_instrument(shell, session.part, std::move(candidate));
        RetiredValue displaced =
            replaced ? RetiredValue::box(std::move(*replaced)) : RetiredValue::box(std::monostate{});
        if (rebaseline) {
            quova_app_shell::rebaseline_part_rack_preset(shell, session.part);
        }
        return {std::move(displaced), std::nullopt};
    }
    auto replaced = quova_app_shell::replace_rack_state_if_current(shell, *session.rack_token, state);
    if (!replaced) {
        return {RetiredValue::box(std::move(replaced).error()), std::nullopt};
    }
    if (rebaseline) {
        quova_app_shell::rebaseline_part_rack_preset(shell, session.part);
    }
    return {RetiredValue::box(std::move(*replaced)), std::nullopt};
}

[[nodiscard]] bool finished(CapturePoll outcome) {
    return outcome == CapturePoll::Applied || outcome == CapturePoll::Failed;
}

}  // namespace

bool PluginEditorController::begin_save_capture() {
    if (!save_capture && !session) {
        return false;
    }
    if (!save_capture) {
        start_capture();
    }
    ++capture_waiters;
    return true;
}

void PluginEditorController::begin_close_capture(std::uint64_t instrument_revision) {
    if (!session || closing) {
        return;
    }
    if (!save_capture) {
        start_capture();
    }
    deferred_close = DeferredClose::AwaitingCapture;
    capture_revision = instrument_revision;
}

void PluginEditorController::start_capture() {
    save_capture.emplace(spawn_state_capture(capture_source(*session)));
    capture_waiters = 0;
    finished_outcome.reset();
}

CapturePoll PluginEditorController::poll_save_capture(ShellState& shell, std::uint64_t revision) {
    if (!save_capture && finished_outcome) {
        // Another poll (the close path's, or another waiting caller's) brought the shared capture to its end.
        return *finished_outcome;
    }
    return poll_capture(shell, revision);
}

CapturePoll PluginEditorController::poll_capture(ShellState& shell, std::uint64_t revision) {
    const CapturePoll outcome = poll_capture_once(shell, revision);
    if (finished(outcome)) {
        finished_outcome = outcome;
        capture_waiters = 0;
    }
    return outcome;
}

CapturePoll PluginEditorController::poll_capture_once(ShellState& shell, std::uint64_t revision) {
    if (!save_capture) {
        return CapturePoll::NoCapture;
    }
    if (!retirement.misc_idle_after_poll()) {
        return CapturePoll::Running;  // the capture could not be retired yet
    }
    PendingSaveCapture capture = std::move(*save_capture);
    save_capture.reset();
    if (!belongs_to(capture, session)) {
        set_error("The plug-in editor changed while Save was capturing its state.");
        retirement.retire(std::move(capture));
        return CapturePoll::Failed;
    }
    auto received = capture.result.try_receive();
    if (!received) {
        if (received.error() == base::ReceiveError::Empty) {
            save_capture.emplace(std::move(capture));
            return CapturePoll::Running;
        }
        set_error("The plug-in state capture worker stopped unexpectedly.");
        retirement.retire(std::make_pair(std::move(capture), take_session()));
        return CapturePoll::Failed;
    }
    if (auto* failure = std::get_if<CaptureFailure>(&*received)) {
        set_error(std::move(failure->text));
        retirement.retire(std::make_pair(std::move(capture), take_session()));
        return CapturePoll::Failed;
    }
    CapturedState& captured = std::get<CapturedState>(*received);
    const bool still_assigned = capture.rack_token
                                    ? quova_app_shell::rack_editor_token_is_current(shell, *capture.rack_token)
                                    : instrument_revision(shell) == revision &&
                                          assignment_still_matches(shell, capture.part, capture.class_id, capture.path);
    if (!still_assigned) {
        set_error("The plug-in assignment changed while Save was capturing state.");
        retirement.retire(std::make_tuple(std::move(capture), std::move(captured), take_session()));
        return CapturePoll::Failed;
    }
    if (!captured.state) {
        retirement.retire(std::make_pair(std::move(capture), take_session()));
        return CapturePoll::Applied;
    }
    EditorSession ended = std::move(*take_session());
    Applied applied = finish_capture(ended, shell, *captured.state);
    retirement.retire(std::make_tuple(std::move(capture), std::move(applied.displaced), std::move(ended)));
    if (applied.failure) {
        set_error(std::move(*applied.failure));
        return CapturePoll::Failed;
    }
    error.reset();
    return CapturePoll::Applied;
}

void PluginEditorController::cancel_save_capture() {
    if (!save_capture) {
        return;
    }
    if (capture_waiters > 1) {
        --capture_waiters;  // a Save or the quit check still waits for it
        return;
    }
    capture_waiters = 0;
    if (deferred_close == DeferredClose::AwaitingCapture) {
        // The capture also closes the editor: abandoning it now would close the editor without its state.
        return;
    }
    abandon_capture();
}

void PluginEditorController::abandon_capture() {
    if (!save_capture) {
        return;
    }
    if (cancel_capture(*save_capture) == CaptureCancel::RunsToItsEnd) {
        tick_polls_cancelled_capture = true;
        return;
    }
    retire_cancelled_captures();
}

void PluginEditorController::retire_cancelled_captures() {
    if (!save_capture || !save_capture->cancel_flag->load(std::memory_order_acquire) ||
        !retirement.misc_idle_after_poll()) {
        return;
    }
    PendingSaveCapture cancelled = std::move(*save_capture);
    save_capture.reset();
    retirement.retire(std::move(cancelled));
}

}  // namespace quova_app_editors
