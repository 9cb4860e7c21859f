// The shapes of the straight strokes a pass draws (staff lines, stems, ledger lines), kept for the next pass over the
// same score. A pass for words keeps every system's measures and starts each system where the pass before did, so
// it draws most of its strokes from the very same end points again. A stroke is found again by its end points and
// thickness to the bit and takes the geometry made for it before: the same ink, and one geometry, which every later
// comparison of the two passes' shapes finds equal without a look.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/scene/id_index.h"

namespace stavel_layout::prepare {

class StrokeMemory {
  public:
    /// Starts a pass: it may take the strokes the pass before drew, and keeps its own for the pass after it.
    void open_pass();

    /// `stroke_shape(from, to, thickness)`.
    [[nodiscard]] std::optional<shape::EngravingShape> stroke(shape::Point from, shape::Point to, double thickness);
    /// `strokes_shape(strokes, thickness)`.
    [[nodiscard]] std::optional<shape::EngravingShape> strokes(std::span<const Stroke> strokes, double thickness);

  private:
    enum class Made : std::uint8_t { OneStroke, Strokes };
    /// A stroke's shape, whose geometry stands at the identity placement.
    struct Kept {
        std::uint64_t digest = 0;
        double thickness = 0.0;
        std::uint32_t first = 0;  ///< of its strokes in its pass's list
        std::uint32_t count = 0;
        Made made = Made::OneStroke;
        std::shared_ptr<const shape::ShapeGeometry> geometry;
    };
    struct Pass {
        std::vector<Kept> kept;
        std::vector<Stroke> strokes;
    };

    template <class Make>
    std::optional<shape::EngravingShape> shape_of(Made made, std::span<const Stroke> strokes, double thickness,
                                                  Make&& make);
    [[nodiscard]] const Kept* recall(std::uint64_t digest, Made made, std::span<const Stroke> strokes,
                                     double thickness) const;
    void keep(std::uint64_t digest, Made made, std::span<const Stroke> strokes, double thickness,
              const shape::EngravingShape& shape);

    /// What the pass before drew, in the order it drew it.
    Pass last_pass_;
    /// The strokes of the pass before by digest: a look-up reads a slot or two of the table and the stroke it
    /// names, where a search of the list sorted by digest would read places scattered over all of it.
    scene::IdIndex last_index_;
    /// What this pass draws, in the order it draws.
    Pass this_pass_;
};

/// `stroke_shape`, through the memory when there is one.
[[nodiscard]] std::optional<shape::EngravingShape> remembered_stroke_shape(shape::Point from, shape::Point to,
                                                                           double thickness, StrokeMemory* memory);
/// `strokes_shape`, through the memory when there is one.
[[nodiscard]] std::optional<shape::EngravingShape> remembered_strokes_shape(std::span<const Stroke> strokes,
                                                                            double thickness, StrokeMemory* memory);

}  // namespace stavel_layout::prepare
