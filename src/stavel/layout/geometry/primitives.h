// Points, displacements, boxes and affine transforms of engraved ink, in staff spaces with y growing downward.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace stavel_layout::shape {

/// An immutable, reference-counted list: copying it shares the elements.
template <class T>
using SharedList = std::shared_ptr<const std::vector<T>>;

template <class T>
[[nodiscard]] SharedList<T> share(std::vector<T> items) {
    return std::make_shared<const std::vector<T>>(std::move(items));
}

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Vector {
    double dx = 0.0;
    double dy = 0.0;
    friend bool operator==(const Vector&, const Vector&) = default;
};

/// An axis-aligned box. A valid box has finite values with min <= max on both axes; zero extent is valid.
struct Bounds {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;

    friend bool operator==(const Bounds&, const Bounds&) = default;

    [[nodiscard]] bool is_valid() const;
    /// The smallest box holding both; a NaN operand of a minimum or maximum is ignored.
    [[nodiscard]] Bounds united(const Bounds& other) const;
    /// The box of the points; absent for no points or a coordinate that is not finite.
    [[nodiscard]] static std::optional<Bounds> of_points(std::span<const Point> points);
};

/// Maps (x, y) to (xx·x + xy·y + tx, yx·x + yy·y + ty). The evaluation order below is binding, so that equal inputs
/// give bit-identical shapes.
struct ShapeTransform {
    double xx = 1.0;
    double xy = 0.0;
    double yx = 0.0;
    double yy = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    friend bool operator==(const ShapeTransform&, const ShapeTransform&) = default;

    [[nodiscard]] static constexpr ShapeTransform identity() { return {}; }
    [[nodiscard]] static constexpr ShapeTransform translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
    [[nodiscard]] bool is_finite() const;
    /// Two fused multiply-adds per coordinate, the inner one first.
    [[nodiscard]] Point apply(Point p) const;
    /// `apply` to each point of `from`, written to the same place in `to` (of the same size): one call for a list.
    void apply_to(std::span<const Point> from, std::span<Point> to) const;
    /// This transform applied after `inner`: first `inner`, then this one.
    [[nodiscard]] ShapeTransform after(const ShapeTransform& inner) const;
};

}  // namespace stavel_layout::shape
