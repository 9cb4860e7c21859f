// Which notes take part in ties and slurs, and which other notes of their staves and voices the slur and tie
// solver must respect. Notes are named by their place in the prepared score, never copied.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "stavel/model/source_id.h"

namespace stavel_layout::prepare {

using stavel_model::identity::SourceId;

/// A note of the prepared score: input `input` of onset `onset`.
struct PreparedCurveNodeRef {
    std::size_t onset = 0;
    std::size_t input = 0;
    friend constexpr auto operator<=>(const PreparedCurveNodeRef&, const PreparedCurveNodeRef&) = default;
};

/// A slur lane: one voice of one part.
struct SlurLane {
    std::size_t part = 0;
    std::uint8_t voice = 0;
    friend constexpr auto operator<=>(const SlurLane&, const SlurLane&) = default;
};

struct PreparedCurvePlan {
    /// Notes that start, continue or end a tie or slur that pairs, and let-ring ties; by measure, position, part
    /// and note.
    std::vector<PreparedCurveNodeRef> nodes;
    /// Every note carrying a tie mark, paired or not, in the same order.
    std::vector<PreparedCurveNodeRef> tie_nodes;
    /// Every solved note on a staff that holds a node, in onset then input order.
    std::vector<PreparedCurveNodeRef> context_nodes;
    /// For every tied note event (its notehead identity with member 0): the notes of that event's chord.
    std::map<SourceId, std::vector<PreparedCurveNodeRef>> tied_event_nodes;
    /// For every voice that holds a slurred node: its notes.
    std::map<SlurLane, std::vector<PreparedCurveNodeRef>> slur_lane_nodes;

    /// True when the score has no ties or slurs that pair.
    [[nodiscard]] bool is_empty() const { return nodes.empty(); }
};

}  // namespace stavel_layout::prepare
