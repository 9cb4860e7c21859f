/*
 * Relates drawn objects to the pieces of their own staff that they touch or, for voiced stems,
 * come near. The staff pieces are sorted by lane, staff, measure and column, so that each object
 * is tested only against those of its column, or of its whole measure for a beam without a column.
 * Each contact found is recorded in the builder through `relate`. With a memory given, an
 * unchanged object takes over its contacts from the pass before and is not measured again.
 */
#include "stavel/layout/notation/staff_contacts.h"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/transient_shape.h"
#include "stavel/layout/geometry/upright_rectangles.h"
#include "stavel/layout/notation/scene_frame.h"

namespace stavel_layout::notation {

namespace {

using scene::ContactReason;
using scene::RelationshipKind;
using shape::MoveDirection;

// Objects of a class not listed here are tested against no staff piece at all, so a new class has
// to be added here before its contacts are recorded.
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

// (lane, staff, measure, column)
using PieceKey = std::tuple<std::uint32_t, std::uint8_t, std::uint32_t, std::uint32_t>;

struct StaffPiece {
    // Compared from lane down to column, which keeps the columns of one measure side by side in
    // the sorted list. The search for beams relies on that.
    PieceKey key;
    ObjectId id = 0;
};

// Every staff piece by its column, the pieces of one column in scene order.
std::vector<StaffPiece> staff_pieces(std::span<const scene::PlacedObject> objects) {
    std::vector<StaffPiece> pieces;
    for (const scene::PlacedObject& object : objects) {
        if (object.object_class == ObjectClass::Staff && object.owner.measure && object.owner.segment) {
            pieces.push_back(
                {{object.owner.lane, object.owner.staff, *object.owner.measure, *object.owner.segment}, object.id});
        }
    }
    // Stability keeps pieces with equal keys in scene order.
    std::ranges::stable_sort(pieces, {}, &StaffPiece::key);
    return pieces;
}

// Everything but the column must agree.
bool same_measure(const PieceKey& a, const PieceKey& b) {
    return std::get<0>(a) == std::get<0>(b) && std::get<1>(a) == std::get<1>(b) && std::get<2>(a) == std::get<2>(b);
}

// The moves a stem is measured for against its staff, in the order they are asked.
constexpr std::array kStemMoves{MoveDirection::Left, MoveDirection::Right, MoveDirection::Up, MoveDirection::Down};

struct Contact {
    RelationshipKind kind;
    ContactReason reason;
};

// How a candidate touches one piece of its staff, if it does.
std::optional<Contact> contact_with(const scene::PlacedObject& candidate, shape::TransientShape& asked,
                                    const scene::PlacedObject& piece, double stem_clearance,
                                    shape::UprightRectangleScratch& scratch) {
    const auto& shape = asked.get();
    const auto& staff = piece.shapes.shape;
    // Ink that certainly overlaps a line needs a move whichever way it goes, longer than the overlap is high and
    // wide, so the first of the questions below finds one.
    const bool on_lines = shape::certainly_overlaps_upright_rectangles(shape, staff, scratch);
    // Nearness counts for a voiced stem: a gap smaller than the clearance is a contact even
    // without overlap. A stem without a voice is left to the plain overlap test below.
    if (candidate.object_class == ObjectClass::Stem && candidate.owner.voice) {
        const auto needs_move = [&](MoveDirection direction) {
            return shape::needs_displacement(shape, staff, direction, stem_clearance);
        };
        if (on_lines || std::ranges::any_of(kStemMoves, needs_move)) {
            return Contact{RelationshipKind::StemNearStaff, ContactReason::StemNearStaff};
        }
    } else if (candidate.object_class == ObjectClass::Beam) {
        // A beam is asked only about vertical moves, and with no clearance, so lying close to a
        // line is not enough.
        if (on_lines || shape::needs_displacement(shape, staff, MoveDirection::Up, 0.0) ||
            shape::needs_displacement(shape, staff, MoveDirection::Down, 0.0)) {
            return Contact{RelationshipKind::BeamAcrossStaff, ContactReason::BeamAcrossStaff};
        }
    }
    // Also reached by voiced stems and beams whose own questions found nothing.
    if (on_lines || shape.overlaps(staff)) {
        return Contact{RelationshipKind::StaffOverlap, ContactReason::StaffOverlap};
    }
    return std::nullopt;
}

}  // namespace

void register_staff_contacts(scene::EngravingSceneBuilder& builder, const style::LayoutStyle& style,
                             StaffContactMemory* memory) {
    // A reference to the builder's own list, read throughout the loop below, so nothing in that
    // loop may add or remove objects.
    const auto& objects = builder.objects();
    const auto pieces = staff_pieces(objects);
    const double stem_clearance = style::general_engraving_clearance(style);
    std::vector<ObjectId> tested;
    std::vector<StaffContact> found;
    shape::UprightRectangleScratch scratch;
    if (memory != nullptr) {
        // Must come before the first `recall`, since it discards results that were measured under
        // another clearance.
        memory->open(stem_clearance);
    }
    for (const scene::PlacedObject& candidate : objects) {
        if (!candidate.owner.measure) {
            continue;
        }
        tested.clear();
        // Column 0 stands in for a missing one. As the lowest possible column, it makes the search
        // below start at the measure's first piece: with pieces in columns 2 and 4 of measure 5, a
        // key ending in (5, 0) finds the one in (5, 2).
        const PieceKey column{candidate.owner.lane, candidate.owner.staff, *candidate.owner.measure,
                              candidate.owner.segment.value_or(0)};
        // A candidate with a column meets only the pieces whose whole key equals its own.
        if (candidate.owner.segment && touches_staff_only_in_its_column(candidate.object_class)) {
            for (const StaffPiece& piece : std::ranges::equal_range(pieces, column, {}, &StaffPiece::key)) {
                tested.push_back(piece.id);
            }
        } else if (!candidate.owner.segment && candidate.object_class == ObjectClass::Beam) {
            // A beam without a column of its own meets the pieces of every column of its measure.
            for (auto it = std::ranges::lower_bound(pieces, column, {}, &StaffPiece::key);
                 it != pieces.end() && same_measure(it->key, column); ++it) {
                tested.push_back(it->id);
            }
            // The pieces were gathered column by column; sorting puts them in object order, the
            // order in which they are then tested and related.
            std::ranges::sort(tested);
        }
        // Such a candidate is not remembered either, as there is nothing to recall for it.
        if (tested.empty()) {
            continue;
        }
        if (memory != nullptr) {
            // A hit saves the measuring only. The relationships still have to be recorded in this
            // pass's builder.
            if (const auto kept = memory->recall(candidate, tested, objects)) {
                for (const StaffContact& contact : *kept) {
                    relate(builder, contact.kind, candidate.id, contact.piece, contact.reason);
                }
                // Stored again because `close` replaces the earlier generation as a whole: a
                // result not carried over would be lost to the next pass.
                memory->remember(candidate, tested, *kept, objects);
                continue;
            }
        }
        found.clear();
        // Hardly any later question reads the sweeps that measuring the candidate against its staff builds.
        shape::TransientShape asked(candidate.shapes.shape);
        for (const ObjectId piece : tested) {
            // A piece's id doubles as its index in the object list, and `at` throws if it lies
            // outside.
            if (const auto contact = contact_with(candidate, asked, objects.at(piece), stem_clearance, scratch)) {
                found.push_back({piece, contact->kind, contact->reason});
            }
        }
        for (const StaffContact& contact : found) {
            relate(builder, contact.kind, candidate.id, contact.piece, contact.reason);
        }
        // An empty result is kept as well, which spares the next pass from measuring a candidate
        // that touches nothing.
        if (memory != nullptr) {
            memory->remember(candidate, tested, found, objects);
        }
    }
    // Only now do this pass's findings become what the next one recalls.
    if (memory != nullptr) {
        memory->close();
    }
}

}  // namespace stavel_layout::notation
