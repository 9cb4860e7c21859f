/*
 * Runs the editor's life as optional slots that `tick` inspects once a frame: a deferred open
 * becomes a pending open, then the session, then a closing one. Background work answers through
 * channels polled with `try_receive`, and the session's link is only ever try-locked, so a busy
 * link leaves the step to a later frame. `tick` polls the retirement lanes and finished closes
 * before it starts new work, and ends early while a capture is held or once a step has dealt with
 * the session. The audition methods compare wanted notes with a ledger of sounding ones and change
 * it by what the worker accepted.
 */
#include "quova/app/editors/plugin_editor_controller.h"

#include <cstdio>
#include <limits>
#include <utility>

#include "base/overloaded.h"
#include "quova/app/editors/assignment_match.h"
#include "quova/app/shell/part_instruments.h"

namespace quova_app_editors {

namespace {

namespace phase = quova_app_plugin_host_phase;
using quova_app_shell::ShellState;
using quova_app_shell::Transport;

/// Parameter edits are counted at most this often.
constexpr std::chrono::milliseconds kGestureDrainInterval{100};
/// The budgets the status line shows for a close on the session lane and for a re-show.
constexpr std::chrono::seconds kCleanupBudget{3600};
constexpr std::chrono::seconds kRaiseBudget{30};

[[nodiscard]] std::string pump_gone_text(std::string_view name) {
    return "Could not re-show " + std::string(name) + "'s editor: its pump stopped answering.";
}

[[nodiscard]] std::string status_line(std::string_view name, const phase::PluginHostPhaseStatus& status,
                                      Clock::time_point now) {
    return std::string(name) + ": " + status.text_at(now);
}

/// The cancel status of an open, when nobody holds it now and it was set.
[[nodiscard]] std::optional<phase::PluginHostPhaseStatus> try_read_cancel(CancelPhase& cancel) {
    const std::unique_lock held(cancel.lock, std::try_to_lock);
    if (!held.owns_lock()) {
        return std::nullopt;
    }
    return cancel.status;
}

// An index outside the map, or one mapped to nothing, stays. With remap {1, none, 0}, part 0
// becomes 1, part 2 becomes 0, and parts 1 and 5 keep their numbers.
void renumber(std::size_t& part, std::span<const std::optional<std::size_t>> remap) {
    if (part < remap.size() && remap[part]) {
        part = *remap[part];
    }
}

void renumber(std::optional<RackEditorToken>& token, std::span<const std::optional<std::size_t>> remap) {
    if (token) {
        renumber(token->part, remap);
    }
}

}  // namespace

// Only computes the difference and leaves the ledger alone; the caller changes a flag once the
// worker took the event. With 60 and 64 sounding and 64, 67, 67 wanted, it releases 60 and starts
// 67 once.
AuditionDelta AuditionNoteLedger::delta(std::span<const std::uint8_t> wanted) const {
    std::bitset<128> want;
    for (const std::uint8_t note : wanted) {
        want.set(note);  // the keyboard never holds a note above 127; a caller that does breaks the invariant
    }
    AuditionDelta changes;
    for (std::size_t note = 0; note < sounding.size(); ++note) {
        if (sounding[note] && !want[note]) {
            changes.release.push_back(static_cast<std::uint8_t>(note));
        } else if (want[note] && !sounding[note]) {
            changes.start.push_back(static_cast<std::uint8_t>(note));
        }
    }
    return changes;
}

// Forgets the notes without sending anything, so it belongs after the releases were accepted or
// where no session is left to send them to.
std::vector<std::uint8_t> AuditionNoteLedger::take_all() {
    auto notes = active_notes();
    sounding.reset();
    return notes;
}

std::vector<std::uint8_t> AuditionNoteLedger::active_notes() const {
    std::vector<std::uint8_t> notes;
    for (std::size_t note = 0; note < sounding.size(); ++note) {
        if (sounding[note]) {
            notes.push_back(static_cast<std::uint8_t>(note));
        }
    }
    return notes;
}

PendingOpenResult::~PendingOpenResult() {
    // The receiver must be gone before the flag is raised: `tick` reads such a flag as proof of
    // that and then lets go of the cancelled open, which allows the next open to start.
    receiver_.reset();
    if (released_) {
        released_->store(true, std::memory_order_release);
    }
}

// ---- the frame

void PluginEditorController::tick(ShellState& shell) {
    release_audition_on_stop(shell);
    retirement.misc_lane().poll();
    retirement.sessions.poll();
    // Both ends have to be finished. Until then the slot keeps `idle` false, so a deferred open
    // goes on waiting behind the cancelled one.
    if (cancelled_open && cancelled_open->thread_finished->load(std::memory_order_acquire) &&
        cancelled_open->receiver_released->load(std::memory_order_acquire)) {
        cancelled_open.reset();
    }
    take_close_result();
    take_raise_result();
    finish_cancelled_open_retirement();
    retire_cancelled_captures();
    service_deferred_close(shell);
    if (deferred_mutation && retirement.misc_idle_after_poll()) {
        apply_deferred_mutation(shell);
    }
    // Runs after the steps that empty `cancelled_open` and `closing`, so a waiting open can start
    // in the same frame that clears its way.
    start_deferred_open();
    copy_lane_failure();
    if (save_capture) {
        // A capture under way owns the editor's worker: nothing below may touch the session meanwhile.
        if (tick_polls_cancelled_capture && poll_capture(shell, instrument_revision(shell)) != CapturePoll::Running) {
            tick_polls_cancelled_capture = false;
        }
        return;
    }
    take_open_result();
    if (!session) {
        return;
    }
    if (assignment_replaced(shell)) {
        return;
    }
    bool died = false;
    {
        // Only looks at the death and leaves it in the link for `take_session_death`. The lock
        // ends with the block because `panic_audition` tries the same mutex.
        const std::unique_lock held(session->link->mutex, std::try_to_lock);
        died = held.owns_lock() && session->link->link.death.has_value();
    }
    if (died) {
        panic_audition();
    }
    // The order matters: each of these returns true once it has dealt with the session, which may
    // then be gone, and the later ones, like `drain_gestures`, use `session` unchecked.
    if (take_session_death() || window_closed_by_user(shell) || audition_faulted(shell)) {
        return;
    }
    drain_gestures(Clock::now());
}

void PluginEditorController::release_audition_on_stop(const ShellState& shell) {
    // On the first frame there is no last state, which compares unequal to Playing, so nothing is
    // released then. Leaving Playing for any other state counts, except for a natural end recorded
    // for the current transport generation.
    const bool was_playing = last_transport_state == Transport::Playing;
    // Playback that ended by itself at the end of the score keeps the audition's notes sounding.
    const bool natural_end =
        shell.transport == Transport::Stopped && shell.natural_end_stop == shell.transport_generation;
    if (was_playing && shell.transport != Transport::Playing && !natural_end) {
        all_notes_off();
    }
    last_transport_state = shell.transport;
}

void PluginEditorController::take_close_result() {
    if (!closing) {
        return;
    }
    auto received = closing->result.try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    // A channel closed without an answer becomes an error text. It is built before `closing` is
    // reset because it reads the label from that slot.
    CloseResult result = received ? std::move(*received)
                                  : CloseResult{closing->label + "'s editor cleanup worker stopped unexpectedly."};
    closing.reset();
    if (result) {
        set_error(std::move(*result));
    }
}

void PluginEditorController::take_raise_result() {
    if (!pending_raise) {
        return;
    }
    auto received = pending_raise->result.try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    PendingRaise raise = std::move(*pending_raise);
    pending_raise.reset();
    // The substitute completion carries the request's own serial, so it passes the check below and
    // the lost pump is reported.
    const RaiseCompletion completion =
        received ? std::move(*received) : RaiseCompletion{pump_gone_text(raise.label), raise.serial};
    // An answer counts only for the editor it was asked for. If that session closed or one with
    // another link took its place meanwhile, the answer is dropped and the shown error stays.
    const bool for_this_editor =
        completion.serial == raise.serial && session && session->part == raise.part && session->link == raise.link;
    if (!for_this_editor) {
        return;
    }
    if (!completion.error) {
        error.reset();
        return;
    }
    if (!take_session_death()) {
        set_error(*completion.error);
    }
}

void PluginEditorController::finish_cancelled_open_retirement() {
    if (!cancelled_open_awaits_retirement || !retirement.misc_idle_after_poll()) {
        return;
    }
    cancelled_open_awaits_retirement = false;
    if (pending_open) {
        remember_cancelled_open(*pending_open);
        PendingOpen open = std::move(*pending_open);
        pending_open.reset();
        retirement.retire(std::move(open));
    }
}

void PluginEditorController::start_deferred_open() {
    if (!idle() || !deferred_open || (open_not_before && Clock::now() < *open_not_before)) {
        return;
    }
    DeferredOpen request = std::move(*deferred_open);
    deferred_open.reset();
    spawn_open(std::move(request));
}

void PluginEditorController::copy_lane_failure() {
    const auto& misc = retirement.misc_lane().failure();
    const auto& sessions = retirement.sessions.failure();
    const std::optional<std::string> failure = misc ? misc : sessions;
    if (failure) {
        // A lasting failure is seen again every frame; comparing first keeps `set_error` from
        // printing it each time.
        if (error != failure) {
            set_error(*failure);
        }
        last_lane_error = failure;
        return;
    }
    // Removes only the text this method put there: if another error has replaced it, that one
    // stays.
    if (last_lane_error && error == last_lane_error) {
        error.reset();
    }
    last_lane_error.reset();
}

void PluginEditorController::take_open_result() {
    // A cancelled open still sits in `pending_open` until the lane can take it, and its result
    // must not become a session.
    if (cancelled_open_awaits_retirement || !pending_open) {
        return;
    }
    auto received = pending_open->result.try_receive();
    if (!received && received.error() == base::ReceiveError::Empty) {
        return;
    }
    OpenResult result = received ? std::move(*received)
                                 : OpenResult(base::fail("Could not load " + pending_open->label +
                                                         " in the combined VST3 helper: the loader thread stopped."));
    pending_open.reset();
    if (!result) {
        set_error(std::move(result).error());
        return;
    }
    session.emplace(std::move(result->session));
    error = std::move(result->note);
}

bool PluginEditorController::assignment_replaced(ShellState& shell) {
    // A session with a rack token is checked by that token, any other by part, class id and path.
    // On a mismatch the notes are silenced before `close`, while the session is still there to
    // receive it.
    const bool matches = session->rack_token
                             ? quova_app_shell::rack_editor_token_is_current(shell, *session->rack_token)
                             : assignment_still_matches(shell, session->part, session->class_id, session->path);
    if (matches) {
        return false;
    }
    panic_audition();
    close(shell);
    return true;
}

bool PluginEditorController::window_closed_by_user(ShellState& shell) {
    {
        const std::unique_lock held(session->link->mutex, std::try_to_lock);
        if (!held.owns_lock() || !session->link->link.close_requested) {
            return false;
        }
    }
    if (!retirement.misc_idle_after_poll()) {
        // The request stays set; the editor closes on the first frame the lane can take its leftovers.
        if (error != kCleanupRunningText) {
            set_error(std::string(kCleanupRunningText));
        }
        return false;
    }
    {
        const std::unique_lock held(session->link->mutex, std::try_to_lock);
        // Checked again because the lock was released in between. The exchange clears the request
        // in the same step, so one request starts one closing capture.
        if (!held.owns_lock() || !std::exchange(session->link->link.close_requested, false)) {
            return false;
        }
    }
    panic_audition();
    begin_close_capture(instrument_revision(shell));
    service_deferred_close(shell);
    return true;
}

bool PluginEditorController::audition_faulted(ShellState& shell) {
    std::optional<std::string> fault;
    {
        // The fault is taken out under the lock, which must end before `panic_audition` tries the
        // same mutex.
        const std::unique_lock held(session->link->mutex, std::try_to_lock);
        if (held.owns_lock() && session->link->link.combined) {
            fault = session->link->link.combined->audition.fault();
        }
    }
    if (!fault) {
        return false;
    }
    panic_audition();
    set_error(std::move(*fault));
    close(shell);
    return true;
}

void PluginEditorController::drain_gestures(Clock::time_point now) {
    if (!session->gesture_drain_enabled) {
        return;
    }
    // A time before the last drain counts as zero elapsed, not as negative. With the last drain at
    // 1000 ms, a call at 1060 is skipped and one at 1100 drains.
    const auto since = now > session->last_gesture_drain ? now - session->last_gesture_drain : Clock::duration{};
    if (since < kGestureDrainInterval) {
        return;
    }
    // Set before the answer is known, so after a busy answer the next try also waits a full
    // interval.
    session->last_gesture_drain = now;
    auto answer = try_drain_gestures(*session->link, session->audio_unit, session->name());
    std::visit(base::overloaded{
                   [&](DrainedEdits edits) {
                       session->edits_reported = true;
                       // Adds without wrapping: with a count 2 below the maximum and 5 new edits,
                       // only 2 are added and the count stays at the maximum.
                       const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - session->edit_count;
                       session->edit_count += std::min(edits.count, room);
                   },
                   [&](DrainUnsupported) { session->gesture_drain_enabled = false; },
                   [](DrainBusy) {},
                   [&](DrainError& failure) {
                       if (!take_session_death()) {
                           set_error(std::move(failure.text));
                       }
                   },
               },
               answer);
}

// ---- what the controller holds

bool PluginEditorController::idle() const {
    return !session && !pending_open && deferred_close == DeferredClose::Idle && !cancelled_open_awaits_retirement &&
           !cancelled_open && !closing;
}

bool PluginEditorController::operation_in_flight() const {
    return !idle() || save_capture || pending_raise || deferred_open || deferred_mutation ||
           retirement.misc_lane().busy() || retirement.sessions.busy();
}

std::optional<std::size_t> PluginEditorController::held_part() const {
    // The first filled slot answers, from the session back to an open not yet started. A deferred
    // mutation counts only if it is marked as holding the editor.
    if (session) {
        return session->part;
    }
    if (closing) {
        return closing->part;
    }
    if (auto part = bootstrap_part()) {
        return part;
    }
    if (deferred_mutation && deferred_mutation->holds_editor) {
        return deferred_mutation->part;
    }
    return std::nullopt;
}

std::optional<quova_app_racks::RackId> PluginEditorController::held_rack_id() const {
    const std::optional<RackEditorToken>* tokens[] = {
        session ? &session->rack_token : nullptr,
        closing ? &closing->rack_token : nullptr,
        cancelled_open ? &cancelled_open->rack_token : nullptr,
        pending_open ? &pending_open->rack_token : nullptr,
        deferred_open ? &deferred_open->rack_token : nullptr,
    };
    for (const auto* token : tokens) {
        // A slot without a token is passed over, so this may answer from a later slot than
        // `held_part`: with a session outside any rack and a rack's open waiting, the part is the
        // session's and the rack is the open's.
        if (token != nullptr && *token) {
            return (*token)->rack;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> PluginEditorController::bootstrap_part() const {
    if (cancelled_open) {
        return cancelled_open->part;
    }
    if (pending_open) {
        return pending_open->part;
    }
    if (deferred_open) {
        return deferred_open->part;
    }
    return std::nullopt;
}

void PluginEditorController::follow_part_reindex(std::span<const std::optional<std::size_t>> remap) {
    if (session) {
        renumber(session->part, remap);
        renumber(session->rack_token, remap);
    }
    if (pending_open) {
        renumber(pending_open->part, remap);
        renumber(pending_open->rack_token, remap);
    }
    if (cancelled_open) {
        renumber(cancelled_open->part, remap);
        renumber(cancelled_open->rack_token, remap);
    }
    if (save_capture) {
        renumber(save_capture->part, remap);
        renumber(save_capture->rack_token, remap);
    }
    if (deferred_mutation) {
        renumber(deferred_mutation->part, remap);
    }
    if (closing) {
        renumber(closing->part, remap);
        renumber(closing->rack_token, remap);
    }
    if (pending_raise) {
        // Has to move together with `session->part`, since `take_raise_result` drops an answer
        // whose part differs.
        renumber(pending_raise->part, remap);
    }
    if (deferred_open) {
        renumber(deferred_open->part, remap);
        renumber(deferred_open->rack_token, remap);
    }
}

bool PluginEditorController::clear_part_instruments(ShellState& shell) {
    const auto& assigned = *shell.part_instruments;
    const bool nothing_assigned =
        std::ranges::none_of(assigned, [](const auto& instrument) { return instrument.has_value(); });
    // With nothing to take out, a busy lane does not matter and the answer is true at once. In the
    // other case a false answer leaves the shell as it was, and the caller can ask again.
    if (nothing_assigned && shell.racks->empty()) {
        return true;
    }
    if (!retirement.misc_idle_after_poll()) {
        return false;
    }
    retirement.retire(quova_app_shell::take_part_instruments(shell));
    return true;
}

void PluginEditorController::set_error(std::string text) {
    std::fprintf(stderr, "quova: %s\n", text.c_str());
    error = std::move(text);
}

std::optional<EditorSession> PluginEditorController::take_session() {
    std::optional<EditorSession> taken = std::move(session);
    // A moved-from optional still holds its moved-from value, so without the reset `session` would
    // go on testing true.
    session.reset();
    return taken;
}

bool PluginEditorController::take_session_death() {
    // A death that arrives while the lane is busy stays in the link and is taken on a later call.
    if (!retirement.misc_idle_after_poll() || !session) {
        return false;
    }
    std::optional<std::string> death;
    {
        const std::unique_lock held(session->link->mutex, std::try_to_lock);
        if (!held.owns_lock()) {
            return false;
        }
        death = std::exchange(session->link->link.death, std::nullopt);
    }
    if (!death) {
        return false;
    }
    if (retirement.sessions_idle_after_poll()) {
        queue_session_close(std::move(*take_session()));
    } else {
        // The session stays in place with its close marked as waiting for the session lane; `tick`
        // calls `service_deferred_close` every frame.
        deferred_close = DeferredClose::AwaitingLane;
    }
    set_error(std::move(*death));
    return true;
}

std::optional<std::string> PluginEditorController::phase_status_text(Clock::time_point now) {
    if (cancelled_open) {
        const auto status = try_read_cancel(*cancelled_open->cancel_phase);
        return status ? std::optional(status_line(cancelled_open->label, *status, now)) : std::nullopt;
    }
    if (pending_open) {
        // Once a cancel status is set it hides the loading phase; while there is none to read, the
        // loading phase is shown.
        if (const auto cancelling = try_read_cancel(*pending_open->cancel_phase)) {
            return status_line(pending_open->label, *cancelling, now);
        }
        const auto status = phase::try_read(*pending_open->bootstrap_phase);
        return status ? std::optional(status_line(pending_open->label, *status, now)) : std::nullopt;
    }
    if (closing) {
        const phase::PluginHostPhaseStatus status{
            {phase::PluginHostPhase::Kind::CleaningUp}, closing->started, kCleanupBudget, closing->serial};
        return status_line(closing->label, status, now);
    }
    if (pending_raise) {
        const phase::PluginHostPhaseStatus status{phase::PluginHostPhase::custom("Raising editor"),
                                                  pending_raise->started, kRaiseBudget, pending_raise->serial};
        return status_line(pending_raise->label, status, now);
    }
    if (save_capture) {
        const auto status = phase::try_read(*save_capture->phase_status);
        return status ? std::optional(status_line(save_capture->name(), *status, now)) : std::nullopt;
    }
    return std::nullopt;
}

void PluginEditorController::reshow_editor(std::size_t part) {
    if (save_capture || pending_raise || !session || session->part != part) {
        return;
    }
    raise_serial = next_serial(raise_serial);
    auto [completion, result] = base::make_channel<RaiseCompletion>();
    // A failed send is reported as a pump that is gone. The slot is filled only after a successful
    // send, so a failed request does not block the next one.
    if (!session->raise_requests.send(RaiseRequest{std::move(completion), raise_serial})) {
        set_error(pump_gone_text(session->name()));
        return;
    }
    pending_raise.emplace(
        PendingRaise{std::move(result), session->name(), Clock::now(), session->link, part, raise_serial});
}

// ---- the audition

void PluginEditorController::set_audition_notes(std::span<const std::uint8_t> wanted) {
    if (!session || session->rack_token) {
        // A shared rack is never auditioned. Its notes are released once; an all-notes-off every frame while
        // nothing sounds would only flood the worker's command lane.
        if (audition_ledger.any() || !session) {
            all_notes_off();
        }
        return;
    }
    const AuditionDelta changes = audition_ledger.delta(wanted);
    if (changes.release.empty() && changes.start.empty()) {
        return;
    }
    {
        // The pump or the capture holds the link: the same changes go out on a later call.
        const std::unique_lock held(session->link->mutex, std::try_to_lock);
        if (!held.owns_lock() || !session->link->link.combined) {
            return;
        }
        const auto& audition = session->link->link.combined->audition;
        // A refused event keeps its flag as it was, so the next call tries it again.
        for (const std::uint8_t note : changes.release) {
            if (release_audition_note(audition, session->audition_channel, note)) {
                audition_ledger.sounding.reset(note);
            }
        }
        for (const std::uint8_t note : changes.start) {
            if (start_audition_note(audition, session->audition_channel, note, audition_velocity)) {
                audition_ledger.sounding.set(note);
            }
        }
    }
    // Copied from the ledger, so the session lists the notes that were accepted rather than those
    // that were wanted.
    session->held_audition_notes = audition_ledger.active_notes();
}

void PluginEditorController::all_notes_off() {
    if (!session) {
        (void)audition_ledger.take_all();
        return;
    }
    const std::vector<std::uint8_t> notes = audition_ledger.active_notes();
    // On a busy link the ledger is left whole, so a later call still knows which notes to release.
    const std::unique_lock held(session->link->mutex, std::try_to_lock);
    if (!held.owns_lock() || !session->link->link.combined) {
        return;
    }
    const auto& audition = session->link->link.combined->audition;
    bool all_accepted = true;
    for (const std::uint8_t note : notes) {
        // The call stands left of `&&` so that every note is sent its release even after one was
        // refused.
        all_accepted = release_audition_note(audition, session->audition_channel, note) && all_accepted;
    }
    // The audition answers true when it could not queue the all-notes-off.
    all_accepted = !audition.panic() && all_accepted;
    // One refusal keeps the whole ledger: if 60 is accepted and 64 refused, both are released
    // again next time.
    if (all_accepted) {
        (void)audition_ledger.take_all();
        session->held_audition_notes.clear();
    }
}

void PluginEditorController::panic_audition() {
    // This method has let go of its lock on return, so the link can be tried again below. The
    // panic sent there does not depend on whether the first one was accepted, and its answer
    // leaves the ledger as it is.
    all_notes_off();
    if (!session) {
        return;
    }
    const std::unique_lock held(session->link->mutex, std::try_to_lock);
    if (held.owns_lock() && session->link->link.combined) {
        (void)session->link->link.combined->audition.panic();
    }
}

}  // namespace quova_app_editors
