/*
 * Lets a pass reuse the geometry of strokes that the pass before drew. Each request is digested,
 * looked up among the last pass's strokes and compared in full; on a miss the shape is made anew.
 * Either way the result is recorded for the next pass, so look-ups read one pass while records go
 * to the other. `open_pass` swaps the two and must run between passes, or nothing recorded becomes
 * available.
 */
#include "stavel/layout/prepare/stroke_memory.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::prepare {

namespace {

// A digest of the first stroke and how many follow it: the lines of one staff piece differ only in their heights,
// which the first line's tells, and the rest are compared when the digest is found.
std::uint64_t digest_of(std::uint8_t made, std::span<const Stroke> strokes, double thickness) {
    // An empty list is digested as one zero stroke; the stroke count in the digest input tells it
    // from a real stroke at the origin.
    const Stroke first = strokes.empty() ? Stroke{} : strokes.front();
    return scene::IdIndex::digest({made, strokes.size(), std::bit_cast<std::uint64_t>(thickness),
                                   std::bit_cast<std::uint64_t>(first.from.x),
                                   std::bit_cast<std::uint64_t>(first.from.y), std::bit_cast<std::uint64_t>(first.to.x),
                                   std::bit_cast<std::uint64_t>(first.to.y)});
}

bool same_stroke(const Stroke& a, const Stroke& b) {
    return shape::same_bits(a.from.x, b.from.x) && shape::same_bits(a.from.y, b.from.y) &&
           shape::same_bits(a.to.x, b.to.x) && shape::same_bits(a.to.y, b.to.y);
}

}  // namespace

// The current pass becomes the last one, and what was last is dropped. The index holds positions
// in the `kept` list, so it is rebuilt from the new list.
void StrokeMemory::open_pass() {
    last_pass_ = std::exchange(this_pass_, {});
    last_index_ = {};
    last_index_.reserve(last_pass_.kept.size());
    for (std::size_t k = 0; k < last_pass_.kept.size(); ++k) {
        last_index_.insert(last_pass_.kept[k].digest, k);
    }
    this_pass_.kept.reserve(last_pass_.kept.size());
    this_pass_.strokes.reserve(last_pass_.strokes.size());
}

const StrokeMemory::Kept* StrokeMemory::recall(std::uint64_t digest, Made made, std::span<const Stroke> strokes,
                                               double thickness) const {
    const auto same = [&](std::uint64_t k) {
        const Kept& kept = last_pass_.kept[k];
        if (kept.digest != digest || kept.made != made || kept.count != strokes.size() ||
            !shape::same_bits(kept.thickness, thickness)) {
            return false;
        }
        // The counts are equal by now, so `std::equal` reads exactly the kept strokes and does not
        // run past them. This comparison separates lists that share a digest, such as two with the
        // same first stroke, count and thickness.
        const auto first = last_pass_.strokes.begin() + static_cast<std::ptrdiff_t>(kept.first);
        return std::equal(strokes.begin(), strokes.end(), first, same_stroke);
    };
    const auto found = last_index_.find(digest, same);
    return found ? &last_pass_.kept[*found] : nullptr;
}

void StrokeMemory::keep(std::uint64_t digest, Made made, std::span<const Stroke> strokes, double thickness,
                        const shape::EngravingShape& shape) {
    const shape::ShapeTransform& placement = shape.transform();
    const shape::ShapeTransform identity = shape::ShapeTransform::identity();
    // A recalled geometry is always placed at the identity, so a shape with any other placement
    // would come back in the wrong position. Such a shape is not kept, nor is one whose strokes
    // would pass the 32-bit positions; the next pass just makes it again.
    const bool at_identity =
        shape::same_bits(placement.xx, identity.xx) && shape::same_bits(placement.xy, identity.xy) &&
        shape::same_bits(placement.yx, identity.yx) && shape::same_bits(placement.yy, identity.yy) &&
        shape::same_bits(placement.tx, identity.tx) && shape::same_bits(placement.ty, identity.ty);
    const auto at = this_pass_.strokes.size();
    if (!at_identity || at + strokes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return;
    }
    this_pass_.kept.push_back({digest, thickness, static_cast<std::uint32_t>(at),
                               static_cast<std::uint32_t>(strokes.size()), made, shape.geometry()});
    this_pass_.strokes.insert(this_pass_.strokes.end(), strokes.begin(), strokes.end());
}

// The recalled entry belongs to the last pass and `keep` appends to this one, so the pointer stays
// valid throughout.
template <class Make>
std::optional<shape::EngravingShape> StrokeMemory::shape_of(Made made, std::span<const Stroke> strokes,
                                                            double thickness, Make&& make) {
    const std::uint64_t digest = digest_of(static_cast<std::uint8_t>(made), strokes, thickness);
    std::optional<shape::EngravingShape> shape;
    if (const Kept* kept = recall(digest, made, strokes, thickness)) {
        shape = shape::EngravingShape::make(kept->geometry, shape::ShapeTransform::identity());
    } else {
        shape = make();
    }
    // Recalled shapes are recorded again too; otherwise a stroke drawn in every pass would be
    // found only in every second one. Failures are not recorded and are tried anew each time.
    if (shape) {
        keep(digest, made, strokes, thickness, *shape);
    }
    return shape;
}

std::optional<shape::EngravingShape> StrokeMemory::stroke(shape::Point from, shape::Point to, double thickness) {
    const Stroke stroke{from, to};
    return shape_of(Made::OneStroke, std::span(&stroke, 1), thickness,
                    [&] { return stroke_shape(from, to, thickness); });
}

std::optional<shape::EngravingShape> StrokeMemory::strokes(std::span<const Stroke> strokes, double thickness) {
    return shape_of(Made::Strokes, strokes, thickness, [&] { return strokes_shape(strokes, thickness); });
}

std::optional<shape::EngravingShape> remembered_stroke_shape(shape::Point from, shape::Point to, double thickness,
                                                             StrokeMemory* memory) {
    return memory != nullptr ? memory->stroke(from, to, thickness) : stroke_shape(from, to, thickness);
}

std::optional<shape::EngravingShape> remembered_strokes_shape(std::span<const Stroke> strokes, double thickness,
                                                              StrokeMemory* memory) {
    return memory != nullptr ? memory->strokes(strokes, thickness) : strokes_shape(strokes, thickness);
}

}  // namespace stavel_layout::prepare
