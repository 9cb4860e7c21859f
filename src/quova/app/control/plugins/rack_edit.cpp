/*
 * Carries a rack routing change from a draft to the shell in two stages. `begin_rack_edit` runs a
 * fixed chain of checks and either refuses, handing the request back as retained, or opens a
 * routing edit in the rack manager and parks everything in `state.pending`. `tick_rack_edit` must
 * then be called repeatedly: it waits until voices and workers are released, applies the draft and
 * reports the outcome. An assignment held by the wiring travels with the change, and the result
 * decides where it goes next. Changing one part's own instrument bypasses this path and goes
 * through the editor side.
 */
#include "quova/app/control/plugins/rack_edit.h"

#include <algorithm>
#include <memory>

#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/control_sync.h"
#include "quova/app/racks/draft_apply.h"
#include "quova/app/racks/rack_reroute.h"
#include "quova/app/racks/voices/voice_coordinator.h"
#include "quova/app/racks/voices/voice_manager.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/support/background_cleanup.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control_plugins {

namespace racks = quova_app_racks;
namespace outcome = quova_app_wiring::outcome;
namespace cleanup = quova_app_support::background_cleanup;
namespace i18n = quova_app_support::i18n;

namespace {

/// Releases a value on a named cleanup thread, never on the UI thread.
template <class T>
void release_off_ui(std::string name, T value) {
    auto held = std::make_shared<T>(std::move(value));
    cleanup::detach(std::move(name), [held]() mutable { held.reset(); });
}

template <class T>
bool contains(const std::vector<T>& list, const std::optional<T>& value) {
    return value && std::find(list.begin(), list.end(), *value) != list.end();
}

}  // namespace

// The first match wins, so an export and a save running together give `ExportBusy`. Freeze work,
// freeze restore and playback are not looked at here; `begin_rack_edit` tests them itself with
// their own reasons.
std::optional<RackEditRefusal> other_work_refusal(const OtherWork& work) {
    if (work.export_running) {
        return RackEditRefusal::ExportBusy;
    }
    if (work.save) {
        return RackEditRefusal::SaveBusy;
    }
    if (work.open) {
        return RackEditRefusal::OpenBusy;
    }
    if (work.document_load) {
        return RackEditRefusal::DocumentLoadBusy;
    }
    if (work.source_apply) {
        return RackEditRefusal::SourceApplyBusy;
    }
    if (work.audio_refresh) {
        return RackEditRefusal::AudioRefreshBusy;
    }
    return std::nullopt;
}

namespace {

racks::RackRuntimeLayoutEvidence layout_evidence(const RackEditContext& context, const RackDraftApplyRequest& request) {
    if (request.draft.rack_id) {
        // The manager's snapshot outranks the layout that came with the request. A snapshot with
        // an empty layout gives empty evidence, not the request's; that is used only without a
        // rack id or snapshot.
        if (const auto snapshot = context.racks.snapshot(*request.draft.rack_id)) {
            return snapshot->output_layout.empty() ? racks::RackRuntimeLayoutEvidence{}
                                                   : racks::RackRuntimeLayoutEvidence{snapshot->output_layout};
        }
    }
    return request.runtime;
}

bool editor_busy(const RackEditContext& context, const racks::AffectedOwners& affected) {
    if (contains(affected.racks, context.editor.held_rack()) || contains(affected.parts, context.editor.held_part())) {
        return true;
    }
    if (!context.editor_wait) {
        return false;
    }
    return contains(affected.parts, std::optional(context.editor_wait->part)) ||
           contains(affected.racks, context.editor_wait->rack);
}

bool freeze_busy(const RackEditContext& context, const racks::AffectedOwners& affected) {
    // Running freeze work blocks a change to any rack, while frozen audio blocks only when it
    // belongs to an affected part.
    if (context.work.freeze) {
        return true;
    }
    return std::ranges::any_of(affected.parts, [&](std::size_t part) {
        // The flags may cover fewer parts than exist: with 4 flags, part 6 counts as unflagged and
        // only the store is asked.
        const bool flagged = part < context.shell.part_frozen.size() && context.shell.part_frozen[part];
        return flagged || (context.part_has_frozen_audio && context.part_has_frozen_audio(part));
    });
}

// The file notice says `text`, told anew even when it said the same before.
void tell(RackEditContext& context, std::string text) {
    context.file_notice = std::move(text);
    if (context.file_notice_told != nullptr) {
        ++*context.file_notice_told;
    }
}

void append_line(RackEditContext& context, std::string_view line) {
    std::string text = context.file_notice.value_or("");
    if (!text.empty()) {
        text += "\n";
    }
    text += line;
    tell(context, std::move(text));
}

bool same_assignment(const std::optional<racks::PartInstrument>& a, const std::optional<racks::PartInstrument>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    // Components decide when both sides have one, so the same plug-in under another path is still
    // the same assignment. Path and uid count only when a side has none.
    if (a->component && b->component) {
        return racks::same_component(a->component, b->component);
    }
    return a->path == b->path && a->uid == b->uid;
}

/// The rack's return mixes go to the running audio again; refused ones wait in the retry queue.
void resend_return_mixes(RackEditContext& context, const racks::InstrumentRack& rack) {
    if (context.audio == nullptr || context.return_mix_retry == nullptr) {
        return;
    }
    for (const auto& route : rack.returns) {
        quova_app_playback::send_rack_return_mix(
            *context.return_mix_retry, *context.audio,
            {rack.id, route.id, quova_app_shell::RackReturnMix{route.gain, route.pan, route.mute, route.solo}});
    }
}

void prune_pending_rack_return_mixes(RackEditContext& context) {
    if (context.return_mix_retry == nullptr) {
        return;
    }
    context.return_mix_retry->retain_returns_of(*context.shell.racks);
}

void finish_applied_edit(RackEditContext& context, PendingRackEdit& edit,
                         const quova_app_shell::RackApplyOutcome& applied) {
    // The draft is already in the shell, so a failure here is not rolled back, only told. No audio
    // counts as the same failure, and so `context.audio` can be used unchecked once artifacts
    // exist.
    auto artifacts =
        context.audio ? context.racks.finish_routing_edit(*context.audio, edit.routing_edit) : std::nullopt;
    if (!artifacts) {
        tell(context, std::string(kAppliedOwnershipChanged));
    } else {
        for (RackId rack : applied.touched) {
            if (context.drop_frozen_rack) {
                context.drop_frozen_rack(rack);
            }
        }
        if (!artifacts->empty()) {
            context.audio->retire_frozen_racks_off_ui(std::move(*artifacts));
        }
        std::size_t removed_returns = 0;
        // The counts are summed over the replaced racks: 2 and 1 give one notice about 3 removed
        // routes, and 0 gives none.
        for (const auto& [rack, count] : applied.replaced) {
            removed_returns += count;
        }
        if (removed_returns > 0) {
            tell(context, i18n::tr_fmt_in(i18n::active(), kReturnRoutesRemoved,
                                          {std::string_view(std::to_string(removed_returns))}));
        }
    }
    deliver_rack_edit_outcome(context, outcome::Applied{}, std::move(edit.held));
    prune_pending_rack_return_mixes(context);
    for (RackId id : applied.touched) {
        if (const auto* rack = racks::rack_with_id(*context.shell.racks, id)) {
            (void)context.racks.rebind_return_controls(*rack);
            resend_return_mixes(context, *rack);
        }
    }
}

}  // namespace

bool is_dedicated(const racks::InstrumentRack& rack) {
    return quova_app_shell::is_dedicated_rack(rack) && !rack.bank;
}

const racks::InstrumentRack* rack_of_part(const quova_app_shell::ShellState& shell, std::size_t part) {
    return quova_app_shell::rack_routing_part(shell, part);
}

void set_rack_edit_outcome(RackEditState& state, RackEditUiOutcome value) {
    if (auto previous = std::exchange(state.outcome, std::move(value))) {
        release_off_ui("quova-rack-edit-outcome-replace", std::move(*previous));
    }
}

// Without a held assignment the outcome is just stored. With one, success stores no outcome and
// passes the assignment on as the follow-up; a refusal first drops the queued wiring changes, then
// stores the outcome and keeps the assignment if it has an instrument.
void deliver_rack_edit_outcome(RackEditContext& context, RackEditUiOutcome value,
                               std::optional<RackPendingAssignment> held) {
    if (!held) {
        set_rack_edit_outcome(context.state, std::move(value));
        return;
    }
    if (std::holds_alternative<outcome::Applied>(value)) {
        context.state.wiring_follow_up = std::move(held);
        return;
    }
    if (context.abandon_wiring_queue) {
        context.abandon_wiring_queue();
    }
    set_rack_edit_outcome(context.state, std::move(value));
    if (held->instrument) {
        context.state.retained_assignment = std::move(held);
        append_line(context, i18n::tr(kAssignmentWaitsForRetainedChange));
    }
}

void refuse_rack_edit(RackEditContext& context, RackEditRefusal reason, RackDraftApplyRequest request,
                      std::string notice) {
    // The notice comes first because the delivery may append a line to it; told afterwards, it
    // would wipe that line out.
    tell(context, std::move(notice));
    auto held = std::exchange(context.state.held_wiring_assignment, std::nullopt);
    deliver_rack_edit_outcome(context, outcome::Retained{std::move(request), static_cast<std::uint8_t>(reason)},
                              std::move(held));
}

void begin_rack_edit(RackEditContext& context, RackDraftApplyRequest request) {
    // This moves the request away, so each call must be the last thing done with it, hence the
    // `return` at every use.
    auto refuse = [&](RackEditRefusal reason, std::string notice) {
        refuse_rack_edit(context, reason, std::move(request), std::move(notice));
    };
    if (context.state.pending) {
        return refuse(RackEditRefusal::AlreadyPending, std::string(kEditAlreadyPending));
    }
    if (const auto busy = other_work_refusal(context.work)) {
        return refuse(*busy, std::string(kEditWaitsForDocumentWork));
    }
    auto& shell = context.shell;
    if (context.work.playing && racks::draft_requires_lifecycle_fence(request.draft, *shell.racks)) {
        return refuse(RackEditRefusal::PlaybackRunning, std::string(i18n::tr(kEditStopPlayback)));
    }
    const auto document = quova_app_shell::rack_document_view(shell);
    // A draft made against an older state of the document is refused if either revision differs,
    // so it cannot overwrite newer routing.
    if (request.draft.routing_revision != document.routing_revision ||
        request.draft.projection_revision != document.projection_revision) {
        return refuse(RackEditRefusal::RoutingChanged, std::string(i18n::tr(kEditRoutingChanged)));
    }
    // The evidence is kept with the pending change, so the later apply works from the same layout
    // that this validation used.
    auto evidence = layout_evidence(context, request);
    const auto validation = racks::validate_draft(request.draft, evidence, request.catalog);
    if (!validation.faults.empty()) {
        const std::string fault = quova_app_shell::translated_fault_message(validation.faults.front());
        return refuse(RackEditRefusal::InvalidDraft, i18n::tr_fmt(kEditInvalidDraft, {std::string_view(fault)}));
    }
    const auto affected = racks::affected_owners(request.draft, document);
    if (editor_busy(context, affected)) {
        return refuse(RackEditRefusal::EditorBusy, std::string(kEditWaitsForEditorOrRender));
    }
    if (freeze_busy(context, affected)) {
        return refuse(RackEditRefusal::FreezeBusy, std::string(kEditWaitsForEditorOrRender));
    }
    if (context.work.freeze_restore) {
        return refuse(RackEditRefusal::FreezeRestoreBusy, std::string(kEditWaitsForEditorOrRender));
    }
    if (context.audio == nullptr || !context.racks.can_begin_routing_edit(affected.racks)) {
        return refuse(RackEditRefusal::RackManagerRefused, std::string(kEditWaitsForEditorOrRender));
    }

    const auto projection = racks::project_owner_racks(request.draft, document, affected.racks);
    const auto split = context.racks.split_rack_edit_owners(*shell.racks, projection);
    std::vector<RackId> reload;
    // Racks the split marks as route-only are left out of the reload: affected 1, 2 and 3 with 2
    // route-only gives 1 and 3.
    for (RackId rack : affected.racks) {
        if (std::find(split.route_only.begin(), split.route_only.end(), rack) == split.route_only.end()) {
            reload.push_back(rack);
        }
    }
    quova_app_racks_voices::CoordinatorRetirementSink sink(context.voices.rack_retirement_sink());
    auto routing_edit = context.racks.begin_routing_edit(*context.audio, *shell.racks, sink, reload);
    // This is the last check in the chain: no voice has been told to stop yet, and the request has
    // not been moved.
    if (!routing_edit) {
        return refuse(RackEditRefusal::RackManagerRefused, std::string(kEditOwnershipChanged));
    }

    context.racks.notice_reroute_reloads(*shell.racks, split.reload);
    for (std::size_t part : affected.parts) {
        if (context.voices.holds_voice(part)) {
            context.voices.submit(quova_app_racks_voices::voice_job::Stop{part, 0});
        }
    }
    // The held assignment moves into the pending change and its slot becomes empty, so refusing
    // another request meanwhile cannot take it away.
    context.state.pending =
        PendingRackEdit{std::move(request), std::move(*routing_edit), affected.parts, std::move(evidence),
                        std::exchange(context.state.held_wiring_assignment, std::nullopt)};
}

void tick_rack_edit(RackEditContext& context) {
    auto& pending = context.state.pending;
    if (!pending) {
        return;
    }
    bool voices_released = true;
    for (std::size_t part : pending->affected_parts) {
        // Stop is submitted again on every pass while the voice is still held, and the loop does
        // not end early, so one slow part does not delay the others' stops.
        if (context.voices.holds_voice(part)) {
            context.voices.submit(quova_app_racks_voices::voice_job::Stop{part, 0});
        }
        voices_released = voices_released && context.voices.voice_released(part);
    }
    // Both the voices and the racks' workers must be let go before the shell changes; until then
    // the change stays pending for the next call.
    if (!voices_released || !context.racks.routing_edit_released(pending->routing_edit)) {
        return;
    }
    PendingRackEdit edit = std::move(*pending);
    // Cleared before the apply, so whatever follows sees no change pending, on failure as on
    // success.
    pending.reset();
    auto applied =
        quova_app_shell::apply_rack_draft(context.shell, edit.request.draft, edit.evidence, edit.request.catalog);
    // The apply can still fail although the draft was validated earlier. The manager's open edit
    // is then cancelled and the request is retained under `RoutingChanged`, code 12.
    if (!applied) {
        context.racks.cancel_routing_edit(edit.routing_edit);
        tell(context, applied.error().message());
        deliver_rack_edit_outcome(
            context,
            outcome::Retained{std::move(edit.request), static_cast<std::uint8_t>(RackEditRefusal::RoutingChanged)},
            std::move(edit.held));
        return;
    }
    finish_applied_edit(context, edit, *applied);
    release_off_ui("quova-rack-edit-retire",
                   std::make_pair(std::move(applied->old_racks), std::move(applied->old_part_instruments)));
}

void retire_instruments_rack_drafts(RackEditState& state) {
    auto drafts = std::exchange(state.instruments_rack_drafts, {});
    if (!drafts.empty()) {
        release_off_ui("quova-rack-ui-draft-retire", std::move(drafts));
    }
}

std::vector<std::pair<RackId, std::vector<std::size_t>>> bank_bus_layouts(
    const quova_app_shell::ShellState& shell, const quova_app_racks_manager::RackManager& racks_manager) {
    std::vector<std::pair<RackId, std::vector<std::size_t>>> layouts;
    for (const auto& rack : *shell.racks) {
        if (is_dedicated(rack)) {
            continue;
        }
        if (auto snapshot = racks_manager.snapshot(rack.id); snapshot && !snapshot->output_layout.empty()) {
            layouts.emplace_back(rack.id, std::move(snapshot->output_layout));
        }
    }
    return layouts;
}

std::vector<std::uint16_t> rerouting_bank_numbers(const quova_app_shell::ShellState& shell,
                                                  std::span<const RackId> rerouting) {
    std::vector<std::uint16_t> numbers;
    for (RackId id : rerouting) {
        // Unknown ids and racks without bank data are skipped: ids 4, 9, 4, where rack 4 is bank 2
        // and rack 9 is no bank, give 2, 2.
        if (const auto* rack = racks::rack_with_id(*shell.racks, id); rack && rack->bank) {
            numbers.push_back(rack->bank->number);
        }
    }
    return numbers;
}

void apply_track_plugin_assignment(RackEditContext& context, const AssignmentHooks& hooks, std::size_t part,
                                   std::optional<racks::PartInstrument> instrument) {
    auto& shell = context.shell;
    const auto& current = *shell.part_instruments;
    // A part beyond the list has no instrument: with 4 entries, removing from part 6 changes
    // nothing and returns, while giving it one goes on.
    if (part < current.size() ? same_assignment(current[part], instrument) : !instrument) {
        return;
    }
    const auto* rack = rack_of_part(shell, part);
    // Only a shared rack stops the change here; a part without a rack goes on. The outcome carries
    // the instrument, rack and part, so the choice is not lost.
    if (rack && !is_dedicated(*rack)) {
        tell(context, std::string(kPartInSharedRack));
        set_rack_edit_outcome(context.state, outcome::SharedRackBlocks{std::move(instrument), rack->id, part});
        return;
    }
    // Read before the close, because closing may change what the editor holds and the later steps
    // need to know what it held.
    const bool editor_on_part = context.editor.held_part() == part ||
                                (rack != nullptr && context.editor.held_rack() == std::optional(rack->id));
    if (editor_on_part) {
        context.editor.close(shell);
    }
    if (!context.editor.replace_part_instrument_after_editor(shell, part, std::move(instrument), editor_on_part)) {
        return;
    }
    // The live voice comes back only if the editor had the part and its session no longer holds
    // it.
    if (editor_on_part && !context.editor.session_holds_part(part) && hooks.restore_live_voice) {
        hooks.restore_live_voice(part);
    }
    if (hooks.load_curated_default) {
        hooks.load_curated_default(part);
    }
}

}  // namespace quova_app_control_plugins
