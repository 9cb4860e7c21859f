/*
 * Moves a combined editor session out of its shared link onto a detached thread, finishes it there
 * and sends at most one answer through a channel. The link's mutex orders the thread's taking of
 * the session against cancel_capture: whichever locks first sets its flag, worker_taken or
 * cancel_flag, and the other side reads that flag under the same lock. The thread and the returned
 * capture share the link and both flags.
 */
#include "quova/app/editors/state_capture.h"

#include <algorithm>
#include <utility>

#include "base/thread.h"
#include "quova/app/editors/state_budgets.h"

namespace quova_app_editors {

namespace {

namespace phase = quova_app_plugin_host_phase;

/// The host phase serial of a capture: one capture per status.
constexpr std::uint64_t capture_phase_serial = 1;

[[nodiscard]] std::optional<SaveCaptureResult> run_capture(SharedEditorLink& shared, const std::atomic<bool>& cancel,
                                                           std::atomic<bool>& worker_taken,
                                                           const quova_app_racks::SharedPluginState& opening) {
    std::optional<CombinedEditorSession> worker;
    {
        // Held just for the hand-over, so finishing the session below does not keep cancel_capture
        // waiting.
        const std::lock_guard lock(shared.mutex);
        // An abandoned capture sends nothing: the session stays in the link and the thread ends.
        if (cancel.load(std::memory_order_acquire)) {
            return std::nullopt;
        }
        if (!shared.link.combined) {
            return CaptureFailure{"The plug-in editor closed while capturing its state."};
        }
        // Moving from the optional leaves it engaged, so the reset below is what makes the link
        // read as closed.
        worker.emplace(std::move(*shared.link.combined));
        shared.link.combined.reset();
        worker_taken.store(true, std::memory_order_release);
    }
    auto finished = finish_with_note_offs(std::move(*worker), {}, 0);
    if (cancel.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    if (!finished) {
        return CaptureFailure{std::move(finished).error()};
    }
    if (!finished->state) {
        return CaptureFailure{"The realtime worker stopped before its final plug-in state could be captured."};
    }
    std::vector<std::uint8_t>& bytes = *finished->state;
    // Checked before the comparison, so a state over the limit is a failure even when it equals
    // the opening one.
    if (auto too_large = per_instrument_state_error(bytes.size())) {
        return CaptureFailure{std::move(*too_large)};
    }
    if (std::ranges::equal(bytes, opening.bytes())) {
        return CapturedState{};
    }
    return CapturedState{quova_app_racks::SharedPluginState(std::move(bytes))};
}

}  // namespace

PendingSaveCapture spawn_state_capture(const CaptureSource& source) {
    auto [sender, receiver] = base::make_channel<SaveCaptureResult>();
    PendingSaveCapture capture{
        .result = std::move(receiver),
        .class_id = source.class_id,
        .label = source.label,
        .path = source.path,
        .rack_token = source.rack_token,
        .link = source.link,
        .cancel_flag = std::make_shared<std::atomic<bool>>(false),
        .worker_taken = std::make_shared<std::atomic<bool>>(false),
        .phase_status = phase::shared_host_phase(capture_phase_serial, {phase::PluginHostPhase::Kind::CapturingState},
                                                 capture_budget_seconds),
        .part = source.part,
    };
    // The thread gets its own copies of the pointers and the opening state, as it may outlive the
    // source and the returned capture. The sender is copied too, which keeps this one usable if
    // the start fails.
    auto started = base::spawn_detached("quova-plugin-state-capture",
                                        [sender, link = source.link, cancel = capture.cancel_flag,
                                         taken = capture.worker_taken, opening = source.opening_state] {
                                            if (auto result = run_capture(*link, *cancel, *taken, opening)) {
                                                sender.send(std::move(*result));
                                            }
                                        });
    if (!started) {
        sender.send(CaptureFailure{"The plug-in state capture worker could not start: " + started.error().detail});
    }
    return capture;
}

CaptureCancel cancel_capture(PendingSaveCapture& capture) {
    const std::lock_guard lock(capture.link->mutex);
    // Setting the flag now would make run_capture drop the finished state at its second check, so
    // a taken session is left to complete.
    if (capture.worker_taken->load(std::memory_order_acquire)) {
        return CaptureCancel::RunsToItsEnd;
    }
    phase::report_current_host_phase(*capture.phase_status, {phase::PluginHostPhase::Kind::Cancelling});
    capture.cancel_flag->store(true, std::memory_order_release);
    return CaptureCancel::Abandoned;
}

}  // namespace quova_app_editors
