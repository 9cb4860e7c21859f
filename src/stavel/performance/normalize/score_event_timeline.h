// The score events that later stages turn into controls, ordered part by part and measure by measure, with a
// second order measure by measure across parts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "stavel/model/score.h"
#include "stavel/performance/normalize/normalization_accounts.h"
#include "stavel/performance/normalized_records.h"

namespace stavel_performance::normalize {

struct ScoreEventTimeline {
    std::vector<NormalizedScoreEventRef> events;  ///< by (part, measure, onset, event)
    std::vector<std::uint32_t> by_measure;        ///< positions in `events`, by (measure, part, onset, event)
    std::optional<std::uint64_t> overflow;        ///< the playback facts counted, when above the bound
};

/// The playback facts of a direction: one per playback action and per pedal value, dynamics, divisions, pan,
/// elevation, swing and pizzicato its sound element gives, one per pedal and per wedge it shows, and one per
/// dynamics mark when the sound element gives no dynamics.
[[nodiscard]] std::uint64_t playback_facts(const stavel_model::score::DirectionMark& direction);

/// Every event without limits; with limits only directions with playback facts, at most the IndexEntries bound of
/// them, those earliest in (part, measure, onset, event).
[[nodiscard]] ScoreEventTimeline build_score_event_timeline(const stavel_model::score::Score& score,
                                                            const NormalizationBounds& bounds);

}  // namespace stavel_performance::normalize
