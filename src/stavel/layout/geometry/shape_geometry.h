// The local geometry of engraved ink: boxes, convex polygons, sampled envelopes and flattened glyph outlines, each a
// shared primitive placed by a transform, gathered into one immutable `ShapeGeometry` that every placed shape shares.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/metrics/glyph_outline.h"

namespace stavel_layout::shape {

/// The vertical extent of an envelope at abscissa `x`.
struct EnvelopeSample {
    double x = 0.0;
    double y_low = 0.0;
    double y_high = 0.0;
};

/// A strictly convex polygon, listed in either orientation; its points keep the order given.
class ConvexPolygon {
  public:
    [[nodiscard]] static std::optional<ConvexPolygon> make(Point a, Point b, Point c);
    [[nodiscard]] static std::optional<ConvexPolygon> make(Point a, Point b, Point c, Point d);
    [[nodiscard]] static std::optional<ConvexPolygon> make(SharedList<Point> points);
    [[nodiscard]] std::span<const Point> points() const {
        return shared_ ? std::span<const Point>(*shared_) : std::span<const Point>(corners_.data(), corner_count_);
    }
    /// The list that holds the points of a polygon of more than `kCornersInPlace` corners; none for a smaller one,
    /// which keeps them in place.
    [[nodiscard]] const SharedList<Point>& shared_points() const { return shared_; }

    /// A layout makes a polygon of four corners for every stroke (staff and ledger lines, stems, beams): kept in the
    /// polygon, they cost no allocation of their own.
    static constexpr std::size_t kCornersInPlace = 4;

  private:
    ConvexPolygon() = default;
    std::array<Point, kCornersInPlace> corners_{};
    std::uint32_t corner_count_ = 0;
    SharedList<Point> shared_;
};

/// One closed contour: the last point joins the first, which is not repeated.
class OutlineContour {
  public:
    [[nodiscard]] static std::optional<OutlineContour> make(SharedList<Point> points);
    [[nodiscard]] const SharedList<Point>& points() const { return points_; }

  private:
    explicit OutlineContour(SharedList<Point> points) : points_(std::move(points)) {}
    SharedList<Point> points_;
};

/// Closed contours filled together by the nonzero winding rule, so that an inner contour can cut a hole.
class FlattenedOutline {
  public:
    [[nodiscard]] static std::optional<FlattenedOutline> make(SharedList<OutlineContour> contours);
    [[nodiscard]] const SharedList<OutlineContour>& contours() const { return contours_; }
    [[nodiscard]] const Bounds& bounds() const { return bounds_; }

  private:
    FlattenedOutline(SharedList<OutlineContour> contours, Bounds bounds)
        : contours_(std::move(contours)), bounds_(bounds) {}
    SharedList<OutlineContour> contours_;
    Bounds bounds_;
};

/// The area between the polyline through the samples' lower ends and the one through their upper ends.
struct Envelope {
    SharedList<EnvelopeSample> samples;
};

/// A filled box, a convex polygon, an envelope or a flattened outline, in the primitive's own coordinates.
using ShapePrimitive = std::variant<Bounds, ConvexPolygon, Envelope, FlattenedOutline>;

/// Closed contours in score space, filled by the nonzero winding rule over all of them together.
struct FilledRegion {
    std::vector<std::vector<Point>> contours;
};

[[nodiscard]] std::optional<Bounds> local_bounds(const ShapePrimitive& primitive);

/// How many contours a filled region has and how many points they hold together.
struct RegionSize {
    std::size_t contours = 0;
    std::size_t points = 0;
};

/// The filled regions of a primitive under a transform, written one by one into room that their keeper sized for
/// them: one region per box, polygon and outline, one per sample pair of an envelope.
class PrimitiveRegions {
  public:
    PrimitiveRegions(const ShapePrimitive& primitive, const ShapeTransform& transform)
        : primitive_(primitive), transform_(transform) {}

    [[nodiscard]] std::size_t size() const;
    /// The size of each region: the regions of one primitive are all the same size (an envelope's are bands of four
    /// corners).
    [[nodiscard]] RegionSize region_size() const;
    /// Writes region `index` (below `size()`): its contours' points one after another at `points`, and one past each
    /// contour's last point, counted from `points`, at `ends`. Answers the region's box, each contour's box folded
    /// from its first point and the boxes united in contour order, as `Bounds::of_points` and `Bounds::united` give
    /// them; absent when a point is not finite.
    std::optional<Bounds> write(std::size_t index, Point* points, std::uint32_t* ends) const;

  private:
    const ShapePrimitive& primitive_;
    ShapeTransform transform_;
};

/// Whether segment a–b meets segment c–d, touching and collinear overlap included (tolerance 1e-9).
[[nodiscard]] bool segments_intersect(Point a, Point b, Point c, Point d);

/// A shared primitive placed by a transform.
class ShapeComponent {
  public:
    [[nodiscard]] static std::optional<ShapeComponent> make(std::shared_ptr<const ShapePrimitive> primitive,
                                                            const ShapeTransform& transform);
    [[nodiscard]] const std::shared_ptr<const ShapePrimitive>& primitive() const { return primitive_; }
    [[nodiscard]] const ShapeTransform& transform() const { return transform_; }
    /// The box of the four transformed corners of the primitive's local box.
    [[nodiscard]] const Bounds& bounds() const { return bounds_; }

  private:
    friend class ShapeGeometry;
    /// The unused place of a geometry that lists several components.
    ShapeComponent() = default;
    ShapeComponent(std::shared_ptr<const ShapePrimitive> primitive, const ShapeTransform& transform, Bounds bounds)
        : primitive_(std::move(primitive)), transform_(transform), bounds_(bounds) {}
    std::shared_ptr<const ShapePrimitive> primitive_;
    ShapeTransform transform_;
    Bounds bounds_;
};

/// The shared, immutable components of a piece of ink, with their united box and a bound on how far the true ink may
/// lie outside them (0 unless a producer that approximated curves says otherwise).
class ShapeGeometry {
  public:
    [[nodiscard]] static std::optional<ShapeGeometry> make(ShapeComponent component);
    [[nodiscard]] static std::optional<ShapeGeometry> make(std::vector<ShapeComponent> components);
    [[nodiscard]] static std::optional<ShapeGeometry> from_bounds(const Bounds& box);
    /// Flattens the outline's curves (tolerance 1/256, at most 12 subdivision levels per piece).
    [[nodiscard]] static std::optional<ShapeGeometry> from_glyph_outline(const metrics::GlyphOutline& outline);
    /// The glyph box minus the corners cut out by its font's cut-out anchors, as a stack of horizontal bands.
    [[nodiscard]] static std::optional<ShapeGeometry> from_cutout_bounds(const Bounds& box,
                                                                         const metrics::GlyphCutouts& cutouts);

    /// The same geometry with its approximation error set; absent unless the error is finite and not negative.
    [[nodiscard]] std::optional<ShapeGeometry> with_approximation_error(double error) const;

    [[nodiscard]] std::span<const ShapeComponent> components() const {
        return several_ ? std::span<const ShapeComponent>(*several_) : std::span<const ShapeComponent>(&single_, 1);
    }
    /// The list that holds the components of a geometry of several; none for a geometry of one, which keeps it in
    /// place.
    [[nodiscard]] const SharedList<ShapeComponent>& shared_components() const { return several_; }
    [[nodiscard]] const Bounds& bounds() const { return bounds_; }
    [[nodiscard]] double approximation_error() const { return approximation_error_; }

  private:
    ShapeGeometry(ShapeComponent single, SharedList<ShapeComponent> several, Bounds bounds)
        : single_(std::move(single)), several_(std::move(several)), bounds_(bounds) {}
    /// Most ink is one primitive (every stroke, glyph and painted curve of one piece), and its one component costs
    /// no list of its own.
    ShapeComponent single_;
    SharedList<ShapeComponent> several_;
    Bounds bounds_;
    double approximation_error_ = 0.0;
};

/// Adaptive midpoint subdivision of a quadratic piece; appends the end points of its flat pieces, never the start.
void flatten_quadratic(int depth, std::vector<Point>& points, Point p0, Point p1, Point p2);
/// The same for a cubic piece.
void flatten_cubic(int depth, std::vector<Point>& points, Point p0, Point p1, Point p2, Point p3);

}  // namespace stavel_layout::shape
