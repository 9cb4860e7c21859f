// The little of the score a plan carries besides its events: the title, the part names and the key signatures in
// force along the play order, together bounded by one limit so that absurd numbers of parts or key changes cannot
// grow a plan.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/score.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/plan/timeline_points.h"
#include "stavel/performance/shared_list.h"

namespace stavel_performance::plan {

struct BoundedScoreMetadata {
    std::optional<SharedText> title;
    SharedList<SharedText> part_names;  ///< of the first parts, in score order
    SharedList<KeyPoint> key_points;    ///< the earliest on the unrolled timeline, in key order
    std::uint64_t requested = 0;        ///< the title, every part and every key signature met
    bool overflowed = false;            ///< more was requested than the limit holds

    friend bool operator==(const BoundedScoreMetadata&, const BoundedScoreMetadata&) = default;
};

/// The limit is spent on the title first, then the part names, then the key points. Every point of one
/// key-signature event shares one copy of its signature. Never fails.
[[nodiscard]] BoundedScoreMetadata bounded_score_metadata(const stavel_model::score::Score& score,
                                                          const navigation::PlayOrder& play_order, std::uint32_t limit);

}  // namespace stavel_performance::plan
