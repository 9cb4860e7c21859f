/*
 * Keeps solved curves under a byte budget and supplies the exact comparisons that decide whether a
 * stored one still applies. Entries go in by rising ordinal through record and are looked up by
 * find. Obstacle signatures tie each obstacle to a scene object and its shape, while the input
 * comparisons cover what the solver was given. Doubles are compared by bit pattern, so no
 * tolerance can let a slightly different curve through.
 */
#include "stavel/layout/curves/curve_replay.h"

#include <algorithm>
#include <bit>

#include "base/checked.h"

namespace stavel_layout::curves {

namespace {

// Unlike ==, this tells 0.0 from -0.0 and treats a NaN as equal to one with the same bits.
std::uint64_t bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || bits(*a) == bits(*b));
}

std::array<std::uint64_t, 6> placement_words(const shape::ShapeTransform& t) {
    return {bits(t.xx), bits(t.xy), bits(t.yx), bits(t.yy), bits(t.tx), bits(t.ty)};
}

// 16 bytes per element and 16 for the array's own record.
std::optional<std::uint64_t> array_charge(std::size_t n) {
    const auto bytes = base::checked_mul<std::uint64_t>(16, n);
    return bytes ? base::checked_add<std::uint64_t>(*bytes, 16) : std::nullopt;
}

}  // namespace

// The budget is capped at the ceiling, but enabled_ looks at the limit as passed: 127 disables the
// cache, 128 enables it.
CurveReplayCache::CurveReplayCache(std::uint64_t byte_limit, std::uint64_t object_watermark)
    : object_watermark_(object_watermark),
      budget_(std::min(byte_limit, kCurveReplayByteCeiling)),
      enabled_(byte_limit >= 128) {}

const CurveReplayEntry* CurveReplayCache::find(std::uint64_t ordinal) const {
    // The binary search relies on the strictly rising ordinals that record enforces. The result
    // points into entries_, so do not hold it across a later record.
    const auto it = std::ranges::lower_bound(entries_, ordinal, {}, &CurveReplayEntry::ordinal);
    return it != entries_.end() && it->ordinal == ordinal ? &*it : nullptr;
}

bool CurveReplayCache::record(CurveReplayEntry entry, std::size_t obstacle_count) {
    // An ordinal equal to or below the last one is refused, which rules out duplicates as well as
    // disorder.
    if (entries_.size() >= kCurveReplayEntryLimit ||
        (!entries_.empty() && !(entries_.back().ordinal < entry.ordinal))) {
        return false;
    }
    std::uint64_t growth = 0;
    std::uint64_t capacity = capacity_;
    // Growth of the entry table is charged at 8 bytes a slot to the entry that triggers it. From a
    // capacity_ of 0 the next capacity is 16, costing 128 bytes; from 16 it is 32, costing another
    // 128.
    if (entries_.size() >= capacity_) {
        capacity = std::min<std::uint64_t>(2 * std::max<std::uint64_t>(capacity_, 8), kCurveReplayEntryLimit);
        growth = 8 * (capacity - capacity_);
    }
    const auto retained = entry.solution.shape.retained_storage_bytes();
    if (!retained) {
        return false;
    }
    // An overflow anywhere leaves charge empty through the remaining steps, and the entry is
    // refused. Two obstacles give 448 + 936 = 1384; four empty endpoint arrays add 64 and an empty
    // ribbon list 16, making 1464 before the shape's storage and table growth.
    std::optional<std::uint64_t> charge = base::checked_mul<std::uint64_t>(224, obstacle_count);
    charge = charge ? base::checked_add<std::uint64_t>(*charge, 936) : std::nullopt;
    for (std::size_t n : {entry.input.start.size(), entry.input.start.owners ? entry.input.start.owners->size() : 0,
                          entry.input.end.size(), entry.input.end.owners ? entry.input.end.owners->size() : 0}) {
        const auto part = array_charge(n);
        charge = charge && part ? base::checked_add(*charge, *part) : std::nullopt;
    }
    const std::size_t ribbons = entry.solution.ribbons ? entry.solution.ribbons->size() : 0;
    const auto ribbon_bytes = base::checked_mul<std::uint64_t>(128, ribbons);
    for (const auto& part : {ribbon_bytes ? base::checked_add<std::uint64_t>(*ribbon_bytes, 16) : std::nullopt,
                             retained, std::optional<std::uint64_t>(growth)}) {
        charge = charge && part ? base::checked_add(*charge, *part) : std::nullopt;
    }
    if (!charge) {
        return false;
    }
    // Members change only after this check, so a refused entry leaves the cache as it was and a
    // smaller one may still fit.
    const auto total = base::checked_add(used_, *charge);
    if (!total || *total > budget_) {
        return false;
    }
    used_ = *total;
    capacity_ = capacity;
    entries_.push_back(std::move(entry));
    return true;
}

std::optional<CurveReplayObstacleSignature> curve_replay_obstacle_signature(
    std::span<const scene::PlacedObject> objects, const CurveObstacle& obstacle, std::uint64_t object_watermark,
    std::uint64_t pass_watermark) {
    const ObjectId b = obstacle.owner;
    if ((obstacle.group.is_single() && obstacle.group.object != b) || b >= objects.size()) {
        return std::nullopt;
    }
    const scene::PlacedObject& o = objects[b];
    CurveReplayObstacleSignature signature;
    // Objects below object_watermark are identified by id, later ones by key, and those only if
    // they are ties or slurs at or past pass_watermark. With watermarks 100 and 120, object 40
    // uses its id, 110 gets no signature, and a tie at 125 uses its key.
    if (b >= object_watermark) {
        if (b < pass_watermark ||
            (o.object_class != collision::ObjectClass::Tie && o.object_class != collision::ObjectClass::Slur)) {
            return std::nullopt;
        }
        signature.identity = o.key;
    } else {
        signature.identity = b;
    }
    const EngravingShape& shape = o.shapes.clearance_shape;
    // The obstacle carries its own shape, so it must still agree with the scene object before the
    // signature can speak for both.
    if (o.id != b || shape.geometry() != obstacle.shape.geometry() ||
        bits(shape.approximation_error()) != bits(obstacle.shape.approximation_error()) ||
        placement_words(shape.transform()) != placement_words(obstacle.shape.transform())) {
        return std::nullopt;
    }
    signature.owner = o.owner;
    signature.key = o.key;
    signature.group = obstacle.group;
    signature.geometry = shape.geometry();
    signature.placement = placement_words(shape.transform());
    signature.error = bits(shape.approximation_error());
    signature.routing = obstacle.routing;
    signature.object_class = o.object_class;
    return signature;
}

// Rebuilds the shape from the stored geometry and transform and copies the rest, leaving the
// stored solution untouched.
std::optional<CurveSolution> curve_replay_fresh_solution(const CurveSolution& stored) {
    auto shape = EngravingShape::make(stored.shape.geometry(), stored.shape.transform());
    if (!shape) {
        return std::nullopt;
    }
    CurveSolution fresh = stored;
    fresh.shape = std::move(*shape);
    return fresh;
}

bool curve_endpoints_exact(const CurveEndpoint& a, const CurveEndpoint& b) {
    if (a.anchor != b.anchor || a.reference != b.reference || a.size() != b.size() ||
        !same_bits(a.staff_top, b.staff_top)) {
        return false;
    }
    // Candidates are compared index by index, so the same points in another order do not match.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (bits(a.candidate(i).x) != bits(b.candidate(i).x) || bits(a.candidate(i).y) != bits(b.candidate(i).y)) {
            return false;
        }
    }
    if (a.owners == b.owners) {
        return true;
    }
    // Missing owners and an empty owner list count as the same.
    const std::size_t na = a.owners ? a.owners->size() : 0;
    const std::size_t nb = b.owners ? b.owners->size() : 0;
    return na == nb && (na == 0 || *a.owners == *b.owners);
}

bool curve_inputs_exact(const CurveInput& a, const CurveInput& b) {
    return a.is_slur == b.is_slur && a.linked_pair == b.linked_pair && a.preferred_pair == b.preferred_pair &&
           a.routed_pair == b.routed_pair && a.identity == b.identity && curve_endpoints_exact(a.start, b.start) &&
           curve_endpoints_exact(a.end, b.end) && a.above == b.above && a.endpoints_locked == b.endpoints_locked &&
           a.start_locked == b.start_locked && a.end_locked == b.end_locked &&
           bits(a.staff_scale) == bits(b.staff_scale) && bits(a.extra_height) == bits(b.extra_height) &&
           a.line_style.kind == b.line_style.kind && same_bits(a.line_style.dash_length, b.line_style.dash_length) &&
           same_bits(a.line_style.space_length, b.line_style.space_length) && a.is_segment == b.is_segment;
}

}  // namespace stavel_layout::curves
