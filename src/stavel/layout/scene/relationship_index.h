// Finds a scene's relationships by their kind and pair of objects, so that the builder records each once: an open
// table of relationship ids, which the builder's copy for the probe copies in one piece.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/scene/scene.h"

namespace stavel_layout::scene {

class RelationshipIndex {
  public:
    /// Files the relationship that would take the next id of `recorded`, every earlier one of which is filed,
    /// unless one of its kind between the same two objects (`first` the smaller id) is filed already; true when it
    /// was filed.
    [[nodiscard]] bool insert(std::span<const Relationship> recorded, RelationshipKind kind, ObjectId first,
                              ObjectId second);

  private:
    void grow(std::span<const Relationship> recorded);

    std::vector<RelationshipId> slots_;  ///< a power of two of them, at most half in use
    std::size_t filed_ = 0;
};

}  // namespace stavel_layout::scene
