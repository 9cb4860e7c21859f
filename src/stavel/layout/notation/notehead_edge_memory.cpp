/*
 * Turns the passes over and looks a head up by its place, which is the number of heads this pass
 * has kept so far.
 */
#include "stavel/layout/notation/notehead_edge_memory.h"

#include <utility>

namespace stavel_layout::notation {

void NoteheadEdgeMemory::open_pass() {
    last_pass_ = std::exchange(this_pass_, {});
    this_pass_.reserve(last_pass_.size());
}

std::optional<CentreLineEdges> NoteheadEdgeMemory::recall(const shape::EngravingShape& head, double centre_y) const {
    const std::size_t place = this_pass_.size();
    // A place beyond the last pass's heads has nothing kept.
    if (place >= last_pass_.size()) {
        return std::nullopt;
    }
    const Kept& kept = last_pass_[place];
    if (!shape::same_bits(kept.centre_y, centre_y) || !kept.head.same_as(head)) {
        return std::nullopt;
    }
    return kept.edges;
}

}  // namespace stavel_layout::notation
