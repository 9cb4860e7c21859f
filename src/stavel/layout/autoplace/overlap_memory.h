// Whether two pieces of ink overlap, kept for the later runs of the same layout. Finding the direction marks that touch
// their own staff's ink asks each mark against the ink whose box meets it, through copies whose collision structures
// are built for that one question; the final scene asks again what the probe asked on the staves that staff spacing
// left in place, and a later pass over measures that did not move asks most of it again. A question is found again by
// value, both shapes (geometry, placement and error) the same to the bit, so the kept answer is the one the overlap
// test gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::autoplace {

class OverlapMemory {
  public:
    /// Whether `first` overlapped `second` when the very same shapes were asked; absent when they never were.
    [[nodiscard]] std::optional<bool> recall(const shape::EngravingShape& first,
                                             const shape::EngravingShape& second) const;
    void remember(const shape::EngravingShape& first, const shape::EngravingShape& second, bool overlap);

    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    struct Kept {
        shape::ShapeValue first;
        shape::ShapeValue second;
        bool overlap = false;
    };
    /// By a digest of both shapes.
    std::map<std::uint64_t, std::vector<Kept>> kept_;
    std::size_t size_ = 0;
};

}  // namespace stavel_layout::autoplace
