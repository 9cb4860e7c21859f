// Joins tied candidates into one sounding note per chain, with its written members and tie edges.
#pragma once

#include <compare>
#include <vector>

#include "stavel/performance/normalize/note_collection.h"

namespace stavel_performance::normalize {

/// Candidates tie to each other under one key: spelling does not take part, so a respelled note still ties.
struct TieKey {
    std::uint32_t part = 0;
    std::uint8_t voice = 1;
    NormalizedAcousticPitch pitch;
    InstrumentId instrument;

    [[nodiscard]] static TieKey from(const Candidate& candidate) {
        return {candidate.part_index, candidate.voice, candidate.pitch.acoustic(), candidate.instrument};
    }

    friend constexpr auto operator<=>(const TieKey&, const TieKey&) = default;
};

struct TieChains {
    std::vector<NormalizedNote> notes;  ///< in the order the chains were finished
    std::vector<NormalizedTieMember> tie_members;
    std::vector<NormalizedTieEdge> tie_edges;
};

/// Walks the candidates in key order: a start opens a tie under its key, a stop ends the oldest open tie of its
/// key, a stop-and-start continues it. Material limited to some passes never joins a chain.
[[nodiscard]] TieChains build_tie_chains(const std::map<CandidateKey, Candidate>& candidates,
                                         const SemanticTieArena& arena, std::uint32_t edge_bound,
                                         NormalizationDiagnostics& diagnostics);

}  // namespace stavel_performance::normalize
