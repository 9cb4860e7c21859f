/*
 * Joins tied notes into chains in one walk over the candidates in key order, and writes each
 * finished chain out as a note with its members and edges. Open ties wait in first-in, first-out
 * queues, one per part, voice, pitch and instrument, until a stop, a later note that leaves them
 * stray, or the end of the walk closes them. A pass before the walk finds the keys with
 * pass-limited material, whose candidates all stay single. Open ties hold pointers into the
 * candidate map, so it must outlive the walk.
 */
#include "stavel/performance/normalize/tie_chains.h"

#include <deque>
#include <map>
#include <set>

#include "base/checked.h"

namespace stavel_performance::normalize {

namespace {

/// The candidates chained so far, first to last.
struct OpenTie {
    std::vector<const Candidate*> members;
};

/// Appends a chain's members and their stored edges, and returns its note.
void finish(const OpenTie& tie, const SemanticTieArena& arena, std::uint32_t edge_bound, TieChains& chains) {
    // The note's ranges are measured as growth of the shared lists: with 5 members stored before
    // and 2 added, the member range is start 5, count 2.
    const auto member_start = base::saturating_cast<std::uint32_t>(chains.tie_members.size());
    const auto edge_start = base::saturating_cast<std::uint32_t>(chains.tie_edges.size());
    for (const Candidate* candidate : tie.members) {
        const auto position = base::saturating_cast<std::uint32_t>(chains.tie_members.size());
        chains.tie_members.push_back({candidate->attack, candidate->release, candidate->pass_text, candidate->onset,
                                      candidate->end, candidate->source, position});
        for (std::uint32_t i = 0; i < candidate->edges.count; ++i) {
            // The bound covers the edges of all chains together. Once it is reached, members and
            // notes are still stored, and the note's edge range counts only the edges that were.
            if (chains.tie_edges.size() >= edge_bound) {
                break;
            }
            const SemanticTieEdge& edge = arena.edges()[candidate->edges.start + i];
            chains.tie_edges.push_back({edge.pass_text, edge.kind, position});
        }
    }
    const Candidate& first = *tie.members.front();
    const Candidate& last = *tie.members.back();
    chains.notes.push_back({
        first.pitch,
        first.source,
        first.instrument,
        first.onset,
        first.attack,
        first.part_index,
        first.wire,
        first.doubled,
        first.staff,
        first.voice,
        last.end,
        last.release,
        {member_start, base::saturating_cast<std::uint32_t>(chains.tie_members.size()) - member_start},
        {edge_start, base::saturating_cast<std::uint32_t>(chains.tie_edges.size()) - edge_start},
    });
}

bool has_pass_limits(const Candidate& candidate, const SemanticTieArena& arena) {
    if (candidate.pass_text) {
        return true;
    }
    for (std::uint32_t i = 0; i < candidate.edges.count; ++i) {
        if (arena.edges()[candidate.edges.start + i].pass_text) {
            return true;
        }
    }
    return false;
}

}  // namespace

TieChains build_tie_chains(const std::map<CandidateKey, Candidate>& candidates, const SemanticTieArena& arena,
                           std::uint32_t edge_bound, NormalizationDiagnostics& diagnostics) {
    // Collected before the walk because a limited candidate may come after an unlimited start of
    // the same key. One such candidate keeps every note under that key single, with no tie
    // diagnostic.
    std::set<TieKey> restricted;
    for (const auto& [key, candidate] : candidates) {
        if (has_pass_limits(candidate, arena)) {
            restricted.insert(TieKey::from(candidate));
        }
    }
    TieChains chains;
    std::map<TieKey, std::deque<OpenTie>> open;
    const auto take_front = [&](const TieKey& key) -> std::optional<OpenTie> {
        const auto queue = open.find(key);
        if (queue == open.end()) {
            return std::nullopt;
        }
        // No queue in `open` is left empty, here or in drop_stray_ties, so front() has an element.
        OpenTie tie = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty()) {
            open.erase(queue);
        }
        return tie;
    };
    const auto unmatched = [&](const Candidate& candidate) {
        diagnostics.push(diagnostic::UnmatchedTie{}, DiagnosticCode::plain(diagnostic_code::kUnmatchedTie),
                         candidate.source);
    };
    // The chain is reported and still finished, so an unterminated tie costs no note.
    const auto unterminated = [&](const OpenTie& tie) {
        diagnostics.push(diagnostic::UnterminatedTie{}, DiagnosticCode::plain(diagnostic_code::kUnterminatedTie),
                         tie.members.front()->source);
        finish(tie, arena, edge_bound, chains);
    };
    // A tie joins a note to the next note of its pitch in its voice. When that next note stops no tie, the start
    // was a slip: it is dropped here rather than waiting for a later, unrelated stop. A grace note does not count,
    // nor a note that begins before the open tie's last note has ended.
    const auto drop_stray_ties = [&](const TieKey& key, const Candidate& next) {
        const auto queue = open.find(key);
        if (queue == open.end() || next.end == next.onset) {
            return;
        }
        std::deque<OpenTie> kept;
        for (OpenTie& tie : queue->second) {
            // With a tie whose last note ends at 1/4, an untied note at 1/4 of the same measure
            // closes it; one at 1/8 leaves it open.
            if (tie.members.back()->end <= next.onset) {
                unterminated(tie);
            } else {
                kept.push_back(std::move(tie));
            }
        }
        if (kept.empty()) {
            open.erase(queue);
        } else {
            queue->second = std::move(kept);
        }
    };
    for (const auto& [key, candidate] : candidates) {
        const TieKey tie_key = TieKey::from(candidate);
        if (restricted.contains(tie_key)) {
            finish(OpenTie{{&candidate}}, arena, edge_bound, chains);
            continue;
        }
        // Stops skip this check, since they are the notes an open tie waits for.
        if (candidate.tie_role == TieRole::None || candidate.tie_role == TieRole::Start) {
            drop_stray_ties(tie_key, candidate);
        }
        if (candidate.tie_role == TieRole::None) {
            finish(OpenTie{{&candidate}}, arena, edge_bound, chains);
            continue;
        }
        switch (candidate.tie_role) {
            case TieRole::Start:
                open[tie_key].push_back(OpenTie{{&candidate}});
                break;
            case TieRole::Stop:
                if (auto tie = take_front(tie_key)) {
                    tie->members.push_back(&candidate);
                    finish(*tie, arena, edge_bound, chains);
                } else {
                    unmatched(candidate);
                    finish(OpenTie{{&candidate}}, arena, edge_bound, chains);
                }
                break;
            case TieRole::StopAndStart:
                if (auto tie = take_front(tie_key)) {
                    tie->members.push_back(&candidate);
                    // take_front may have erased the queue, so it is looked up again. The
                    // continued chain goes to the back: with A and B open, this note extends A,
                    // and the next stop ends B.
                    open[tie_key].push_back(std::move(*tie));
                } else {
                    unmatched(candidate);
                    open[tie_key].push_back(OpenTie{{&candidate}});
                }
                break;
            case TieRole::None:
                break;
        }
    }
    // What is left finishes in tie-key order, after the chains closed during the walk, so `notes`
    // need not be in onset order.
    for (const auto& [key, queue] : open) {
        for (const OpenTie& tie : queue) {
            unterminated(tie);
        }
    }
    return chains;
}

}  // namespace stavel_performance::normalize
