// The questions that placement and the final audit both ask of a pair of scene objects: whether a staff piece takes
// part in the pair at all, which way and how far one object must move to keep the clearance of the rules from the
// other, and the record of what was found.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/displacement_types.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::autoplace {

using collision::RelativePlacement;

/// Whether the direction is up or down.
[[nodiscard]] bool is_vertical(RelativePlacement placement);

struct DirectionalDisplacement {
    RelativePlacement direction = RelativePlacement::Above;
    shape::ShapeDisplacement displacement;  ///< the distance to move and where the shapes meet
};

/// The smallest move of the mover in one of the directions that keeps the rule's clearance from the obstacle; none
/// when the mover is already clear in every direction.
[[nodiscard]] std::optional<DirectionalDisplacement> minimum_directional_displacement(
    const scene::PlacedObject& mover, const scene::PlacedObject& obstacle, const collision::ClearanceRules& rules,
    std::span<const RelativePlacement> directions);

/// What a direction's text is to placement: words, which the skyline stacking moves, or a tempo or rehearsal mark,
/// which stands on its line.
enum class DirectionText : std::uint8_t { None, Words, StandingMark };

/// The direction text the object is.
[[nodiscard]] DirectionText direction_text_of(const scene::PlacedObject& object);

/// All that a clearance question reads of an object: its class, the shape it is measured through (its clearance
/// shape, or a copy of it the same to the bit), whether it is a chord symbol and which direction text it is.
struct MeasuredObject {
    collision::ObjectClass object_class = collision::ObjectClass::Other;
    const shape::EngravingShape& shape;
    bool chord_symbol = false;
    DirectionText direction_text = DirectionText::None;
};

/// Whether the object is a text of the kind.
[[nodiscard]] bool is_text_of(const scene::PlacedObject& object, stavel_model::identity::ComponentKind kind);

/// Whether the object is a chord symbol.
[[nodiscard]] bool is_chord_symbol(const scene::PlacedObject& object);

/// The ink of a note itself, which a chord symbol keeps clear of: heads, rests, stems and flags, beams, tremolo
/// strokes, accidentals, dots, ledger lines and articulations.
[[nodiscard]] bool is_note_ink(collision::ObjectClass c);

/// `minimum_directional_displacement` of objects given by what it reads of them.
[[nodiscard]] std::optional<DirectionalDisplacement> minimum_directional_displacement(
    MeasuredObject mover, MeasuredObject obstacle, const collision::ClearanceRules& rules,
    std::span<const RelativePlacement> directions);

/// Whether the object's key names direction words.
[[nodiscard]] bool is_words(const scene::PlacedObject& object);

/// Whether a staff object takes part in a check against `other`: only the staff piece under other's own column; for
/// a beam, and for direction words above the staff, every piece of the staff in their measure.
[[nodiscard]] bool staff_line_applies(const scene::PlacedObject& staff, const scene::PlacedObject& other);

/// The largest clearance of the rules, the general rule included.
[[nodiscard]] double largest_clearance(const collision::ClearanceRules& rules);

/// The record of a clearance finding between the first and the second object.
[[nodiscard]] collision::CollisionRecord collision_record(const scene::PlacedObject& first,
                                                          const scene::PlacedObject& second,
                                                          const collision::ClearanceRules& rules,
                                                          const DirectionalDisplacement& found,
                                                          collision::CollisionCause cause);

}  // namespace stavel_layout::autoplace
