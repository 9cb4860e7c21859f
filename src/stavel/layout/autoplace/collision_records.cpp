/*
 * Produces collision records from two sources. For findings made while drawing, it shifts the
 * subject back by its move and measures how the two shapes stood before it. For records of
 * placed-element placement, it groups the participants under a key of class and position, pairs
 * each group with the scene objects under the same key, and copies the record with the new
 * participants. Both paths look up the staff scale: the first to convert a move from staff units,
 * the second to drop records on scaled staves.
 */
#include "stavel/layout/autoplace/collision_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/invariant.h"

namespace stavel_layout::autoplace {

namespace {

using collision::CollisionParticipant;
using collision::CollisionRecord;
using collision::ObjectClass;
using collision::ObjectId;

// Scales this close to 1 count as unscaled, so rounding in a computed scale does not drop a
// record.
constexpr double kScaleTolerance = 1e-12;

// The first matching placement wins, and a staff without a placement counts as full size.
double staff_scale(std::span<const SystemStaffPlacement> placements, std::uint32_t system, std::uint32_t lane,
                   std::uint8_t staff) {
    for (const SystemStaffPlacement& placement : placements) {
        if (placement.system == system && placement.lane == lane && placement.staff == staff) {
            return placement.scale;
        }
    }
    return 1.0;
}

using CanonicalKey = std::tuple<ObjectClass, std::uint32_t, std::uint32_t, std::uint8_t, std::optional<std::uint32_t>,
                                std::optional<std::uint32_t>>;

// The measure decides the system when its index is in range; the owner's own system is used only
// without a usable measure. Legacy participants and scene objects both go through here, so their
// keys agree even where a stored system differs from the measure's.
std::uint32_t resolved_system(const collision::ObjectOwner& owner, std::span<const LayoutMeasure> measures) {
    return owner.measure && *owner.measure < measures.size() ? measures[*owner.measure].system : owner.system;
}

CanonicalKey key_of(const CollisionParticipant& participant, std::span<const LayoutMeasure> measures) {
    const auto& o = participant.owner;
    return {participant.object_class, resolved_system(o, measures), o.lane, o.staff, o.measure, o.segment};
}

// Spells out a key for the invariant message; an absent measure or segment reads as "none".
std::string debug_key(const CanonicalKey& key) {
    const auto& [object_class, system, lane, staff, measure, segment] = key;
    const auto optional = [](const std::optional<std::uint32_t>& v) {
        return v ? std::to_string(*v) : std::string("none");
    };
    return std::string(collision::debug_text(object_class)) + " system " + std::to_string(system) + " lane " +
           std::to_string(lane) + " staff " + std::to_string(staff) + " measure " + optional(measure) + " segment " +
           optional(segment);
}

}  // namespace

std::vector<CollisionRecord> provenance_records(const scene::EngravingSceneBuilder& builder,
                                                std::span<const ProvenanceMove> moves,
                                                const collision::ClearanceRules& rules,
                                                std::span<const SystemStaffPlacement> placements) {
    std::vector<CollisionRecord> records;
    const auto& objects = builder.objects();
    for (const ProvenanceMove& move : moves) {
        // Object ids serve as indexes into the scene's object list, so a finding that names an id
        // past its end is skipped.
        if (move.subject >= objects.size() || move.other >= objects.size()) {
            continue;
        }
        const scene::PlacedObject& subject = objects[move.subject];
        const scene::PlacedObject& other = objects[move.other];
        const auto rule = rules.find(subject.object_class, other.object_class, move.side);
        const double s = staff_scale(placements, subject.owner.system, subject.owner.lane, subject.owner.staff);
        const double dx = s * move.dx;
        const double dy = s * move.dy;
        // The scene holds the subject where the move left it. Shifting it back by the scaled move
        // recovers the position in which the conflict was found.
        const auto before = subject.shapes.clearance_shape.translated(-dx, -dy);
        if (!before) {
            continue;
        }
        // The side is cast to a move direction by its number, so the two enums must number their
        // directions alike.
        const auto found = before->minimum_displacement_with_query_policy(
            other.shapes.clearance_shape, static_cast<shape::MoveDirection>(static_cast<std::uint8_t>(move.side)),
            shape::DisplacementQueryPolicy::WithApproximationError, rule.rule.distance);
        if (!found) {
            continue;
        }
        // The query tells how far the subject had to travel to reach the required distance, so the
        // difference is the separation it had. With 0.25 required and a displacement of 0.4, the
        // separation is -0.15, an overlap, and the shortfall below comes to 0.4.
        const double left = rule.rule.distance - found->distance;
        if (!std::isfinite(found->contact.x) || !std::isfinite(found->contact.y) ||
            !std::isfinite(rule.rule.distance) || !std::isfinite(left)) {
            continue;
        }
        CollisionRecord record;
        record.first = {subject.owner, subject.id, subject.object_class};
        record.second = {other.owner, other.id, other.object_class};
        record.cause = collision::Moved{{dx, dy}};
        record.rule = rule.rule.id;
        record.required = rule.rule.distance;
        record.separation = left;
        // Clamped so that a pair which already had more room than required reports no shortfall.
        record.shortfall = std::max(rule.rule.distance - left, 0.0);
        record.at = found->contact;
        record.default_rule = rule.is_default;
        records.push_back(std::move(record));
    }
    return records;
}

// Works in four steps: filter the records, group their participants by key, map each group onto
// scene objects, then rewrite the records. The mapping is complete before any record is rewritten,
// because how a participant is paired depends on the others under its key.
std::vector<CollisionRecord> canonicalize_legacy_collisions(std::span<const CollisionRecord> records,
                                                            const scene::EngravingSceneBuilder& builder,
                                                            std::span<const LayoutMeasure> measures,
                                                            std::span<const SystemStaffPlacement> placements,
                                                            const HiddenNotes& hidden) {
    const auto scaled = [&](const CollisionParticipant& p) {
        const double s = staff_scale(placements, resolved_system(p.owner, measures), p.owner.lane, p.owner.staff);
        return std::abs(s - 1.0) > kScaleTolerance;
    };
    const auto accidental_and_head = [](const CollisionRecord& r) {
        const auto a = r.first.object_class;
        const auto b = r.second.object_class;
        return (a == ObjectClass::Accidental && b == ObjectClass::Notehead) ||
               (a == ObjectClass::Notehead && b == ObjectClass::Accidental);
    };
    // These pointers refer into the caller's span, which is only read here.
    std::vector<const CollisionRecord*> kept;
    for (const CollisionRecord& record : records) {
        if (!scaled(record.first) && !scaled(record.second) && !accidental_and_head(record)) {
            kept.push_back(&record);
        }
    }

    std::map<CanonicalKey, std::map<ObjectId, CollisionParticipant>> legacy;
    for (const CollisionRecord* record : kept) {
        for (const CollisionParticipant* p : {&record->first, &record->second}) {
            // A participant that occurs in several records is entered once per key and id; the
            // first occurrence is kept. The inner map also puts ids in ascending order, which the
            // pairing below depends on.
            legacy[key_of(*p, measures)].try_emplace(p->id, *p);
        }
    }
    if (legacy.empty()) {
        return {};
    }
    // The keys a legacy participant may be mapped onto: its own, and a notehead's for a ledger line. Every accidental
    // is listed as well where a legacy accidental may be a projection of one on another staff.
    std::vector<CanonicalKey> wanted;
    std::array<bool, collision::kObjectClassCount> wanted_class{};
    for (const auto& [key, participants] : legacy) {
        wanted.push_back(key);
        if (std::get<0>(key) == ObjectClass::LedgerLine) {
            CanonicalKey head = key;
            std::get<0>(head) = ObjectClass::Notehead;
            wanted.push_back(head);
        }
    }
    // Sorted for the binary search below. Duplicates, such as a notehead key added for a ledger
    // line and also present in its own right, do no harm there.
    std::ranges::sort(wanted);
    for (const CanonicalKey& key : wanted) {
        wanted_class[static_cast<std::size_t>(std::get<0>(key))] = true;
    }
    // The test for a projection looks at accidentals on other staves, whose keys are not among
    // those wanted, so the binary search alone would leave them out.
    const bool every_accidental = wanted_class[static_cast<std::size_t>(ObjectClass::Accidental)];
    // The objects under the keys wanted, in key order and, under one key, in scene order: one list rather than a
    // list per key. Of the tens of thousands of objects in the scene, only those of a class wanted are keyed.
    struct Keyed {
        CanonicalKey key;
        CollisionParticipant participant;
    };
    std::vector<Keyed> canonical;
    for (const scene::PlacedObject& object : builder.objects()) {
        if (!wanted_class[static_cast<std::size_t>(object.object_class)]) {
            continue;
        }
        collision::ObjectOwner owner = object.owner;
        // The participant carries the resolved system, so rewritten records name the system of the
        // measure and not a stale one.
        owner.system = resolved_system(owner, measures);
        const CollisionParticipant participant{owner, object.id, object.object_class};
        CanonicalKey key = key_of(participant, measures);
        if ((every_accidental && object.object_class == ObjectClass::Accidental) ||
            std::ranges::binary_search(wanted, key)) {
            canonical.push_back({std::move(key), participant});
        }
    }
    // The sort must be stable: objects with equal keys stay in scene order, and they are paired
    // with legacy ids by rank.
    std::ranges::stable_sort(canonical, {}, &Keyed::key);

    // An unknown measure or column yields a default ratio, so the hidden-notes query can still be
    // asked.
    const auto column_time = [&](std::uint32_t measure, const std::optional<std::uint32_t>& segment) {
        if (measure < measures.size() && segment && *segment < measures[measure].segments.size()) {
            return measures[measure].segments[*segment].time;
        }
        return stavel_model::ratio::Ratio();
    };

    // Legacy id by key to the canonical participant it stands for; absent for ink that is drawn by no object.
    std::map<std::pair<CanonicalKey, ObjectId>, std::optional<CollisionParticipant>> mapping;
    for (const auto& [key, participants] : legacy) {
        // Pairs the ids of a group, in ascending order, with the scene objects under the target
        // key, in scene order. Surplus ids share the last object: ids 4, 7 and 9 against objects A
        // and B give A, B and B. Returns false, with nothing mapped, when no object has the key.
        const auto map_onto = [&](const CanonicalKey& target) {
            const auto found = std::ranges::equal_range(canonical, target, {}, &Keyed::key);
            if (found.empty()) {
                return false;
            }
            const std::ptrdiff_t last = std::ranges::ssize(found) - 1;
            std::ptrdiff_t k = 0;
            for (const auto& [id, participant] : participants) {
                mapping[{key, id}] = found[std::min(k, last)].participant;
                ++k;
            }
            return true;
        };
        // A group's own key comes first; the notehead key is tried only for ledger lines that have
        // no object of their own.
        if (map_onto(key)) {
            continue;
        }
        const auto& [object_class, system, lane, staff, measure, segment] = key;
        if (object_class == ObjectClass::LedgerLine &&
            map_onto({ObjectClass::Notehead, system, lane, staff, measure, segment})) {
            continue;
        }
        bool projection = false;
        if (object_class == ObjectClass::Accidental) {
            for (const auto& [other, participant] : canonical) {
                // Everything but the staff must agree: same system, lane, measure and column, with
                // an accidental drawn on a different staff.
                if (std::get<0>(other) == ObjectClass::Accidental && std::get<1>(other) == system &&
                    std::get<2>(other) == lane && std::get<4>(other) == measure && std::get<5>(other) == segment &&
                    std::get<3>(other) != staff) {
                    projection = true;
                    break;
                }
            }
        }
        // Notes under a measure repeat or slashes are not drawn, so their ink has no object to name. Slashes may
        // begin within the measure, so the column's own time is asked about.
        if (!projection && measure && hidden && hidden(lane, *measure, staff, column_time(*measure, segment))) {
            projection = true;
        }
        // A group that neither a projection nor hidden notes explain breaks the invariant, and the
        // message names its key.
        if (!projection) {
            const std::string rule = "legacy collision participant has no canonical scene object: " + debug_key(key);
            base::invariant(false, rule);
        }
        for (const auto& [id, participant] : participants) {
            // An explicit empty entry marks ink without an object. Leaving the entry out would
            // make the lookup below throw.
            mapping[{key, id}] = std::nullopt;
        }
    }

    std::vector<CollisionRecord> output;
    for (const CollisionRecord* record : kept) {
        // Both lookups find an entry, since the mapping was built from the same kept records with
        // the same key function.
        const auto& first = mapping.at({key_of(record->first, measures), record->first.id});
        const auto& second = mapping.at({key_of(record->second, measures), record->second.id});
        if (!first || !second) {
            continue;
        }
        // Only the participants change; the rule, the distances and the contact point carry over
        // from the original record.
        CollisionRecord rewritten = *record;
        rewritten.first = *first;
        rewritten.second = *second;
        output.push_back(std::move(rewritten));
    }
    return output;
}

}  // namespace stavel_layout::autoplace
