#include "stavel/layout/autoplace/scene_skylines.h"

#include <array>
#include <bit>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using collision::ObjectId;
using collision::SkylineKey;
using collision::SkylineSide;

constexpr double kTolerance = 1e-9;

/// An object's ink is filed on both sides of each of its staves, so the two skylines of a staff share one list of
/// entries; they are written in the order of their keys.
constexpr std::array kSides{SkylineSide::Above, SkylineSide::Below};
static_assert(SkylineSide::Above < SkylineSide::Below, "the skylines of a staff are written in key order");

bool contributes(const scene::PlacedObject& object, const std::set<ObjectId>& excluded) {
    if (object.object_class == ObjectClass::Barline || excluded.contains(object.id)) {
        return false;
    }
    if (const scene::SyntheticRef* synthetic = object.key.synthetic_ref()) {
        return synthetic->kind != scene::SyntheticKind::GroupSymbol &&
               synthetic->kind != scene::SyntheticKind::GroupBarline;
    }
    return true;
}

// Ink that joins notes across staves counts for every staff it reaches.
bool spans_staves(ObjectClass object_class) {
    return object_class == ObjectClass::Beam || object_class == ObjectClass::Tie || object_class == ObjectClass::Slur ||
           object_class == ObjectClass::Tuplet || object_class == ObjectClass::Arpeggio;
}

/// The staves an object's ink is filed for, visited in ascending order: one bit for each staff a byte can number.
class StaffSet {
  public:
    void insert(std::uint8_t staff) { words_[staff / kWordBits] |= std::uint64_t{1} << (staff % kWordBits); }

    template <typename Visit>
    void visit(Visit&& visit) const {
        for (std::size_t w = 0; w < words_.size(); ++w) {
            for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
                visit(static_cast<std::uint8_t>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(bits))));
            }
        }
    }

  private:
    static constexpr std::size_t kWordBits = 64;
    static constexpr std::size_t kStaffNumbers = std::size_t{std::numeric_limits<std::uint8_t>::max()} + 1;
    std::array<std::uint64_t, kStaffNumbers / kWordBits> words_{};
};

/// Each object whose ink spans staves paired with every object related to it, by the former's id. Only membership
/// is read from it, so the order of equal ids does not matter.
std::vector<std::pair<ObjectId, ObjectId>> spanning_neighbours(const scene::EngravingSceneBuilder& builder) {
    const auto& objects = builder.objects();
    std::vector<std::pair<ObjectId, ObjectId>> pairs;
    for (const scene::Relationship& relationship : builder.relationships()) {
        if (relationship.first >= objects.size() || relationship.second >= objects.size()) {
            continue;
        }
        if (spans_staves(objects[relationship.first].object_class)) {
            pairs.emplace_back(relationship.first, relationship.second);
        }
        if (spans_staves(objects[relationship.second].object_class)) {
            pairs.emplace_back(relationship.second, relationship.first);
        }
    }
    std::ranges::sort(pairs);
    return pairs;
}

/// An entry waiting to be filed on both skylines of its staff: the staff, and what orders it there.
struct PendingEntry {
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    std::uint8_t staff = 0;
    std::int64_t min_x = 0;  ///< the shape's minimum x as its key of the total order of f64
    const scene::PlacedObject* object = nullptr;
    const shape::EngravingShape* shape = nullptr;

    [[nodiscard]] bool same_staff(const PendingEntry& other) const {
        return system == other.system && lane == other.lane && staff == other.staff;
    }
};

/// By staff, then in skyline entry order: the minimum x (total order of f64), then the object's id. An object has
/// one entry a staff, so no two entries compare equal.
bool pending_less(const PendingEntry& a, const PendingEntry& b) {
    return std::tuple(a.system, a.lane, a.staff, a.min_x, a.object->id) <
           std::tuple(b.system, b.lane, b.staff, b.min_x, b.object->id);
}

/// A text's ink widened by the clearance on either side, as copies of it moved left and right in steps of half the
/// clearance: staff spacing keeps vertical room only where the ink of two staves stands one above the other, and a
/// tempo mark or words between two staves would otherwise rise beside a stem or a ledger line of the staff above
/// until they all but touch. None when the copies cannot be made.
std::optional<shape::EngravingShape> widened_text_ink(const shape::EngravingShape& ink, double clearance) {
    std::vector<shape::EngravingShape> copies;
    for (const double step : {-1.0, -0.5, 0.5, 1.0}) {
        auto moved = ink.translated(step * clearance, 0.0);
        if (!moved) {
            return std::nullopt;
        }
        copies.push_back(std::move(*moved));
    }
    std::vector<const shape::EngravingShape*> parts{&ink};
    for (const shape::EngravingShape& copy : copies) {
        parts.push_back(&copy);
    }
    return shape::EngravingShape::combined_shapes(parts);
}

struct SpacingView {
    std::span<const double> system_offsets;
    double text_side_clearance = 0.0;
};

void rebuild(scene::EngravingSceneBuilder& builder, const std::set<ObjectId>& excluded,
             std::optional<SpacingView> spacing) {
    builder.clear_skylines();
    const auto& objects = builder.objects();
    std::vector<const scene::PlacedObject*> selected;
    for (const scene::PlacedObject& object : objects) {
        if (contributes(object, excluded)) {
            selected.push_back(&object);
        }
    }
    const auto neighbours = spanning_neighbours(builder);
    // Bands of the selected staff objects, per (system, lane), in staff order.
    std::map<std::tuple<std::uint32_t, std::uint32_t>, std::map<std::uint8_t, shape::Bounds>> bands;
    for (const scene::PlacedObject* object : selected) {
        if (object->object_class != ObjectClass::Staff) {
            continue;
        }
        auto& lane = bands[{object->owner.system, object->owner.lane}];
        const shape::Bounds& box = object->shapes.clearance_shape.bounds();
        const auto [it, inserted] = lane.try_emplace(object->owner.staff, box);
        if (!inserted) {
            it->second = it->second.united(box);
        }
    }

    // Every entry is listed first and the skylines are written once from the sorted list, each to its exact size:
    // entries carry a shape, which is dear to move while lists grow and are sorted.
    std::deque<shape::EngravingShape> moved_shapes;
    std::vector<PendingEntry> pending;
    pending.reserve(selected.size());
    for (const scene::PlacedObject* object : selected) {
        const shape::EngravingShape* shape = &object->shapes.clearance_shape;
        if (spacing) {
            if (object->owner.system >= spacing->system_offsets.size()) {
                continue;
            }
            shape::ShapeTransform moved = shape->transform();
            moved.ty += spacing->system_offsets[object->owner.system];
            // A system that stays where it is keeps the object's own shape, and with it the collision structures
            // its earlier queries built; a shape made anew would build them all again.
            if (!shape::same_bits(moved.ty, shape->transform().ty)) {
                auto placed = shape::EngravingShape::make(shape->geometry(), moved);
                if (!placed) {
                    continue;
                }
                shape = &moved_shapes.emplace_back(std::move(*placed));
            }
            if (object->object_class == ObjectClass::Text && spacing->text_side_clearance > 0.0) {
                if (auto widened = widened_text_ink(*shape, spacing->text_side_clearance)) {
                    shape = &moved_shapes.emplace_back(std::move(*widened));
                }
            }
        }
        StaffSet staves;
        staves.insert(object->owner.staff);
        if (spans_staves(object->object_class)) {
            const auto related =
                std::ranges::equal_range(neighbours, object->id, {}, &std::pair<ObjectId, ObjectId>::first);
            for (const auto& [self, other] : related) {
                const scene::PlacedObject& neighbour = objects[other];
                if (neighbour.owner.system == object->owner.system && neighbour.owner.lane == object->owner.lane) {
                    staves.insert(neighbour.owner.staff);
                }
            }
            const shape::Bounds& box = object->shapes.clearance_shape.bounds();
            if (const auto lane = bands.find({object->owner.system, object->owner.lane}); lane != bands.end()) {
                for (const auto& [staff, band] : lane->second) {
                    if (box.max_y > band.min_y + kTolerance && box.min_y < band.max_y - kTolerance) {
                        staves.insert(staff);
                    }
                }
            }
        }
        const std::int64_t min_x = shape::total_order_key(shape->bounds().min_x);
        staves.visit([&](std::uint8_t staff) {
            pending.push_back({object->owner.system, object->owner.lane, staff, min_x, object, shape});
        });
    }
    std::ranges::stable_sort(pending, pending_less);
    for (std::size_t begin = 0; begin < pending.size();) {
        std::size_t end = begin + 1;
        while (end < pending.size() && pending[end].same_staff(pending[begin])) {
            ++end;
        }
        const PendingEntry& first = pending[begin];
        std::vector<collision::SkylineEntry> entries;
        entries.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k) {
            const scene::PlacedObject& object = *pending[k].object;
            entries.push_back({collision::CollisionParticipant{object.owner, object.id, object.object_class},
                               *pending[k].shape, pending[k].staff});
        }
        const auto shared = shape::share(std::move(entries));
        for (const SkylineSide side : kSides) {
            builder.push_skyline({SkylineKey{first.system, first.lane, first.staff, side}, shared});
        }
        begin = end;
    }
}

}  // namespace

void rebuild_scene_skylines(scene::EngravingSceneBuilder& builder) {
    rebuild(builder, {}, std::nullopt);
}

void rebuild_score_space_spacing_skylines_excluding(scene::EngravingSceneBuilder& builder,
                                                    const std::set<ObjectId>& excluded,
                                                    std::span<const double> system_offsets,
                                                    double text_side_clearance) {
    rebuild(builder, excluded, SpacingView{system_offsets, text_side_clearance});
}

}  // namespace stavel_layout::autoplace
