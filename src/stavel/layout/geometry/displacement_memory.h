// Displacement answers kept by value, for a stage that asks the same question of the same ink many times over. The
// ink of a measure's columns and of a chord's accidentals stands in its own small space, so the same notes, rests and
// accidentals beside one another meet again and again through a score (three in four of the columns' questions in a
// quartet, and more of its accidentals', repeat an earlier one). A question is found again by value, both shapes
// (geometry, placement and error), the direction, the policy and the clearance the same to the bit, so the kept
// answer is the one the query would give.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/geometry/shape_value.h"

namespace stavel_layout::shape {

/// How far `moving` must move in `direction` to keep `clearance` from `fixed`, as
/// `EngravingShape::minimum_displacement_with_query_policy` measures it.
struct DisplacementQuestion {
    const EngravingShape& moving;
    const EngravingShape& fixed;
    MoveDirection direction = MoveDirection::Left;
    DisplacementQueryPolicy policy = DisplacementQueryPolicy::WithApproximationError;
    double clearance = 0.0;
};

class DisplacementMemory {
  public:
    /// The answer kept for the very same question, none when the shapes keep clear; absent when it was never asked.
    [[nodiscard]] std::optional<std::optional<ShapeDisplacement>> recall(const DisplacementQuestion& question) const;
    void remember(const DisplacementQuestion& question, std::optional<ShapeDisplacement> answer);

    [[nodiscard]] std::size_t size() const { return size_; }

  private:
    struct Kept {
        ShapeValue moving;
        ShapeValue fixed;
        MoveDirection direction = MoveDirection::Left;
        DisplacementQueryPolicy policy = DisplacementQueryPolicy::WithApproximationError;
        double clearance = 0.0;
        std::optional<ShapeDisplacement> answer;
    };
    /// By a digest of both shapes and the question's settings.
    std::map<std::uint64_t, std::vector<Kept>> kept_;
    std::size_t size_ = 0;
};

/// The answer to `question`, taken from the memory when it holds it and kept there when it does not; without a
/// memory, measured.
[[nodiscard]] std::optional<ShapeDisplacement> remembered_displacement(const DisplacementQuestion& question,
                                                                       DisplacementMemory* memory);

}  // namespace stavel_layout::shape
