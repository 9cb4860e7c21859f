// The collision and ink shape of every engraved object: a shared geometry placed in score space, with its world box,
// a conservative bound on how far the true ink may lie outside it, and collision structures built on the first query
// and shared by every copy made after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/geometry/displacement_types.h"
#include "stavel/layout/geometry/primitives.h"
#include "stavel/layout/geometry/shape_geometry.h"

namespace stavel_layout::shape {

class PreparedCollisionShape;

/// The world-space contours of one collision region, for the painter's collision overlay.
struct ShapeDebugRegion {
    SharedList<SharedList<Point>> contours;
};

/// An ascending list of (start, end) ranges with start < end.
using IntervalList = std::vector<std::pair<double, double>>;

class EngravingShape {
  public:
    // A copy shares the slot of the collision structures once a question has made it; a moved shape takes it along.
    // Shapes are copied and moved millions of times in a layout, so these stay inline.
    EngravingShape(const EngravingShape& other)
        : geometry_(other.geometry_),
          slot_(other.shared_slot()),
          transform_(other.transform_),
          bounds_(other.bounds_),
          approximation_error_(other.approximation_error_) {}
    EngravingShape(EngravingShape&& other) noexcept
        : geometry_(std::move(other.geometry_)),
          slot_(other.take_slot()),
          transform_(other.transform_),
          bounds_(other.bounds_),
          approximation_error_(other.approximation_error_) {}
    EngravingShape& operator=(const EngravingShape& other) {
        if (this != &other) {
            replace_slot(other.shared_slot());
            geometry_ = other.geometry_;
            transform_ = other.transform_;
            bounds_ = other.bounds_;
            approximation_error_ = other.approximation_error_;
        }
        return *this;
    }
    EngravingShape& operator=(EngravingShape&& other) noexcept {
        if (this != &other) {
            replace_slot(other.take_slot());
            geometry_ = std::move(other.geometry_);
            transform_ = other.transform_;
            bounds_ = other.bounds_;
            approximation_error_ = other.approximation_error_;
        }
        return *this;
    }
    ~EngravingShape() {
        if (SharedSlot* held = slot_.load(std::memory_order_relaxed)) {
            release(held);
        }
    }

    /// Absent when the transform is not finite, its stretch or the widened box overflows.
    [[nodiscard]] static std::optional<EngravingShape> make(std::shared_ptr<const ShapeGeometry> geometry,
                                                            const ShapeTransform& transform);
    /// The geometry at the identity transform.
    [[nodiscard]] static EngravingShape local(std::shared_ptr<const ShapeGeometry> geometry);
    /// Moved by (dx, dy); the moved shape builds its own collision structures.
    [[nodiscard]] std::optional<EngravingShape> translated(double dx, double dy) const;
    /// The same geometry with `outer` applied after the shape's transform.
    [[nodiscard]] std::optional<EngravingShape> transformed(const ShapeTransform& outer) const;

    /// Merges placed shapes into one shape in score space; accepts any range of shapes, pointers to shapes or
    /// reference wrappers. Absent for no shapes or a component whose composed transform overflows.
    template <class Range>
    [[nodiscard]] static std::optional<EngravingShape> combined(Range&& shapes) {
        std::vector<const EngravingShape*> pointers;
        if constexpr (std::ranges::sized_range<Range>) {
            pointers.reserve(std::ranges::size(shapes));
        }
        for (auto&& shape : shapes) {
            pointers.push_back(address_of(shape));
        }
        return combined_shapes(pointers);
    }
    [[nodiscard]] static std::optional<EngravingShape> combined(std::initializer_list<const EngravingShape*> shapes) {
        return combined_shapes(std::span<const EngravingShape* const>(shapes.begin(), shapes.size()));
    }
    /// The same rule as `combined` over a list of shapes.
    [[nodiscard]] static std::optional<EngravingShape> union_of(std::span<const EngravingShape> shapes);
    [[nodiscard]] static std::optional<EngravingShape> combined_shapes(std::span<const EngravingShape* const> shapes);

    [[nodiscard]] const std::shared_ptr<const ShapeGeometry>& geometry() const { return geometry_; }
    [[nodiscard]] const ShapeTransform& transform() const { return transform_; }
    /// The world box of the geometry under the transform, widened by `approximation_error`.
    [[nodiscard]] const Bounds& bounds() const { return bounds_; }
    [[nodiscard]] double approximation_error() const { return approximation_error_; }

    /// The collision regions, built on first use.
    [[nodiscard]] const PreparedCollisionShape& prepared_collision() const;
    [[nodiscard]] bool collision_structures_built() const;
    [[nodiscard]] SharedList<ShapeDebugRegion> debug_regions() const;
    /// Heap bytes the shape keeps alive beyond its own record, each shared allocation counted once; absent on
    /// overflow.
    [[nodiscard]] std::optional<std::uint64_t> retained_storage_bytes() const;

    // Overlap and band queries.
    /// Whether the ink of the two shapes shares a chord longer than 1e-9 (or, with approximation errors, whether the
    /// boundaries may come within the combined error).
    [[nodiscard]] bool overlaps(const EngravingShape& other) const;
    [[nodiscard]] IntervalList filled_x_intervals_in_band(double y0, double y1) const;
    [[nodiscard]] IntervalList filled_y_projection_intervals() const;
    /// The outermost inked point on the line at y: rightmost when `right_side`, else leftmost.
    [[nodiscard]] std::optional<Point> horizontal_outline_intersection(double y, bool right_side) const;

    // Displacement queries: how far this shape must move so that its ink keeps the clearance from the obstacle's.
    [[nodiscard]] std::optional<ShapeDisplacement> minimum_displacement_with_query_policy(
        const EngravingShape& obstacle, MoveDirection direction, DisplacementQueryPolicy policy,
        double clearance) const;
    [[nodiscard]] std::pair<std::optional<ShapeDisplacement>, std::optional<ShapeDisplacement>>
    minimum_vertical_displacements_with_policy(const EngravingShape& obstacle, DisplacementQueryPolicy policy,
                                               double upward_clearance, double downward_clearance) const;

    // Signed vertical shifts: how far this shape must move down (negative: may move up) to lie below `other`.
    [[nodiscard]] std::optional<double> signed_vertical_shift_below_bound(const EngravingShape& other,
                                                                          double clearance) const;
    [[nodiscard]] std::optional<ShapeDisplacement> signed_vertical_shift_below_exceeding(
        const EngravingShape& other, std::optional<double> threshold, double clearance) const;

  private:
    EngravingShape(std::shared_ptr<const ShapeGeometry> geometry, const ShapeTransform& transform, Bounds bounds,
                   double error);

    static const EngravingShape* address_of(const EngravingShape& shape) { return &shape; }
    static const EngravingShape* address_of(const EngravingShape* shape) { return shape; }
    static const EngravingShape* address_of(std::reference_wrapper<const EngravingShape> shape) { return &shape.get(); }
    static const EngravingShape* address_of(std::reference_wrapper<EngravingShape> shape) { return &shape.get(); }

    /// The collision structures and the number of shapes that share them.
    struct SharedSlot;
    /// The slot, made by the first question: a shape that is only copied, moved, replaced or dropped never allocates
    /// one. Made at most once even when two threads ask at the same moment.
    [[nodiscard]] SharedSlot& slot() const {
        SharedSlot* held = slot_.load(std::memory_order_acquire);
        return held != nullptr ? *held : made_slot();
    }
    /// The slot this call makes, or the one another thread made first.
    [[nodiscard]] SharedSlot& made_slot() const;
    /// The slot with one more holder, for a copy that shares it; none while no question has made it.
    [[nodiscard]] SharedSlot* shared_slot() const;
    /// The slot, for a shape moved from this one: a shape being moved is touched by nobody else.
    [[nodiscard]] SharedSlot* take_slot() noexcept {
        SharedSlot* held = slot_.load(std::memory_order_relaxed);
        slot_.store(nullptr, std::memory_order_relaxed);
        return held;
    }
    /// Holds `slot` in place of the slot held so far, dropping that.
    void replace_slot(SharedSlot* slot) noexcept {
        SharedSlot* held = slot_.load(std::memory_order_relaxed);
        slot_.store(slot, std::memory_order_release);
        if (held != nullptr) {
            release(held);
        }
    }
    /// Drops one holder of a slot, freeing it with the last.
    static void release(SharedSlot* slot);

    std::shared_ptr<const ShapeGeometry> geometry_;
    mutable std::atomic<SharedSlot*> slot_{nullptr};
    ShapeTransform transform_;
    Bounds bounds_;
    double approximation_error_ = 0.0;
};

}  // namespace stavel_layout::shape
