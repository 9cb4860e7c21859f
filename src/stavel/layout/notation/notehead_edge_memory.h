// Where each notehead's outline crosses its centre line, kept by value for the next pass over the same score. Finding
// the two edges sweeps the head's outline across the line, and a pass for words draws most heads where the pass
// before did. Every pass draws the heads of the prepared score in the same order, so a head is found again by its
// place in that order and taken only where its shape (geometry, placement and error) and its centre line are the
// same to the bit: the kept edges are then the ones the outline would give.
#pragma once

#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/shape_value.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::notation {

/// Where a notehead's outline crosses its centre line: its right and left edge there.
struct CentreLineEdges {
    double right = 0.0;
    double left = 0.0;
};

class NoteheadEdgeMemory {
  public:
    /// Starts a pass: it may take what the pass before it kept, and keeps what it finds for the pass after it.
    void open_pass();

    /// The edges of the pass's next head, `head`, on the line at `centre_y`: the ones the pass before found for the
    /// head in its place when that was the very same, else what `measure` finds; kept for the next pass either way.
    template <class Measure>
    [[nodiscard]] CentreLineEdges edges(const shape::EngravingShape& head, double centre_y, Measure&& measure) {
        const std::optional<CentreLineEdges> kept = recall(head, centre_y);
        const CentreLineEdges edges = kept ? *kept : measure();
        this_pass_.push_back({shape::ShapeValue::of(head), centre_y, edges});
        return edges;
    }

  private:
    struct Kept {
        shape::ShapeValue head;
        double centre_y = 0.0;
        CentreLineEdges edges;
    };

    [[nodiscard]] std::optional<CentreLineEdges> recall(const shape::EngravingShape& head, double centre_y) const;

    /// What the pass before found, in the order it drew its heads.
    std::vector<Kept> last_pass_;
    /// What this pass finds, in the same order.
    std::vector<Kept> this_pass_;
};

}  // namespace stavel_layout::notation
