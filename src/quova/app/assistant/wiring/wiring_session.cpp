/*
 * Answers the wiring calls of one assistant turn by keeping a list of requested lines and
 * replaying the whole list against the snapshot on every call. A call passes the check that the
 * user asked for wiring, has its action parsed and its part resolved, then joins a copy of the
 * list. Only when the replay succeeds does that copy become the session's lines, with the changes
 * rebuilt beside it, so both stay index for index. At the end of the turn the changes are moved
 * into a proposal stamped from the same snapshot.
 */
#include "quova/app/assistant/wiring/wiring_session.h"

#include <algorithm>

#include "quova/source/orvik.h"

namespace quova_app_assistant_wiring {

namespace {

using quova_app_assistant::kMaxProposalChanges;
using quova_app_assistant::kRefusedPrefix;
using quova_app_assistant::Lang;
using quova_app_assistant::PartCandidate;
using quova_llm::tools::ToolOutput;
using Kind = ProposalError::Kind;

ToolOutput refusal(std::string_view text) {
    return {std::string(kRefusedPrefix) + std::string(text), true};
}

// Always English, because the text goes into the tool's output; the flag set in the overload above
// is true for refusals and false for an accepted line.
ToolOutput refusal(const ProposalError& error) {
    return refusal(error.message_in(Lang::English));
}

std::vector<quova_app_racks_part_map::PartRow> part_rows(const quova_app_shell::ShellState& shell) {
    std::vector<quova_app_racks_part_map::PartRow> rows;
    rows.reserve(shell.parts.size());
    for (const auto& part : shell.parts) {
        rows.push_back({part.name, part.voice_key, part.score_channel, std::nullopt, false});
    }
    return rows;
}

/// The playback lanes of the working source when it compiles as ABC; none otherwise.
std::vector<quova_source::part_extract::LaneSpec> working_lanes(std::string_view source) {
    const quova_source::orvik::SourceCompiler compiler{std::string(source), 0, quova_source::model::SourceKind::Abc};
    const auto result = compiler.compile(std::nullopt);
    // Null when the source does not compile; the empty list that follows makes resolve end in the
    // unknown-part refusal.
    const auto* compiled = result.compiled();
    return compiled ? quova_source::part_extract::lane_specs(*compiled)
                    : std::vector<quova_source::part_extract::LaneSpec>{};
}

std::string proposed_reply(const ProposedChange& change) {
    std::string text = "proposed (NOT applied): " + change.line_in(Lang::English);
    if (change.replaces) {
        text += " — Replaces " + *change.replaces + " — its plug-in state is discarded";
    }
    if (change.from_edits) {
        text += " — the part comes from your edits this turn; it can be applied once they are in the score";
    }
    return text + ". The user sees a confirm card and decides; do not say the wiring changed.";
}

}  // namespace

WiringPlanner WiringPlanner::of(const quova_app_shell::ShellState& shell, Catalog instruments,
                                std::vector<BankProduct> products) {
    return {wiring_snapshot(shell), std::move(instruments), std::move(products)};
}

base::Result<WiringSession::Resolved, ProposalError> WiringSession::resolve(const base::JsonValue& args,
                                                                            std::string_view working_source) {
    const std::string argument = TRY(quova_app_assistant::part_argument(args));
    const std::string_view query = quova_app_assistant::part_query(argument);

    // Parts without a voice key are skipped, so positions in keyed differ from those in parts and
    // rows maps them back. With keys on parts 0 and 2 only, a hit at 1 gives rows[1] = 2.
    const auto& parts = planner_.snapshot.parts;
    std::vector<PartCandidate> keyed;
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].voice_key) {
            keyed.push_back({*parts[i].voice_key, parts[i].name});
            rows.push_back(i);
        }
    }
    if (const auto hit = quova_app_assistant::find_part(keyed, query)) {
        return Resolved{*parts[rows[*hit]].voice_key, false};
    }

    // A part the model's own edits added this turn is only in the working source.
    auto lanes = working_lanes(working_source);
    std::vector<PartCandidate> lane_candidates;
    lane_candidates.reserve(lanes.size());
    for (const auto& lane : lanes) {
        lane_candidates.push_back({lane.voices, lane.name});
    }
    if (const auto hit = quova_app_assistant::find_part(lane_candidates, query)) {
        // The key is copied out before lanes is moved away. The stored lanes let replay find this
        // part too, in this call and in later ones.
        std::string key = lanes[*hit].voices;
        edited_lanes_ = std::move(lanes);
        return Resolved{std::move(key), true};
    }
    return base::fail(quova_app_assistant::unknown_part(argument, part_rows(planner_.snapshot)));
}

ToolOutput WiringSession::call(const base::JsonValue& args, std::string_view working_source) {
    if (!quova_app_assistant::asks_for_wiring(user_message_, planner_.instruments)) {
        return refusal(ProposalError::of(Kind::NotAsked));
    }
    auto action = ProposedAction::from_args(args);
    if (!action) {
        return refusal(action.error());
    }
    auto part = resolve(args, working_source);
    if (!part) {
        return refusal(part.error());
    }

    // The work happens on a copy, so any return before the replay succeeds leaves lines_
    // untouched.
    std::vector<LineRequest> lines = lines_;
    LineRequest line{part->voice_key, std::move(*action)};
    const auto same =
        std::find_if(lines.begin(), lines.end(), [&](const LineRequest& l) { return l.voice_key == line.voice_key; });
    std::size_t at = 0;
    if (same != lines.end()) {
        // A second request for a part takes the place of its first one and keeps its position.
        // After lines for A and B, a new one for A gives at = 0 and still two lines, so the limit
        // is not tested here.
        at = static_cast<std::size_t>(same - lines.begin());
        *same = std::move(line);
    } else if (lines.size() >= kMaxProposalChanges) {
        return refusal(ProposalError::of(Kind::TooManyChanges));
    } else {
        at = lines.size();
        lines.push_back(std::move(line));
    }

    auto planned = replay(planner_.snapshot, planner_.instruments, planner_.products, lines, edited_lanes_);
    if (!planned) {
        const auto& failure = planned.error();
        // A changed line can make a different one fail. The message then names that other part,
        // using changes_ from the last successful replay, since the model would otherwise blame
        // the line it just sent.
        if (failure.line == at) {
            return refusal(failure.error);
        }
        const std::string earlier =
            failure.line < changes_.size() ? changes_[failure.line].part_name : lines[failure.line].voice_key;
        return refusal("together with the earlier proposal for " + earlier + ", " +
                       failure.error.message_in(Lang::English));
    }
    lines_ = std::move(lines);
    // All changes are rebuilt, not just the new one, because a line is planned on the wiring left
    // by those before it.
    changes_.clear();
    for (auto& p : *planned) {
        changes_.push_back(std::move(p.change));
    }
    return {proposed_reply(changes_[at]), false};
}

std::optional<WiringProposal> WiringSession::into_proposal(bool waits_for_edits) && {
    if (changes_.empty()) {
        return std::nullopt;
    }
    WiringProposal proposal;
    proposal.changes = std::move(changes_);
    proposal.quoted_request = quova_app_assistant::quote_request(user_message_);
    // Stamped from the snapshot the lines were judged against, not from the live shell, so that
    // applying can tell whether the wiring has moved since.
    proposal.stamp = stamp_of(planner_.snapshot);
    proposal.waits_for_edits = waits_for_edits;
    return proposal;
}

}  // namespace quova_app_assistant_wiring
