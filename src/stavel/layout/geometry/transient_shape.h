// Asks questions of a placed shape without leaving the collision structures they build with every holder of it.
#pragma once

#include <optional>

#include "stavel/layout/geometry/engraving_shape.h"

namespace stavel_layout::shape {

/// A copy of `shape`, the same to the bit, with collision structures of its own, none built yet.
[[nodiscard]] EngravingShape unshared_copy(const EngravingShape& shape);

/// `shape` itself when it has built collision structures already (they stay either way), else its unshared copy: for
/// a holder that lives shorter than the shape and asks questions of its own.
[[nodiscard]] EngravingShape passing_copy(const EngravingShape& shape);

/// The shape a passing question is asked of. A placed shape is shared by the scene, its skylines and the probe's
/// copy of the scene, and keeps every collision structure a question builds on it for as long as the last of them
/// lives. A shape that has built structures already is asked itself (they stay either way); any other is asked
/// through a copy made on first use, whose structures go with this object.
class TransientShape {
  public:
    explicit TransientShape(const EngravingShape& shape) : shape_(shape) {}
    TransientShape(const TransientShape&) = delete;
    TransientShape& operator=(const TransientShape&) = delete;

    [[nodiscard]] const EngravingShape& get();

  private:
    const EngravingShape& shape_;
    std::optional<EngravingShape> copy_;
};

}  // namespace stavel_layout::shape
