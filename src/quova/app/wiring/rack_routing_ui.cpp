/*
 * Takes one rack draft through editing, confirmation, submission and the application's answer,
 * with all state in the fields of RackRoutingUi. begin_edit or begin_create fills request,
 * apply_edit changes its draft, and request_submit_confirmation puts a reduced copy into
 * confirmation. confirm hands that copy out and sets awaiting_apply until accept_outcome settles
 * it. retire, reset_editor and cancel_confirmation move the requests they give up into
 * retired_drafts, which take_retired empties. WiringConfirmUi is a separate gate that lets a
 * pending wiring through only while its revisions still match.
 */
#include "quova/app/wiring/rack_routing_ui.h"

#include "quova/app/wiring/catalog_evidence.h"

namespace quova_app_wiring {

namespace racks = quova_app_racks;

namespace {

// Here the class id must match exactly, letter case included, unlike in catalog_evidence. No match
// gives empty evidence, and begin_edit goes on with it.
racks::RackCatalogEvidence evidence_for(const racks::RackDraft& draft, const Catalog& catalog) {
    for (const auto& row : catalog) {
        if (row.path == draft.plugin.path && row.uid == draft.plugin.uid.text()) {
            return row_evidence(row);
        }
    }
    return {};
}

}  // namespace

void RackRoutingUi::retire(std::optional<RackDraftApplyRequest>& held) {
    if (held) {
        retired_drafts.push_back(std::move(*held));
    }
    // Moving the value out leaves the optional engaged with an emptied request, so the reset is
    // what really closes it.
    held.reset();
}

// A rack without a snapshot and one whose snapshot lists no buses look the same to the caller:
// both give empty evidence.
racks::RackRuntimeLayoutEvidence RackRoutingUi::runtime_of(RackId rack) const {
    const auto it = runtime_snapshots.find(rack);
    if (it == runtime_snapshots.end() || it->second.output_bus_channels.empty()) {
        return {};
    }
    return {std::vector<std::size_t>(it->second.output_bus_channels.begin(), it->second.output_bus_channels.end())};
}

bool RackRoutingUi::begin_edit(const racks::RackDocumentView& document, RackId rack, const Catalog& catalog) {
    // Made before anything is reset, so a rack that is gone leaves the open draft and question
    // untouched and changes only the notice.
    auto draft = racks::RackDraft::from_rack(document, rack);
    if (!draft) {
        notice = notice::RackGone{};
        return false;
    }
    reset_editor();
    notice.reset();
    // Has to run before the next statement, which moves the draft it reads.
    auto evidence = evidence_for(*draft, catalog);
    request = RackDraftApplyRequest{std::move(*draft), std::move(evidence), runtime_of(rack)};
    return true;
}

void RackRoutingUi::begin_create(const racks::RackDocumentView& document,
                                 const quova_app_catalog::InstrumentInfo& entry) {
    reset_editor();
    notice.reset();
    racks::RackDraftPlugin plugin{entry.path, racks::RackClassRef{}, {}};
    // An entry without a class id keeps the default reference and does not get an explicit empty
    // one.
    if (!entry.uid.empty()) {
        plugin.uid = racks::RackClassRef::explicit_text(entry.uid);
    }
    request = RackDraftApplyRequest{racks::RackDraft::create(document, std::move(plugin)), row_evidence(entry), {}};
}

// Drops pending_assignment without releasing it. The notice, released_assignment and the runtime
// snapshots stay, so callers clear the notice themselves.
void RackRoutingUi::reset_editor() {
    retire(request);
    if (confirmation) {
        if (auto* submit = std::get_if<confirm::Submit>(&*confirmation); submit && submit->submit) {
            retired_drafts.push_back(std::move(submit->submit->request));
        }
        confirmation.reset();
    }
    awaiting_apply = false;
    pending_assignment.reset();
}

base::Result<void, RackUiError> RackRoutingUi::apply_edit(RackEdit edit) {
    if (!request) {
        return base::fail(RackUiError{NoDraft{}});
    }
    // The draft is passed without a move, so a refused edit leaves the open draft and the notice
    // as they were.
    auto reduced = racks::reduce(request->draft, std::move(edit));
    if (!reduced) {
        return base::fail(RackUiError{reduced.error()});
    }
    request->draft = std::move(reduced->draft);
    notice.reset();
    return {};
}

base::Result<void, RackUiError> RackRoutingUi::request_submit_confirmation(RackEdit edit, SubmitKind kind,
                                                                           std::optional<RackPendingAssignment> held) {
    if (!request) {
        return base::fail(RackUiError{NoDraft{}});
    }
    auto reduced = racks::reduce(request->draft, std::move(edit));
    if (!reduced) {
        return base::fail(RackUiError{reduced.error()});
    }
    // The question gets its own reduced copy while request keeps the draft before the edit, so
    // cancelling returns the musician to it.
    auto submit = std::make_unique<SubmitConfirmation>(
        SubmitConfirmation{{std::move(reduced->draft), request->catalog, request->runtime}, std::move(held), kind, 0});
    // Runs only once the new edit has been accepted; a refused edit leaves an earlier question
    // standing.
    cancel_confirmation();
    confirmation = confirm::Submit{std::move(submit)};
    return {};
}

base::Result<std::optional<RackDraftApplyRequest>, RackUiError> RackRoutingUi::confirm() {
    if (!confirmation) {
        return std::optional<RackDraftApplyRequest>{};
    }
    RackConfirmation taken = std::move(*confirmation);
    // Closed before the answer is carried out, so the question is gone even when the edit below
    // fails.
    confirmation.reset();
    if (auto* submit = std::get_if<confirm::Submit>(&taken)) {
        // The submitted copy takes over from the open draft. request then stays empty until a
        // Retained outcome brings a draft back or the editor is opened again.
        retire(request);
        // Overwrites only when this question holds an assignment, so one that is already waiting
        // survives.
        if (submit->submit->pending) {
            pending_assignment = std::move(submit->submit->pending);
        }
        awaiting_apply = true;
        return std::optional<RackDraftApplyRequest>{std::move(submit->submit->request)};
    }
    if (const auto* detach = std::get_if<confirm::DetachPart>(&taken)) {
        TRY(apply_edit(racks::edit::RemoveMember{detach->part_index}));
    } else {
        TRY(apply_edit(racks::edit::RemoveReturn{std::get<confirm::RemoveReturn>(taken).id}));
    }
    return std::optional<RackDraftApplyRequest>{};
}

void RackRoutingUi::cancel_confirmation() {
    if (!confirmation) {
        return;
    }
    if (auto* submit = std::get_if<confirm::Submit>(&*confirmation); submit && submit->submit) {
        retired_drafts.push_back(std::move(submit->submit->request));
    }
    confirmation.reset();
}

void RackRoutingUi::accept_outcome(const racks::RackDocumentView& document, RackEditUiOutcome result) {
    std::visit(
        [&](auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, outcome::Applied>) {
                awaiting_apply = false;
                notice = notice::Applied{};
                // The rack change has landed, so the waiting assignment may go ahead. The reset
                // after it is needed because a moved-from optional stays engaged.
                released_assignment = std::move(pending_assignment);
                pending_assignment.reset();
                retire(request);
            } else if constexpr (std::is_same_v<T, outcome::Retained>) {
                // Retires whatever is open before the returned draft takes its place.
                // pending_assignment is left alone, so a later Applied can still release it.
                retire(request);
                request = std::move(o.request);
                awaiting_apply = false;
                notice = notice::Retained{o.reason};
            } else {
                reset_editor();
                auto draft = racks::RackDraft::from_rack(document, o.rack);
                if (!draft) {
                    // With the rack gone there is nothing left to convert, so the instrument is
                    // released at once.
                    released_assignment = RackPendingAssignment{o.part_index, std::move(o.instrument)};
                    notice = notice::RackGone{};
                    return;
                }
                auto converted = racks::reduce(std::move(*draft), racks::edit::ConvertToDedicated{});
                if (!converted) {
                    released_assignment = RackPendingAssignment{o.part_index, std::move(o.instrument)};
                    return;
                }
                // Here the draft lives only inside the question and request stays empty, so
                // cancelling retires the draft and drops the held instrument with it.
                auto submit = std::make_unique<SubmitConfirmation>(
                    SubmitConfirmation{{std::move(converted->draft), {}, runtime_of(o.rack)},
                                       RackPendingAssignment{o.part_index, std::move(o.instrument)},
                                       SubmitKind::ConvertForAssignment,
                                       o.part_index});
                confirmation = confirm::Submit{std::move(submit)};
                notice = notice::SharedAssignment{o.part_index, o.rack};
            }
        },
        result);
}

void RackRoutingUi::review_validation() {
    const auto* retained = notice ? std::get_if<notice::Retained>(&*notice) : nullptr;
    // Only a validation failure can be cleared here; RoutingChanged, code 12, keeps its notice.
    if (retained == nullptr || retained->reason != static_cast<std::uint8_t>(RackRetainReason::ValidationFailed)) {
        return;
    }
    // Clearing the notice ends the hold on the evidence in sync_runtime, so the current layout is
    // taken over right away.
    if (request && request->draft.rack_id) {
        request->runtime = runtime_of(*request->draft.rack_id);
    }
    notice.reset();
}

void RackRoutingUi::sync_runtime(std::vector<RackRuntimeUiSnapshot> snapshots) {
    // Built anew and not merged, so racks missing from the new list disappear; if a rack occurs
    // twice, the later snapshot wins.
    std::map<RackId, RackRuntimeUiSnapshot> fresh;
    for (auto& snapshot : snapshots) {
        fresh[snapshot.rack] = std::move(snapshot);
    }
    runtime_snapshots = std::move(fresh);
    // A retained draft keeps the evidence it was refused with, so that what the musician inspects is what failed.
    const bool retained = notice && std::holds_alternative<notice::Retained>(*notice);
    if (!retained && request && request->draft.rack_id) {
        request->runtime = runtime_of(*request->draft.rack_id);
    }
}

std::vector<RackDraftApplyRequest> RackRoutingUi::take_retired() {
    return std::exchange(retired_drafts, {});
}

std::optional<WiringRequest> WiringConfirmUi::confirm(std::uint64_t routing_revision,
                                                      std::uint64_t projection_revision) {
    // Taken out before the checks, so one answer closes the question whether or not the wiring is
    // still valid.
    std::optional<WiringRequest> taken = std::move(pending);
    pending.reset();
    if (!taken) {
        return std::nullopt;
    }
    const auto& draft = taken->plan.apply.draft;
    // Both must match: a plan made at routing 7 and projection 3 is dropped at 8 and 3 as well as
    // at 7 and 4.
    if (draft.routing_revision != routing_revision || draft.projection_revision != projection_revision) {
        return std::nullopt;
    }
    return taken;
}

}  // namespace quova_app_wiring
