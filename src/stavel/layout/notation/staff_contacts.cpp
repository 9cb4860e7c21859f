#include "stavel/layout/notation/staff_contacts.h"

#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/notation/scene_frame.h"

namespace stavel_layout::notation {

namespace {

using scene::ContactReason;
using scene::RelationshipKind;
using shape::MoveDirection;

bool touches_staff_only_in_its_column(ObjectClass object_class) {
    switch (object_class) {
        case ObjectClass::Notehead:
        case ObjectClass::Rest:
        case ObjectClass::Stem:
        case ObjectClass::Beam:
        case ObjectClass::Tremolo:
        case ObjectClass::Barline:
        case ObjectClass::Accidental:
        case ObjectClass::Dot:
        case ObjectClass::Tie:
        case ObjectClass::Slur:
        case ObjectClass::Arpeggio:
        case ObjectClass::Other:
            return true;
        default:
            return false;
    }
}

using PieceKey = std::tuple<std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t>;

struct Contact {
    RelationshipKind kind;
    ContactReason reason;
};

// How a candidate touches one piece of its staff, if it does.
std::optional<Contact> contact_with(const scene::PlacedObject& candidate, shape::TransientShape& asked,
                                    const scene::PlacedObject& piece, double stem_clearance) {
    const auto& shape = asked.get();
    const auto& staff = piece.shapes.shape;
    if (candidate.object_class == ObjectClass::Stem && candidate.owner.voice) {
        for (const MoveDirection direction :
             {MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down}) {
            if (shape::needs_displacement(shape, staff, direction, stem_clearance)) {
                return Contact{RelationshipKind::StemNearStaff, ContactReason::StemNearStaff};
            }
        }
    } else if (candidate.object_class == ObjectClass::Beam) {
        if (shape::needs_displacement(shape, staff, MoveDirection::Up, 0.0) ||
            shape::needs_displacement(shape, staff, MoveDirection::Down, 0.0)) {
            return Contact{RelationshipKind::BeamAcrossStaff, ContactReason::BeamAcrossStaff};
        }
    }
    if (shape.overlaps(staff)) {
        return Contact{RelationshipKind::StaffOverlap, ContactReason::StaffOverlap};
    }
    return std::nullopt;
}

}  // namespace

void register_staff_contacts(scene::EngravingSceneBuilder& builder, const style::LayoutStyle& style) {
    const auto& objects = builder.objects();
    std::map<PieceKey, std::vector<ObjectId>> pieces;
    for (const scene::PlacedObject& object : objects) {
        if (object.object_class == ObjectClass::Staff && object.owner.measure && object.owner.segment) {
            pieces[{object.owner.lane, object.owner.staff, *object.owner.measure, *object.owner.segment}].push_back(
                object.id);
        }
    }
    const double stem_clearance = style::general_engraving_clearance(style);
    std::vector<ObjectId> measure_pieces;
    for (const scene::PlacedObject& candidate : objects) {
        if (!candidate.owner.measure) {
            continue;
        }
        std::span<const ObjectId> tested;
        if (candidate.owner.segment && touches_staff_only_in_its_column(candidate.object_class)) {
            const auto found = pieces.find(
                {candidate.owner.lane, candidate.owner.staff, *candidate.owner.measure, *candidate.owner.segment});
            if (found != pieces.end()) {
                tested = found->second;
            }
        } else if (!candidate.owner.segment && candidate.object_class == ObjectClass::Beam) {
            measure_pieces.clear();
            const PieceKey first{candidate.owner.lane, candidate.owner.staff, *candidate.owner.measure, 0};
            for (auto it = pieces.lower_bound(first);
                 it != pieces.end() && std::get<0>(it->first) == candidate.owner.lane &&
                 std::get<1>(it->first) == candidate.owner.staff && std::get<2>(it->first) == *candidate.owner.measure;
                 ++it) {
                measure_pieces.insert(measure_pieces.end(), it->second.begin(), it->second.end());
            }
            std::ranges::sort(measure_pieces);
            tested = measure_pieces;
        }
        // Hardly any later question reads the sweeps that measuring the candidate against its staff builds.
        shape::TransientShape asked(candidate.shapes.shape);
        for (const ObjectId piece : tested) {
            if (const auto contact = contact_with(candidate, asked, objects.at(piece), stem_clearance)) {
                relate(builder, contact->kind, candidate.id, piece, contact->reason);
            }
        }
    }
}

}  // namespace stavel_layout::notation
