/*
 * Places shared, immutable geometry in score space and provides its box, its error, its collision
 * structures and a count of its storage. Moves, transforms and unions end in make, which derives
 * error and box anew from the geometry's own values, so repeated moves do not widen the box again.
 * The collision structures are built on the first question and live in a slot that is installed by
 * an atomic exchange, counted by its holders and shared with copies taken once it exists. The
 * storage count reads only what is already built.
 */
#include "stavel/layout/geometry/engraving_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "base/invariant.h"
#include "stavel/layout/geometry/prepared_collision.h"
#include "stavel/layout/geometry/region_index.h"
#include "stavel/layout/geometry/rounding.h"

namespace stavel_layout::shape {
namespace {

// The square root is rounded to nearest and may fall just below the true root, so one step up
// makes it an upper bound. Zero stays exactly zero, and an infinity or NaN passes through for the
// caller's finiteness check.
double root_up(double r) {
    const double s = std::sqrt(r);
    return (s == 0.0 || !std::isfinite(s)) ? s : next_up(s);
}

/// An upper bound of the largest singular value of the transform's linear part.
double stretch_bound(const ShapeTransform& t) {
    // Without cross terms the singular values are the two absolute scales themselves, so no
    // rounding is needed: xx = 2 and yy = -3 give 3.
    if (t.xy == 0.0 && t.yx == 0.0) {
        return std::max(std::fabs(t.xx), std::fabs(t.yy));
    }
    // The largest singular value is at most the root of the largest column sum times the largest
    // row sum. A turn by 45 degrees has four entries near 0.707, so both sums are near 1.414 and
    // the bound is about 1.414 where the true stretch is 1: wider than needed, but not too small.
    const double column = std::max(sum_up(std::fabs(t.xx), std::fabs(t.yx)), sum_up(std::fabs(t.xy), std::fabs(t.yy)));
    const double row = std::max(sum_up(std::fabs(t.xx), std::fabs(t.xy)), sum_up(std::fabs(t.yx), std::fabs(t.yy)));
    return root_up(product_up(column, row));
}

/// Adds bytes to a running total; the total becomes absent once it overflows.
class ByteCount {
  public:
    void add(std::uint64_t bytes) {
        // The built-in stores the wrapped sum even when it overflows, so the total is dropped at
        // once. Testing total_ first keeps later additions from reviving it.
        if (total_ && __builtin_add_overflow(*total_, bytes, &*total_)) {
            total_.reset();
        }
    }
    void add_list(std::uint64_t count, std::uint64_t element_size) {
        std::uint64_t bytes = 0;
        if (__builtin_mul_overflow(count, element_size, &bytes)) {
            total_.reset();
            return;
        }
        add(bytes);
    }
    /// A shared allocation: its two 64-bit reference counts and its elements.
    void add_shared_list(std::uint64_t count, std::uint64_t element_size) {
        // The header is counted even for an empty list; three elements of 16 bytes come to 16 + 48
        // = 64.
        add(kSharedHeader);
        add_list(count, element_size);
    }
    [[nodiscard]] std::optional<std::uint64_t> total() const { return total_; }

    static constexpr std::uint64_t kSharedHeader = 16;

  private:
    std::optional<std::uint64_t> total_ = 0;
};

/// Every component of the shapes placed in score space, in order, as one geometry at the identity, its error the
/// largest of theirs. `shape_of` gives the shape of an entry of `shapes`, so that a list of shapes and a list of
/// pointers to them are read in place.
template <class Shapes, class ShapeOf>
std::optional<EngravingShape> combine(const Shapes& shapes, ShapeOf shape_of) {
    // The components are counted first because the count decides below between the in-place
    // component and the list.
    std::size_t count = 0;
    for (const auto& entry : shapes) {
        count += shape_of(entry).geometry()->components().size();
    }
    // A geometry of one component keeps it in place, so one component takes no list.
    std::optional<ShapeComponent> only;
    std::vector<ShapeComponent> components;
    if (count > 1) {
        components.reserve(count);
    }
    double error = 0.0;
    for (const auto& entry : shapes) {
        const EngravingShape& shape = shape_of(entry);
        for (const ShapeComponent& component : shape.geometry()->components()) {
            // The component's own transform acts first and the shape's second, which puts the
            // component in score space; the result can therefore stand at the identity.
            auto placed = ShapeComponent::make(component.primitive(), shape.transform().after(component.transform()));
            if (!placed) {
                return std::nullopt;
            }
            if (count == 1) {
                only = std::move(*placed);
            } else {
                components.push_back(std::move(*placed));
            }
        }
        // Each shape's error is already scaled by its own transform, so the errors are comparable
        // here and the largest covers every component.
        error = max_as_fmax(error, shape.approximation_error());
    }
    // With no components at all, only stays empty and the empty list goes to ShapeGeometry::make,
    // whose refusal would be passed on as none.
    auto geometry = only ? ShapeGeometry::make(std::move(*only)) : ShapeGeometry::make(std::move(components));
    if (!geometry) {
        return std::nullopt;
    }
    auto with_error = geometry->with_approximation_error(error);
    if (!with_error) {
        return std::nullopt;
    }
    return EngravingShape::make(std::make_shared<const ShapeGeometry>(std::move(*with_error)),
                                ShapeTransform::identity());
}

}  // namespace

// The collision structures together with the number of shapes that hold them. The count starts at
// 1 for the shape that installs the slot; shared_slot adds a holder and release takes one away.
struct EngravingShape::SharedSlot {
    PreparedSlot prepared;
    std::atomic<std::uint32_t> holders{1};
};

EngravingShape::EngravingShape(std::shared_ptr<const ShapeGeometry> geometry, const ShapeTransform& transform,
                               Bounds bounds, double error)
    : geometry_(std::move(geometry)), transform_(transform), bounds_(bounds), approximation_error_(error) {}

// Installs a slot if there is none yet. When several threads race, one exchange succeeds and gives
// up its unique_ptr; a loser's slot is freed on return, and it uses the winner's pointer, which
// the failed exchange left in expected. The acquire order on failure makes the winner's
// initialised slot visible.
EngravingShape::SharedSlot& EngravingShape::made_slot() const {
    auto made = std::make_unique<SharedSlot>();
    SharedSlot* expected = nullptr;
    if (slot_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
        return *made.release();
    }
    return *expected;
}

// A copy made before any question builds its own structures if it is asked: most such copies (an object that is its
// own clearance shape, the probe's copy of the scene) are asked on one side or not at all, and making a slot for
// every copy costs more allocations, instructions and memory than the few structures built twice.
EngravingShape::SharedSlot* EngravingShape::shared_slot() const {
    SharedSlot* held = slot_.load(std::memory_order_acquire);
    if (held == nullptr) {
        return nullptr;
    }
    // Relaxed order is enough, since this shape is itself a holder and the count cannot reach zero
    // meanwhile.
    held->holders.fetch_add(1, std::memory_order_relaxed);
    return held;
}

void EngravingShape::release(SharedSlot* slot) {
    // fetch_sub returns the count before the subtraction, so 1 means the last holder. Its
    // acquire-release order puts the other holders' use of the slot before the delete.
    if (slot->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete slot;
    }
}

std::optional<EngravingShape> EngravingShape::make(std::shared_ptr<const ShapeGeometry> geometry,
                                                   const ShapeTransform& transform) {
    if (!geometry || !transform.is_finite()) {
        return std::nullopt;
    }
    double error = 0.0;
    // Exact geometry skips the scaling, so its error stays exactly zero and a stretch bound that
    // overflows cannot reject it.
    if (geometry->approximation_error() != 0.0) {
        const double k = stretch_bound(transform);
        if (!std::isfinite(k)) {
            return std::nullopt;
        }
        // The geometry's error is in local units, so it grows with the stretch: 0.01 under a scale
        // of 3 becomes about 0.03.
        error = product_up(geometry->approximation_error(), k);
        if (!std::isfinite(error) || error < 0.0) {
            return std::nullopt;
        }
    }
    const Bounds& local = geometry->bounds();
    // All four corners are needed, as a turn or shear can make any of them an extreme. A box from
    // (0, 0) to (2, 1) under x' = -y, y' = x becomes x from -1 to 0 and y from 0 to 2.
    const std::array<Point, 4> local_corners{Point{local.min_x, local.min_y}, Point{local.max_x, local.min_y},
                                             Point{local.max_x, local.max_y}, Point{local.min_x, local.max_y}};
    std::array<Point, 4> corners{};
    transform.apply_to(local_corners, corners);
    auto box = Bounds::of_points(corners);
    if (!box) {
        return std::nullopt;
    }
    // The lower sides are rounded down and the upper ones up, so rounding cannot shrink the
    // margin. The box is checked anew because widening very large coordinates can overflow.
    if (error > 0.0) {
        box = Bounds{difference_down(box->min_x, error), difference_down(box->min_y, error), sum_up(error, box->max_x),
                     sum_up(error, box->max_y)};
        if (!box->is_valid()) {
            return std::nullopt;
        }
    }
    return EngravingShape(std::move(geometry), transform, *box, error);
}

// The geometry must not be null: make would return none, and here that counts as a broken
// invariant rather than an answer.
EngravingShape EngravingShape::local(std::shared_ptr<const ShapeGeometry> geometry) {
    auto shape = make(std::move(geometry), ShapeTransform::identity());
    base::invariant(shape.has_value(), "validated local geometry");
    return std::move(*shape);
}

// The move is applied after the present transform, so dx and dy are in score units: a shape drawn
// at scale 2 and moved by 3 shifts by 3, not 6. The geometry is shared, not copied.
std::optional<EngravingShape> EngravingShape::translated(double dx, double dy) const {
    return make(geometry_, ShapeTransform::translation(dx, dy).after(transform_));
}

std::optional<EngravingShape> EngravingShape::transformed(const ShapeTransform& outer) const {
    return make(geometry_, outer.after(transform_));
}

std::optional<EngravingShape> EngravingShape::union_of(std::span<const EngravingShape> shapes) {
    return combine(shapes, std::identity{});
}

// The entries are dereferenced without a check, so none may be null.
std::optional<EngravingShape> EngravingShape::combined_shapes(std::span<const EngravingShape* const> shapes) {
    return combine(shapes, [](const EngravingShape* shape) -> const EngravingShape& { return *shape; });
}

// The first call builds the regions in score space with the error already scaled by make; later
// calls read them from the slot. The box index is added only from kIndexedRegionCount regions on,
// so users must expect it to be null. The structures belong to the slot, so a reference to them
// must not outlive its last holder.
const PreparedCollisionShape& EngravingShape::prepared_collision() const {
    return slot().prepared.shape.get([&] {
        PreparedCollisionShape prepared;
        prepared.regions = PreparedRegionList(geometry_->components(), transform_, approximation_error_);
        if (prepared.regions.size() >= kIndexedRegionCount) {
            prepared.index = std::make_shared<const RegionBoxIndex>(prepared.regions);
        }
        return prepared;
    });
}

// Only peeks: it neither creates a slot nor starts a build.
bool EngravingShape::collision_structures_built() const {
    const SharedSlot* held = slot_.load(std::memory_order_acquire);
    return held != nullptr && held->prepared.shape.peek() != nullptr;
}

// Builds the collision structures if they are not there yet, then copies the points out, so the
// result does not depend on the slot's lifetime.
SharedList<ShapeDebugRegion> EngravingShape::debug_regions() const {
    std::vector<ShapeDebugRegion> out;
    for (const PreparedCollisionRegion& region : prepared_collision().regions) {
        std::vector<SharedList<Point>> contours;
        for (const std::span<const Point> contour : region.contours()) {
            contours.push_back(share(std::vector<Point>(contour.begin(), contour.end())));
        }
        out.push_back({share(std::move(contours))});
    }
    return share(std::move(out));
}

std::optional<std::uint64_t> EngravingShape::retained_storage_bytes() const {
    ByteCount count;
    count.add_shared_list(1, sizeof(ShapeGeometry));
    // A single component sits inside the geometry and has no shared list, so it adds nothing here.
    if (const SharedList<ShapeComponent>& several = geometry_->shared_components()) {
        count.add_shared_list(several->size(), sizeof(ShapeComponent));
    }
    // Holds the addresses of allocations already counted, so a primitive, point list or sample
    // list used by several components is counted once.
    std::set<const void*> seen;
    for (const ShapeComponent& component : geometry_->components()) {
        const ShapePrimitive* primitive = component.primitive().get();
        if (!seen.insert(primitive).second) {
            continue;
        }
        count.add_shared_list(1, sizeof(ShapePrimitive));
        if (const auto* polygon = std::get_if<ConvexPolygon>(primitive)) {
            const SharedList<Point>& shared = polygon->shared_points();
            if (shared && seen.insert(shared.get()).second) {
                count.add_shared_list(shared->size(), sizeof(Point));
            }
        } else if (const auto* envelope = std::get_if<Envelope>(primitive)) {
            if (seen.insert(envelope->samples.get()).second) {
                count.add_shared_list(envelope->samples->size(), sizeof(EnvelopeSample));
            }
        } else if (const auto* outline = std::get_if<FlattenedOutline>(primitive)) {
            if (seen.insert(outline->contours().get()).second) {
                count.add_shared_list(outline->contours()->size(), sizeof(OutlineContour));
            }
            // Contours are checked one by one even when their list was seen, since different lists
            // may share point lists; the set prevents double counting.
            for (const OutlineContour& contour : *outline->contours()) {
                if (seen.insert(contour.points().get()).second) {
                    count.add_shared_list(contour.points()->size(), sizeof(Point));
                }
            }
        }
    }
    const SharedSlot* held = slot_.load(std::memory_order_acquire);
    if (held != nullptr) {
        // The slot is a plain allocation with its own holder count, so no shared header is added.
        count.add(sizeof(SharedSlot));
    }
    if (const PreparedCollisionShape* prepared = held != nullptr ? held->prepared.shape.peek() : nullptr) {
        count.add_shared_list(prepared->regions.size(), sizeof(PreparedCollisionRegion));
        if (prepared->index) {
            count.add(prepared->index->retained_bytes());
        }
        for (const PreparedCollisionRegion& region : prepared->regions) {
            // The region's points and its contours' ends share the list's allocation.
            count.add_list(region.contours().all_points().size(), sizeof(Point));
            count.add_list(region.contours().size(), sizeof(std::uint32_t));
            // The axes' holder is counted once a neighborhood has been asked for, but each
            // envelope only if it was built; the count itself triggers no build.
            if (region.neighborhood_asked()) {
                count.add(sizeof(PreparedNeighborhoodAxes));
                for (const Axis axis : {Axis::Y, Axis::X}) {
                    if (const NeighborhoodEnvelope* envelope = region.built_neighborhood(axis)) {
                        count.add(envelope->retained_bytes());
                    }
                }
            }
            for (const Axis axis : {Axis::Y, Axis::X}) {
                if (const PreparedSweep* sweep = region.built_sweep(axis)) {
                    count.add_list(sweep->edges().size(), sizeof(SweepEdge));
                    count.add_list(sweep->order().size(), sizeof(std::uint32_t));
                    // Three doubles are counted for each level, so 10 levels add 240 bytes with
                    // 8-byte doubles.
                    count.add_list(3 * sweep->levels().size(), sizeof(double));
                }
            }
        }
    }
    return count.total();
}

}  // namespace stavel_layout::shape
