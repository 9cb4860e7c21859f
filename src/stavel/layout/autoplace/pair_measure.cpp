#include "stavel/layout/autoplace/pair_measure.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <span>

#include "base/invariant.h"
#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using scene::PlacedObject;

constexpr double kTolerance = 1e-9;

shape::MoveDirection move_direction(RelativePlacement placement) {
    return static_cast<shape::MoveDirection>(static_cast<std::uint8_t>(placement));
}

// Ties are broken in this order: up, down, left, right.
int direction_rank(RelativePlacement placement) {
    switch (placement) {
        case RelativePlacement::Above:
            return 0;
        case RelativePlacement::Below:
            return 1;
        case RelativePlacement::Left:
            return 2;
        case RelativePlacement::Right:
            return 3;
    }
    return 4;
}

bool is_curve(ObjectClass c) {
    return c == ObjectClass::Tie || c == ObjectClass::Slur;
}

shape::Point centre(const shape::Bounds& box) {
    return {(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
}

}  // namespace

bool is_vertical(RelativePlacement placement) {
    return placement == RelativePlacement::Above || placement == RelativePlacement::Below;
}

bool is_text_of(const PlacedObject& object, stavel_model::identity::ComponentKind kind) {
    const scene::SourceId* source = object.key.source_id();
    return object.object_class == ObjectClass::Text && source != nullptr && source->component.kind() == kind;
}

bool is_chord_symbol(const PlacedObject& object) {
    return is_text_of(object, stavel_model::identity::ComponentKind::Harmony);
}

bool is_words(const PlacedObject& object) {
    const scene::SourceId* source = object.key.source_id();
    return source != nullptr && source->component.kind() == stavel_model::identity::ComponentKind::Expression;
}

DirectionText direction_text_of(const PlacedObject& object) {
    using stavel_model::identity::ComponentKind;
    if (is_text_of(object, ComponentKind::Expression)) {
        return DirectionText::Words;
    }
    if (is_text_of(object, ComponentKind::Tempo) || is_text_of(object, ComponentKind::Rehearsal)) {
        return DirectionText::StandingMark;
    }
    return DirectionText::None;
}

namespace {

bool placed_outside_staff(const PlacedObject& staff, const PlacedObject& mark) {
    const bool direction_mark =
        mark.object_class == ObjectClass::Dynamic || mark.object_class == ObjectClass::Hairpin || is_words(mark);
    return direction_mark && !mark.placement_values.authored && mark.owner.staff == staff.owner.staff;
}

bool words_over_staff(const PlacedObject& staff, const PlacedObject& words) {
    return is_words(words) &&
           centre(words.shapes.clearance_shape.bounds()).y < centre(staff.shapes.clearance_shape.bounds()).y;
}

}  // namespace

bool staff_line_applies(const PlacedObject& staff, const PlacedObject& other) {
    if (other.owner.lane != staff.owner.lane || !staff.owner.measure || !staff.owner.segment ||
        other.owner.measure != staff.owner.measure) {
        return false;
    }
    if (other.owner.segment == staff.owner.segment) {
        return true;
    }
    // A beam, and words over the staff, span columns: they meet every piece of the staff in their measure. Words
    // that touch no other ink are cleared from nothing else, so a frame around them would sit on the top line.
    // Dynamics, hairpins and words that the score did not place stand outside their own staff, never on its lines.
    return !other.owner.segment && (other.object_class == ObjectClass::Beam || words_over_staff(staff, other) ||
                                    placed_outside_staff(staff, other));
}

double largest_clearance(const collision::ClearanceRules& rules) {
    double largest = rules.default_rule().distance;
    for (const collision::ClearanceRule& rule : rules.rules()) {
        largest = std::max(largest, rule.distance);
    }
    return largest;
}

bool is_note_ink(ObjectClass c) {
    switch (c) {
        case ObjectClass::Notehead:
        case ObjectClass::Rest:
        case ObjectClass::Stem:
        case ObjectClass::Beam:
        case ObjectClass::Tremolo:
        case ObjectClass::Accidental:
        case ObjectClass::Dot:
        case ObjectClass::LedgerLine:
        case ObjectClass::Articulation:
            return true;
        default:
            return false;
    }
}

namespace {

/// A chord symbol reads as one block: a stem that runs between its letters ("D" and "7" of D7) or stands against its
/// side is as much in its way as one under it, though no letter's ink meets it.
bool chord_symbol_by_note(MeasuredObject mover, MeasuredObject obstacle) {
    return (mover.chord_symbol && is_note_ink(obstacle.object_class)) ||
           (obstacle.chord_symbol && is_note_ink(mover.object_class));
}

/// Words or another text beside a chord symbol at one height read as one with it ("D/f+" and "G" as "D/f+G").
bool text_by_chord_symbol(MeasuredObject mover, MeasuredObject obstacle) {
    const bool text_mover = mover.object_class == ObjectClass::Text && !mover.chord_symbol;
    const bool text_obstacle = obstacle.object_class == ObjectClass::Text && !obstacle.chord_symbol;
    return (text_mover && obstacle.chord_symbol) || (mover.chord_symbol && text_obstacle);
}

/// A tempo or rehearsal mark that begins just after another direction's text at its height reads as one mark with
/// it ("Adagio ♩ = 100" and "♩. = ♩." as one tempo). The skyline stacking moves words off what stands beside them,
/// but these marks stand on their line, so the later of the two makes way here.
bool mark_after_direction_text(MeasuredObject mover, MeasuredObject obstacle) {
    return mover.direction_text == DirectionText::StandingMark && obstacle.direction_text != DirectionText::None &&
           obstacle.shape.bounds().min_x < mover.shape.bounds().min_x;
}

/// Whether the pair keeps its clearance box to box, beside each other too, not only from the ink straight above or
/// below. A text beside a tuplet number at one height reads as one word with it ("A7" and "3" as "A73") however
/// narrow the gap between them; the tuplet belongs to its notes, as a chord symbol's notes do.
bool reads_with(MeasuredObject mover, MeasuredObject obstacle) {
    return (mover.object_class == ObjectClass::Text && obstacle.object_class == ObjectClass::Tuplet) ||
           chord_symbol_by_note(mover, obstacle) || text_by_chord_symbol(mover, obstacle) ||
           mark_after_direction_text(mover, obstacle);
}

/// How far the mover's box must move up or down to keep the clearance from the obstacle's box, when the two stand
/// within the clearance of each other sideways; none when they stand further apart or already clear.
std::optional<shape::ShapeDisplacement> box_displacement_beside(const shape::Bounds& moving, const shape::Bounds& fixed,
                                                                RelativePlacement direction, double clearance) {
    const double gap = std::max(fixed.min_x - moving.max_x, moving.min_x - fixed.max_x);
    if (!(gap < clearance)) {
        return std::nullopt;
    }
    const bool up = direction == RelativePlacement::Above;
    const double distance = up ? moving.max_y - (fixed.min_y - clearance) : fixed.max_y + clearance - moving.min_y;
    // A box moved by the distance found before stands at the clearance but for rounding.
    if (!(distance > kTolerance) || !std::isfinite(distance)) {
        return std::nullopt;
    }
    const double x = gap > 0.0 ? (moving.max_x < fixed.min_x ? moving.max_x : moving.min_x)
                               : (std::max(moving.min_x, fixed.min_x) + std::min(moving.max_x, fixed.max_x)) / 2.0;
    return shape::ShapeDisplacement{{x, up ? moving.max_y : moving.min_y}, distance};
}

/// How far the mover must move up or down so that a chord symbol and a beam keep the clearance where the beam runs
/// under the symbol or beside it, along the beam's slant: the symbol is measured as its box widened by the clearance
/// on either side. The beam's own box would lift a symbol at the low end of a slanting beam over its high end.
std::optional<shape::ShapeDisplacement> beam_displacement_beside(MeasuredObject mover, MeasuredObject obstacle,
                                                                 RelativePlacement direction, double clearance) {
    const shape::Bounds& symbol = mover.chord_symbol ? mover.shape.bounds() : obstacle.shape.bounds();
    auto geometry = shape::ShapeGeometry::from_bounds(
        {symbol.min_x - clearance, symbol.min_y, symbol.max_x + clearance, symbol.max_y});
    if (!geometry) {
        return std::nullopt;
    }
    const auto block = shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                                   shape::ShapeTransform::identity());
    if (!block) {
        return std::nullopt;
    }
    const shape::EngravingShape& moving = mover.chord_symbol ? *block : mover.shape;
    const shape::EngravingShape& fixed = mover.chord_symbol ? obstacle.shape : *block;
    return moving.minimum_displacement_with_query_policy(
        fixed, move_direction(direction), shape::DisplacementQueryPolicy::WithApproximationError, clearance);
}

/// The move that keeps a pair that reads as one clear box to box, beside each other too.
std::optional<shape::ShapeDisplacement> displacement_beside(MeasuredObject mover, MeasuredObject obstacle,
                                                            RelativePlacement direction, double clearance) {
    if ((mover.chord_symbol && obstacle.object_class == ObjectClass::Beam) ||
        (obstacle.chord_symbol && mover.object_class == ObjectClass::Beam)) {
        return beam_displacement_beside(mover, obstacle, direction, clearance);
    }
    return box_displacement_beside(mover.shape.bounds(), obstacle.shape.bounds(), direction, clearance);
}

}  // namespace

std::optional<DirectionalDisplacement> minimum_directional_displacement(const PlacedObject& mover,
                                                                        const PlacedObject& obstacle,
                                                                        const collision::ClearanceRules& rules,
                                                                        std::span<const RelativePlacement> directions) {
    return minimum_directional_displacement(
        {mover.object_class, mover.shapes.clearance_shape, is_chord_symbol(mover), direction_text_of(mover)},
        {obstacle.object_class, obstacle.shapes.clearance_shape, is_chord_symbol(obstacle),
         direction_text_of(obstacle)},
        rules, directions);
}

std::optional<DirectionalDisplacement> minimum_directional_displacement(MeasuredObject mover, MeasuredObject obstacle,
                                                                        const collision::ClearanceRules& rules,
                                                                        std::span<const RelativePlacement> directions) {
    if (directions.empty()) {
        return std::nullopt;
    }
    const auto clearance = [&](RelativePlacement direction) {
        return rules.find(mover.object_class, obstacle.object_class, direction).rule.distance;
    };
    const shape::EngravingShape& moving = mover.shape;
    const shape::EngravingShape& fixed = obstacle.shape;
    const bool beside_counts = reads_with(mover, obstacle);
    // A chord symbol by a note is measured a direction at a time below, where its box is measured too.
    if (directions.size() == 2 && is_vertical(directions[0]) && !is_vertical(directions[1]) &&
        !is_curve(mover.object_class) && !is_curve(obstacle.object_class) && !chord_symbol_by_note(mover, obstacle)) {
        // The vertical move wins unless the sideways one is shorter. The move whose boxes promise less is measured
        // first; the other's walk stops as soon as it is certain to be longer.
        const auto measure = [&](RelativePlacement direction) {
            return moving.minimum_displacement_with_query_policy(fixed, move_direction(direction),
                                                                 shape::DisplacementQueryPolicy::WithApproximationError,
                                                                 clearance(direction));
        };
        const auto box_reach = [&](RelativePlacement direction) {
            return shape::directional_bounds_distance_up(moving.bounds(), fixed.bounds(), move_direction(direction),
                                                         false, clearance(direction));
        };
        const bool sideways_first = box_reach(directions[1]) < box_reach(directions[0]);
        const RelativePlacement first = directions[sideways_first ? 1 : 0];
        const RelativePlacement second = directions[sideways_first ? 0 : 1];
        const auto found_first = measure(first);
        if (!found_first) {
            const auto found_second = measure(second);
            return found_second ? std::optional(DirectionalDisplacement{second, *found_second}) : std::nullopt;
        }
        const auto found_second = shape::minimum_displacement_up_to(moving, fixed, move_direction(second),
                                                                    clearance(second), found_first->distance);
        if (!found_second.found) {
            return DirectionalDisplacement{first, *found_first};
        }
        const shape::ShapeDisplacement& vertical = sideways_first ? *found_second.found : *found_first;
        const shape::ShapeDisplacement& horizontal = sideways_first ? *found_first : *found_second.found;
        if (shape::total_less(horizontal.distance, vertical.distance)) {
            return DirectionalDisplacement{directions[1], horizontal};
        }
        return DirectionalDisplacement{directions[0], vertical};
    }
    std::optional<DirectionalDisplacement> best;
    for (const RelativePlacement direction : directions) {
        auto found = moving.minimum_displacement_with_query_policy(
            fixed, move_direction(direction), shape::DisplacementQueryPolicy::WithApproximationError,
            clearance(direction));
        if (beside_counts && is_vertical(direction)) {
            const auto boxed = displacement_beside(mover, obstacle, direction, clearance(direction));
            if (boxed && (!found || shape::total_less(found->distance, boxed->distance))) {
                found = boxed;
            }
        }
        if (!found) {
            continue;
        }
        if (!best || shape::total_less(found->distance, best->displacement.distance) ||
            (!shape::total_less(best->displacement.distance, found->distance) &&
             direction_rank(direction) < direction_rank(best->direction))) {
            best = DirectionalDisplacement{direction, *found};
        }
    }
    return best;
}
collision::CollisionRecord collision_record(const PlacedObject& first, const PlacedObject& second,
                                            const collision::ClearanceRules& rules,
                                            const DirectionalDisplacement& found, collision::CollisionCause cause) {
    const auto rule = rules.find(first.object_class, second.object_class, found.direction);
    const double d = found.displacement.distance;
    base::invariant(std::isfinite(rule.rule.distance) && std::isfinite(d) &&
                        std::isfinite(found.displacement.contact.x) && std::isfinite(found.displacement.contact.y),
                    "automatic placement geometry is finite");
    collision::CollisionRecord record;
    record.first = {first.owner, first.id, first.object_class};
    record.second = {second.owner, second.id, second.object_class};
    record.cause = cause;
    record.rule = rule.rule.id;
    record.required = rule.rule.distance;
    record.separation = rule.rule.distance - d;
    record.shortfall = std::max(rule.rule.distance - record.separation, 0.0);
    record.at = found.displacement.contact;
    record.default_rule = rule.is_default;
    return record;
}

}  // namespace stavel_layout::autoplace
