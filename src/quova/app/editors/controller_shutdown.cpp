// How the editor controller lets go at exit: `detach_for_exit` stops what it started without waiting for any of
// it, and dropping the controller finishes what is left on the detached thread "quova-plugin-controller-finish",
// where an open session's worker is closed in order (its held notes released, its editor closed, the worker
// reaped). The lanes finish on threads of their own.
#include <memory>
#include <utility>

#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/support/background_cleanup.h"

namespace quova_app_editors {

namespace {

/// What the controller still holds when it is dropped, released on the finishing thread in this order.
struct Leftovers {
    std::optional<PendingOpen> pending_open;
    std::optional<PendingSaveCapture> save_capture;
    std::optional<PendingRaise> pending_raise;
    std::optional<DeferredInstrumentMutation> deferred_mutation;
    std::optional<DeferredOpen> deferred_open;
    std::optional<EditorSession> session;

    [[nodiscard]] bool empty() const {
        return !pending_open && !save_capture && !pending_raise && !deferred_mutation && !deferred_open && !session;
    }

    void finish() {
        pending_open.reset();
        save_capture.reset();
        pending_raise.reset();
        deferred_mutation.reset();
        deferred_open.reset();
        if (session) {
            // Nobody reads this result: the close only needs to run.
            auto [result, unread] = base::make_channel<CloseResult>();
            close_editor_session(
                SessionRetirementCommand{std::move(result), std::make_unique<EditorSession>(std::move(*session))});
            session.reset();
        }
    }
};

}  // namespace

void PluginEditorController::detach_for_exit() {
    panic_audition();
    pending_raise.reset();
    if (pending_open) {
        latch_open_cancel(*pending_open);
        cancel_pending_open();
    }
    capture_waiters = 0;
    finished_outcome.reset();
    abandon_capture();
    if (!retirement.sessions_idle_after_poll()) {
        deferred_close = DeferredClose::AwaitingLane;
        return;
    }
    if (auto left = take_session()) {
        queue_session_close(std::move(*left));
    }
}

PluginEditorController::ReleaseOutcome PluginEditorController::release_for_exit() {
    if (!pending_open) {
        retire_cancelled_captures();
        return ReleaseOutcome::NoWorker;
    }
    if (pending_open->thread_finished->load(std::memory_order_acquire)) {
        return ReleaseOutcome::WorkerDone;
    }
    quova_app_plugin_host_phase::report_current_host_phase(
        *pending_open->bootstrap_phase, {quova_app_plugin_host_phase::PluginHostPhase::Kind::Cancelling});
    latch_open_cancel(*pending_open);
    retire_cancelled_captures();
    return ReleaseOutcome::WorkerCancelled;
}

PluginEditorController::~PluginEditorController() {
    panic_audition();
    if (pending_open) {
        latch_open_cancel(*pending_open);
    }
    auto leftovers = std::make_shared<Leftovers>(Leftovers{std::move(pending_open), std::move(save_capture),
                                                           std::move(pending_raise), std::move(deferred_mutation),
                                                           std::move(deferred_open), std::move(session)});
    pending_open.reset();
    save_capture.reset();
    pending_raise.reset();
    deferred_mutation.reset();
    deferred_open.reset();
    session.reset();
    if (!leftovers->empty()) {
        quova_app_support::background_cleanup::detach("quova-plugin-controller-finish",
                                                      [leftovers] { leftovers->finish(); });
    }
}

}  // namespace quova_app_editors
