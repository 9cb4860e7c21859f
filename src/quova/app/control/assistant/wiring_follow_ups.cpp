/*
 * Turns an accepted wiring proposal into queued bank operations and later reports what came of
 * them. Accepting stores a watch with the part map, the changes and the file notice as they were
 * before the queueing; a later settle call that finds the wiring idle compares the watch with the
 * live part map. Score edit records are kept in a list until they are due and then compared with
 * the live map in the same way. Both carry their conversation's id, so the report reaches the
 * right one even when another is shown by then.
 */
#include "quova/app/control/assistant/wiring_follow_ups.h"

#include <algorithm>
#include <utility>

#include "quova/app/assistant/wiring/wiring_replay.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::assistant {

namespace {

namespace vov = quova_app_assistant;
namespace map = quova_app_racks_part_map;
namespace i18n = quova_app_support::i18n;
using Kind = vov::ProposalError::Kind;

i18n::Lang ui_lang(AssistantHost& host) {
    return host.ui_spanish() ? i18n::Lang::Spanish : i18n::Lang::English;
}

void record_wiring(vov::VovidarState& v, std::uint64_t conversation, vov::WiringOutcome outcome) {
    v.record_outcome_in(conversation, vov::outcome::Wiring{std::move(outcome)});
}

// A part without a voice key never matches. The result points into `now` and is valid only as long
// as that map is.
const map::PartRoute* route_of(const map::PartMap& now, std::string_view voice_key) {
    const auto it = std::find_if(now.parts.begin(), now.parts.end(),
                                 [&](const map::PartRoute& r) { return r.voice_key && *r.voice_key == voice_key; });
    return it == now.parts.end() ? nullptr : &*it;
}

// A change whose part has left the score has not landed, not even a removal. A part meant for bank
// 3 on channel 2 that sits in bank 3 on channel 4 has not landed either.
bool landed(const vov::ProposedChange& change, const map::PartMap& now) {
    const auto* route = route_of(now, change.voice_key);
    if (!route) {
        return false;
    }
    const auto* bank = std::get_if<map::sound::Bank>(&route->sound);
    if (std::holds_alternative<vov::proposed::RemoveFromBank>(change.action.kind)) {
        return !bank || bank->number != change.bank.number;
    }
    return bank && bank->number == change.bank.number && route->wired_channel == change.channel_after;
}

/// Once the queue has run dry, the watched proposal is reported in the conversation that made it.
void settle_watch(AssistantState& state, AssistantHost& host) {
    if (!state.proposal_watch || !host.wiring_idle()) {
        return;
    }
    // Taken out and cleared before the report, so that a proposal is reported once.
    ProposalWatch watch = std::move(*state.proposal_watch);
    state.proposal_watch.reset();
    const auto now = host.part_map();
    auto effects = vov::wiring_effects(watch.part_map, now);
    const std::size_t done = landed_changes(watch.changes, now);
    const std::size_t total = watch.changes.size();
    // With 2 of 3 changes in place the outcome is incomplete and carries both counts; a proposal
    // without changes counts as applied.
    if (watch.changes.empty() || done == total) {
        record_wiring(state.vovidar, watch.conversation, vov::WiringOutcome{vov::outcome_kind::Applied{effects}});
        return;
    }
    // The notice explains a refusal only when it was written after the proposal was accepted.
    const auto& notice = host.documents().file_notice;
    std::optional<std::string> refusal;
    if (notice && !notice->empty() && notice != watch.notice) {
        refusal = *notice;
    }
    record_wiring(state.vovidar, watch.conversation,
                  vov::WiringOutcome::incomplete(std::move(effects), done, total, std::move(refusal)));
}

/// A record is due once it is old enough, or once the routing has reported a channel for every part since.
bool score_edit_due(const vov::PendingScoreEditDiff& diff, const quova_app_shell::ShellState& shell,
                    std::chrono::steady_clock::time_point now) {
    // Age alone is enough, so a record is still reported when the routing never answers.
    if (now - diff.created >= kScoreEditSettle) {
        return true;
    }
    // A matching length proves nothing by itself, since the channel list from before the edit may
    // have it too; the changed generation shows a newer report. With 5 parts and 4 channels the
    // record waits on.
    return shell.routed_channels_generation != diff.routed_channels_generation &&
           shell.routed_part_channels.size() == shell.parts.size();
}

void settle_score_edits(AssistantState& state, AssistantHost& host) {
    auto& diffs = state.score_edit_diffs;
    const auto now = host.now();
    const auto& shell = host.document_host().shell();
    // The part map is built only when some record is due, since this runs once a frame.
    if (std::none_of(diffs.begin(), diffs.end(), [&](const auto& d) { return score_edit_due(d, shell, now); })) {
        return;
    }
    const auto live = host.part_map();
    std::vector<vov::PendingScoreEditDiff> waiting;
    for (auto& diff : diffs) {
        if (!score_edit_due(diff, shell, now)) {
            waiting.push_back(std::move(diff));
            continue;
        }
        // A due record leaves the list even when it had no effect on the wiring; then nothing is
        // recorded.
        auto effects = diff.effects(live);
        if (!effects.empty()) {
            record_wiring(state.vovidar, diff.conversation,
                          vov::WiringOutcome{vov::outcome_kind::AfterEdits{std::move(effects)}});
        }
    }
    diffs = std::move(waiting);
}

}  // namespace

std::size_t landed_changes(std::span<const vov::ProposedChange> changes, const map::PartMap& now) {
    return std::size_t(
        std::count_if(changes.begin(), changes.end(), [&](const vov::ProposedChange& c) { return landed(c, now); }));
}

void apply_wiring_proposal(AssistantState& state, AssistantHost& host) {
    auto& v = state.vovidar;
    if (!v.wiring_proposal) {
        return;
    }
    // The card shows the blocker itself; nothing is lost, the musician applies again once the wiring is free.
    if (host.wiring_blocker(state.proposal_watch.has_value())) {
        return;
    }
    const auto products = host.bank_products();
    auto ops = quova_app_assistant_wiring::ops_for_apply(host.document_host().shell(), host.catalog(), products,
                                                         *v.wiring_proposal, v.pending_change.has_value());
    if (ops) {
        // Copied before the event closes the card, so the watch does not depend on the proposal
        // still being there.
        auto changes = v.wiring_proposal->changes;
        v.apply_event(vov::event::WiringClosed{});
        // Set before the queueing: the map and the notice must show the state before the
        // operations, or their effects and a fresh refusal could not be told from what was there
        // already.
        state.proposal_watch =
            ProposalWatch{host.part_map(), std::move(changes), host.documents().file_notice, v.active_id};
        host.queue_wiring(std::move(*ops));
        settle_vovidar_wiring(state, host);
        host.redraw_all();
        return;
    }
    const auto& error = ops.error();
    switch (error.kind) {
        // The card stays as it is and can be applied again later.
        case Kind::WaitingForEdits:
            break;
        case Kind::WiringChanged:
        case Kind::PartNotInScore:
            v.wiring_proposal->invalidated = true;
            break;
        default:
            // Any other error ends the proposal: the card closes and the outcome gives the reason
            // in the language of the interface.
            v.apply_event(vov::event::WiringClosed{});
            v.apply_event(
                vov::event::Outcome{vov::outcome::Wiring{vov::WiringOutcome::not_applied(error, ui_lang(host))}});
            break;
    }
    host.redraw_all();
}

void settle_vovidar_wiring(AssistantState& state, AssistantHost& host) {
    auto& v = state.vovidar;
    std::optional<std::string> blocker;
    // Without a proposal the blocker stays empty, which clears the text an earlier card left.
    if (v.wiring_proposal) {
        blocker = host.wiring_blocker(state.proposal_watch.has_value());
    }
    if (blocker != v.wiring_blocker) {
        v.wiring_blocker = std::move(blocker);
    }
    settle_watch(state, host);
    settle_score_edits(state, host);
}

}  // namespace quova_app_control::assistant
