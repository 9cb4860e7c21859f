// Turns the centre cubic of a slur or tie into the filled bands that are painted, and those bands into a collision
// shape whose outline lies within 1/256 staff space outside the true ink.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "stavel/layout/curves/curve_model.h"

namespace stavel_layout::curves {

using Cubic = std::array<Point, 4>;

/// Bands along the cubic, one for a solid line and one per dash, dot or half wave otherwise. `sign` is −1 for a
/// curve that bends upward; thicknesses are already scaled. With `chord_normal` the thickness is laid along the
/// chord's normal instead of the vertical.
[[nodiscard]] SharedList<CubicRibbon> styled_ribbons(const Cubic& cubic, const CurveLineStyle& style, double sign,
                                                     double end_thickness, double mid_thickness, bool chord_normal);

/// One shape for all bands: each flattened within the collision precision when the budget allows, else its box.
/// Absent when a band can be neither.
[[nodiscard]] std::optional<EngravingShape> paint_ribbon_shape(std::span<const CubicRibbon> ribbons);

struct FlattenResult {
    bool failed = false;
    std::size_t points = 0;
    std::size_t segments = 0;
};

/// Uniform subdivision of the cubic deep enough that the polyline stays within 1/256 staff space of it, with every
/// bound rounded against us. `points` is cleared first and may be reused between calls.
FlattenResult flatten_collision_cubic(const Cubic& cubic, std::size_t budget, std::vector<Point>& points);

/// The deepest offset from the chord of a cubic whose inner controls lie `a` and `b` off the chord along its normal.
[[nodiscard]] double cubic_normal_depth(double a, double b);
/// The same for a cubic given by its points; the chord must not be of zero length.
[[nodiscard]] double cubic_chord_depth(const Cubic& cubic);

/// The controls pulled towards the chord until the arch is exactly as deep as the chord is long; unchanged when it
/// is already no deeper, or the chord is degenerate.
[[nodiscard]] Cubic capped_to_chord_depth(const Cubic& cubic);

/// The point of the cubic at parameter t.
[[nodiscard]] Point cubic_point(const Cubic& cubic, double t);

/// The solid band, painted bands and shape of a centre cubic; absent when the shape cannot be built.
struct PaintedCurve {
    CubicRibbon ribbon;
    SharedList<CubicRibbon> ribbons;
    EngravingShape shape;
};
[[nodiscard]] std::optional<PaintedCurve> paint_curve(const Cubic& centre, const CurveLineStyle& style, double sign,
                                                      double end_thickness, double mid_thickness, bool chord_normal);

}  // namespace stavel_layout::curves
