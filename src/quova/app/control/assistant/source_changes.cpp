/*
 * Applies the source edits the assistant proposes, takes them back, and postpones either while the
 * audio side cannot accept a new score. Draining folds the worker's events into the state and then
 * tries any pending change. Apply and rollback pass the same gates, live effect states first and
 * engine readiness second, and a held operation is remembered in state.waiting for
 * tick_waiting_operation to run again. That slot holds one operation, and a waiting rollback is
 * not displaced by an apply. The edit itself is made by the source change core, which reports back
 * through StateRecord.
 */
#include "quova/app/control/assistant/source_changes.h"

#include "quova/app/assistant/drain.h"
#include "quova/app/assistant/mock_teacher.h"
#include "quova/app/assistant/wiring/wiring_replay.h"
#include "quova/app/control/assistant/requests.h"
#include "quova/app/control/assistant/wiring_follow_ups.h"
#include "quova/app/control/document/edit.h"
#include "quova/app/shell/transport.h"
#include "quova/app/source/source_change.h"

namespace quova_app_control::assistant {

namespace {

namespace vov = quova_app_assistant;
namespace src = quova_app_source;

// Turns the core's failure into the reason the conversation is given: a source that changed in the
// meantime counts as stale. Values without a case of their own end as Other.
vov::NotAppliedReason not_applied_reason(src::ChangeFailure failure) {
    switch (failure) {
        case src::ChangeFailure::SourceChanged:
            return vov::NotAppliedReason::Stale;
        case src::ChangeFailure::DidNotCompile:
            return vov::NotAppliedReason::Compile;
        case src::ChangeFailure::Other:
            break;
    }
    return vov::NotAppliedReason::Other;
}

/// The assistant state as the source change core records into it.
class StateRecord final : public src::AssistantRecord {
  public:
    explicit StateRecord(vov::VovidarState& state) : state_(state) {
        // A copy taken at construction, so events recorded through this object do not alter what
        // last_applied returns. Each operation therefore builds its own record just before calling
        // the core.
        if (state.applied) {
            last_ = src::AppliedChangeRecord{state.applied->previous_source, state.applied->applied_source,
                                             state.applied->summary, state.applied->revision};
        }
    }
    [[nodiscard]] const std::optional<src::AppliedChangeRecord>& last_applied() const override { return last_; }
    void apply_event(src::AssistantSourceEvent event) override {
        // The event is held by value and visited as non-const, which lets the strings be moved on.
        // The last branch takes whatever alternative is left and needs it to have a message.
        std::visit(
            [this](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, src::ChangeAppliedEvent>) {
                    state_.apply_event(vov::event::ChangeApplied{vov::AppliedSourceChange{
                        std::move(e.before), std::move(e.after), std::move(e.summary), e.revision}});
                } else if constexpr (std::is_same_v<E, src::ChangeFailedEvent>) {
                    state_.apply_event(vov::event::ApplyRefused{std::move(e.message), not_applied_reason(e.kind)});
                } else if constexpr (std::is_same_v<E, src::ChangeRolledBackEvent>) {
                    state_.apply_event(vov::event::ChangeRolledBack{});
                } else {
                    state_.apply_event(vov::event::ApplyFailed{std::move(e.message)});
                }
            },
            event);
    }

  private:
    vov::VovidarState& state_;
    std::optional<src::AppliedChangeRecord> last_;
};

// The range is set only when the target is a byte range and stays empty for any other target. The
// expected revision travels along as the base revision, so that the core can tell which source the
// edit was written for.
src::SourceChange session_change(const quova_llm::teacher::SourceChange& change) {
    src::SourceChange out;
    if (const auto* range = std::get_if<quova_llm::teacher::ByteRange>(&change.target)) {
        out.range =
            src::SourceChange::Range{static_cast<std::size_t>(range->start), static_cast<std::size_t>(range->end)};
    }
    out.text = change.text;
    out.summary = change.rationale;
    out.base_revision = change.expected_source_revision;
    return out;
}

// The history, made private before it is changed: a save may share the old list.
std::vector<src::SourceRevisionRow>& private_history(document::Documents& d) {
    if (d.history.use_count() != 1) {
        d.history = std::make_shared<const document::HistoryRows>(*d.history);
    }
    return const_cast<document::HistoryRows&>(*d.history);
}

/// The audio engine cannot take a new score now: a routing change runs or the retirement is busy.
bool audio_engine_busy(AssistantHost& host) {
    return host.rack_routing_pending() || !document::retirement_admits(host.document_host());
}

bool playing(AssistantHost& host) {
    return host.document_host().shell().transport == quova_app_shell::Transport::Playing;
}

/// A proposal made in the same turn as the edit was planned against the wiring just before it; the edit itself
/// does not make it stale.
void carry_proposal_over_edit(vov::VovidarState& v, const vov::WiringStamp& before, const vov::WiringStamp& after) {
    // For example, a proposal stamped A whose edit moves the wiring from A to B is restamped B and
    // stops waiting, so a later comparison with the shell matches. If its stamp was not A, the
    // wiring had already moved before the edit. It is then left alone and goes on counting as
    // stale.
    auto& proposal = v.wiring_proposal;
    if (proposal && proposal->waits_for_edits && proposal->stamp == before) {
        proposal->stamp = after;
        proposal->waits_for_edits = false;
    }
}

// The new score replaces the effect graph: its live states are captured first and the operation runs again then.
// While a capture of the states runs, the operation waits for it and is tried again on a later frame.
bool held_behind_effects(AssistantState& state, AssistantHost& host, WaitingOperation operation,
                         void (*run)(AssistantState&, AssistantHost&)) {
    auto& doc_host = host.document_host();
    // With live effects, the operation is held if a capture starts and goes on if there was
    // nothing to capture. Without them, it is held only while an earlier capture is unfinished.
    // True means that the caller must return without touching the score.
    if (doc_host.holds_live_effects()) {
        if (!host.capture_effects_before(run)) {
            return false;
        }
    } else if (!doc_host.effect_capture_pending()) {
        return false;
    }
    // A rollback that waits keeps its place: no later change is applied before it.
    if (state.waiting != WaitingOperation::Rollback) {
        state.waiting = operation;
    }
    return true;
}

// Called once all gates are passed, so an operation that has to wait leaves the transport as it
// is.
void stop_and_rewind(AssistantHost& host) {
    host.document_host().stop_audio();
    quova_app_shell::rewind_playhead(host.document_host().shell());
}

}  // namespace

// Runs in three steps: fold the worker's events, settle the wiring, then try the pending change. A
// change that arrived in this very call can thus be applied at once. The result says whether
// something shown may have changed.
bool drain_vovidar_events(AssistantState& state, AssistantHost& host) {
    bool changed = false;
    // The mock backend answers every finished reply with a proposal of the open ABC source, so that the
    // accepted-edit loop can be tried without a provider.
    const auto mock_teacher = [&](vov::VovidarState& v) {
        const auto& session = host.documents().session;
        if (state.request_kind != quova_llm::config::BackendKind::Mock || !session.source ||
            session.source->kind != quova_source::model::SourceKind::Abc) {
            return;
        }
        const auto& panel = host.document_host().shell().source_panel;
        v.apply_event(vov::event::TeacherReply{vov::mock_teacher_response_for_source_revision(
            panel.compiled_revision, vov::mock_teacher_source(*panel.text))});
    };
    if (state.receiver) {
        changed =
            vov::drain_vovidar_events(state.vovidar, state.receiver, state.config, state.request_kind, mock_teacher);
        // Has to follow the drain, which clears the receiver when the worker has ended; before
        // that the test would still count as running.
        settle_connection_test(state, host.ui_spanish());
    }
    // Settling the wiring returns nothing, so its effect is detected by comparing these two values
    // before and after.
    const auto blocker = state.vovidar.wiring_blocker;
    const auto outcomes = state.vovidar.revision;
    settle_vovidar_wiring(state, host);
    changed = changed || blocker != state.vovidar.wiring_blocker || outcomes != state.vovidar.revision;
    if (state.vovidar.pending_change) {
        if (playing(host)) {
            // Playback is not interrupted for an edit. The change stays pending and is tried again
            // by later drains, with false marking the wait for playback and true the wait for the
            // audio engine. An outcome that record_outcome does not take as new leaves the result
            // unchanged.
            if (state.vovidar.record_outcome(vov::outcome::Waiting{false})) {
                changed = true;
            }
        } else {
            apply_vovidar_source_change(state, host);
            changed = true;
        }
    }
    return changed;
}

// Can be entered from a drain, from the tick or as the continuation of an effect capture, so it
// checks every gate again and accepts that the pending change may be gone by then.
void apply_vovidar_source_change(AssistantState& state, AssistantHost& host) {
    auto& v = state.vovidar;
    if (held_behind_effects(state, host, WaitingOperation::Apply, apply_vovidar_source_change)) {
        if (v.pending_change) {
            v.record_outcome(vov::outcome::Waiting{true});
        }
        host.redraw_all();
        return;
    }
    // The rollback comes first. The edit is not lost by returning here: it stays in
    // pending_change, which later drains look at again.
    if (state.waiting == WaitingOperation::Rollback) {
        return;
    }
    if (audio_engine_busy(host)) {
        state.waiting = WaitingOperation::Apply;
        if (v.pending_change) {
            v.record_outcome(vov::outcome::Waiting{true});
        }
        host.redraw_all();
        return;
    }
    // Cleared before the check below, so that a wait whose change has vanished ends here instead
    // of being retried on every tick.
    state.waiting = WaitingOperation::Nothing;
    if (!v.pending_change) {
        return;
    }
    // An independent copy, because the events the core records go into the same state that holds
    // pending_change.
    const auto change = session_change(*v.pending_change);
    auto& d = host.documents();
    auto& doc_host = host.document_host();
    stop_and_rewind(host);
    // Part map and stamp must be read before the core runs, as they are the "before" side of the
    // wiring report and of the proposal's restamping.
    auto map_before = host.part_map();
    const auto stamp_before = quova_app_assistant_wiring::stamp_of(doc_host.shell());
    document::SessionAccess access(d.session);
    StateRecord record(v);
    const auto [changed, line] =
        src::auto_apply_vovidar_change_core(access, doc_host.shell(), private_history(d), record, change);
    if (changed) {
        // The session's followers are updated first, so that the stamp and the part map read below
        // describe the new score. The difference between the two maps is kept in score_edit_diffs
        // under the active conversation.
        document::after_session_mutation(d, doc_host);
        carry_proposal_over_edit(v, stamp_before, quova_app_assistant_wiring::stamp_of(doc_host.shell()));
        const auto& shell = doc_host.shell();
        auto diff = vov::PendingScoreEditDiff::make(v.active_id, std::move(map_before), host.part_map(),
                                                    shell.source_panel.compiled_revision, host.now());
        diff.routed_channels_generation = shell.routed_channels_generation;
        state.score_edit_diffs.push_back(std::move(diff));
        host.reveal_source_change(line);
        host.redraw_all();
    } else {
        // No new score has to be spread here; the shell is only given the history rows, which the
        // core had access to.
        document::sync_history_to_shell(d, doc_host);
    }
}

// Passes the same gates as an apply but records no waiting outcome. The applied change is read
// when StateRecord is built, after the waiting is over, so the core works with the change that is
// current then.
void rollback_vovidar_source_change(AssistantState& state, AssistantHost& host) {
    if (held_behind_effects(state, host, WaitingOperation::Rollback, rollback_vovidar_source_change)) {
        host.redraw_all();
        return;
    }
    if (audio_engine_busy(host)) {
        state.waiting = WaitingOperation::Rollback;
        host.redraw_all();
        return;
    }
    state.waiting = WaitingOperation::Nothing;
    stop_and_rewind(host);
    auto& d = host.documents();
    document::SessionAccess access(d.session);
    StateRecord record(state.vovidar);
    if (src::rollback_vovidar_change_core(access, host.document_host().shell(), private_history(d), record)) {
        document::after_session_mutation(d, host.document_host());
    }
    host.redraw_all();
}

// Only the routing change is checked here. The operation tests effects and retirement itself and
// sets state.waiting again if it is still held, so a call that comes too early just leads to
// another try.
void tick_waiting_operation(AssistantState& state, AssistantHost& host) {
    if (state.waiting == WaitingOperation::Nothing || host.rack_routing_pending()) {
        return;
    }
    if (state.waiting == WaitingOperation::Rollback) {
        rollback_vovidar_source_change(state, host);
    } else {
        apply_vovidar_source_change(state, host);
    }
}

}  // namespace quova_app_control::assistant
