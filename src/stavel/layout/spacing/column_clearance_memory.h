// The clearances measured between the ink of neighbouring columns while a score's measures are prepared, kept for the
// measures after them. A column's ink stands in its measure's own space, so the same notes, rests and accidentals side
// by side meet again and again through a score (three in four of these questions in a quartet repeat an earlier
// one); a question is found again by value, both shapes and the clearance the same to the bit, so the kept move is
// the one the measure would give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::spacing {

/// How far the ink of the later column must move right to keep `clearance` from the earlier column's ink, counting
/// the approximation errors of both.
struct ColumnClearanceQuestion {
    const shape::EngravingShape& later;
    const shape::EngravingShape& earlier;
    double clearance = 0.0;
};

class ColumnClearanceMemory {
  public:
    /// The move kept for the very same question, none when the ink keeps clear; absent when it was never asked.
    [[nodiscard]] std::optional<std::optional<double>> recall(const ColumnClearanceQuestion& question) const;
    void remember(const ColumnClearanceQuestion& question, std::optional<double> move);

    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    struct Kept {
        shape::ShapeValue later;
        shape::ShapeValue earlier;
        double clearance = 0.0;
        std::optional<double> move;
    };
    /// By a digest of both shapes and the clearance.
    std::map<std::uint64_t, std::vector<Kept>> kept_;
    std::size_t size_ = 0;
};

/// The move of `question`, taken from the memory when it holds it and kept there when it does not; without a
/// memory, measured.
[[nodiscard]] std::optional<double> column_clearance_move(const ColumnClearanceQuestion& question,
                                                          ColumnClearanceMemory* memory);

}  // namespace stavel_layout::spacing
