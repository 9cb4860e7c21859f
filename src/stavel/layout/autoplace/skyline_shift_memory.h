// The shifts that placing a dynamic on its staff's skyline measured against the ink beside it, kept for the later runs
// of the same layout. A dynamic is measured against each entry near it as it stands and at four sideways offsets,
// each offset a copy whose collision structures are built for that one question; the probe and the final scene, and a
// later pass over measures that did not move, ask many of these questions again. A question is found again by value,
// both shapes and every setting the same to the bit, so the kept shift is the one the measure would give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::autoplace {

/// How far `mark` must move above or below to keep `clearance` from `entry` and from its sideways copies within
/// `side`.
struct SkylineShiftQuestion {
    const shape::EngravingShape& mark;
    const shape::EngravingShape& entry;
    bool above = false;
    double clearance = 0.0;
    double side = 0.0;
};

class SkylineShiftMemory {
  public:
    /// The shift kept for the very same question, none when it need not move; absent when it was never asked.
    [[nodiscard]] std::optional<std::optional<double>> recall(const SkylineShiftQuestion& question) const;
    void remember(const SkylineShiftQuestion& question, std::optional<double> shift);

    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    struct Kept {
        shape::ShapeValue mark;
        shape::ShapeValue entry;
        bool above = false;
        double clearance = 0.0;
        double side = 0.0;
        std::optional<double> shift;
    };
    /// By a digest of both shapes and the question's settings.
    std::map<std::uint64_t, std::vector<Kept>> kept_;
    std::size_t size_ = 0;
};

}  // namespace stavel_layout::autoplace
