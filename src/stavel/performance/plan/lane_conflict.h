// Parts that set different values at one place of a lane: the lowest part wins, the first differing one is
// reported.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/plan/diagnostic_collector.h"

namespace stavel_performance::plan {

/// `lane` is "tempo", "meter", "rehearsal", "coda", ...; `source` is the conflicting candidate's.
void push_lane_conflict(DiagnosticCollector& diagnostics, std::string_view lane, stavel_model::ratio::Ratio qstamp,
                        std::uint32_t kept_part, std::uint32_t conflicting_part, const SourceId& source);

/// What a lane keeps at one key: the candidate of the lowest part, and the first candidate of another part whose
/// value differed (or one it displaced).
template <class Candidate>
struct LaneGroup {
    Candidate kept;
    std::uint32_t kept_part = 0;
    std::optional<std::pair<Candidate, std::uint32_t>> conflict;
};

/// Within one part, the later candidate at a key replaces the kept one, or the first stays.
enum class SamePart : std::uint8_t { LaterWins, FirstStays };

/// Merges a candidate into the group at its key. `same_value(a, b)` tells whether two candidates set one value.
template <class Candidate, class SameValue>
void merge_into_lane(LaneGroup<Candidate>& group, Candidate candidate, std::uint32_t part, SameValue same_value,
                     SamePart same_part) {
    if (part < group.kept_part) {
        if (!same_value(group.kept, candidate)) {
            group.conflict.emplace(std::move(group.kept), group.kept_part);
        }
        group.kept = std::move(candidate);
        group.kept_part = part;
    } else if (part == group.kept_part) {
        if (same_part == SamePart::LaterWins) {
            group.kept = std::move(candidate);
        }
    } else if (!group.conflict && !same_value(group.kept, candidate)) {
        group.conflict.emplace(std::move(candidate), part);
    }
}

/// Inserts or merges at `key`; above `limit` entries the largest key leaves and `overflowed` is set. Returns the
/// map's size after the merge, before any removal.
template <class Key, class Candidate, class SameValue>
std::size_t offer_to_lane(std::map<Key, LaneGroup<Candidate>>& lane, const Key& key, Candidate candidate,
                          std::uint32_t part, SameValue same_value, SamePart same_part, std::uint32_t limit,
                          bool& overflowed) {
    if (auto found = lane.find(key); found != lane.end()) {
        merge_into_lane(found->second, std::move(candidate), part, same_value, same_part);
    } else {
        lane.emplace(key, LaneGroup<Candidate>{std::move(candidate), part, std::nullopt});
    }
    const std::size_t size = lane.size();
    if (size > limit) {
        lane.erase(std::prev(lane.end()));
        overflowed = true;
    }
    return size;
}

}  // namespace stavel_performance::plan
