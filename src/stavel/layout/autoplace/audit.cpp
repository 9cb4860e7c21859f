#include "stavel/layout/autoplace/audit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/autoplace/twin_objects.h"
#include "stavel/layout/geometry/displacement.h"
#include "stavel/layout/geometry/total_order.h"
#include "stavel/layout/geometry/transient_shape.h"

namespace stavel_layout::autoplace {

namespace {

using collision::ObjectClass;
using collision::ObjectId;
using scene::PlacedObject;

bool is_curve(ObjectClass c) {
    return c == ObjectClass::Tie || c == ObjectClass::Slur;
}

// The class that moves first in a pair: accidentals, dots, beams, ties, slurs, then the rest.
int move_rank(ObjectClass c) {
    switch (c) {
        case ObjectClass::Accidental:
            return 0;
        case ObjectClass::Dot:
            return 1;
        case ObjectClass::Beam:
            return 2;
        case ObjectClass::Tie:
            return 3;
        case ObjectClass::Slur:
            return 4;
        default:
            return 5;
    }
}

shape::Point centre(const shape::Bounds& box) {
    return {(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
}

// Two box centres closer than this (staff spaces) are one centre. A stem at the middle of its staff piece shares the
// piece's centre, but each centre is a sum of other sums, and the two may round a unit in the last place apart
// either way; the side a pair is measured towards must not hang on that noise, as the two sides' equal moves are
// measured at opposite edges and name contacts staff spaces apart.
constexpr double kSameCentreTolerance = 1e-9;

/// Whether the second object's centre lies before the first's along an axis, beyond the noise of rounding.
bool centre_lies_before(double second, double first) {
    return second < first - kSameCentreTolerance;
}

/// Whether an object of the class that holds lines, clefs, flags and other glyphs alike is a line: only a line is
/// drawn from a start to an end, so only it carries both anchors.
bool is_line(const PlacedObject& object) {
    const auto has = [&](scene::AnchorRole role) {
        return object.attachments != nullptr &&
               std::ranges::any_of(*object.attachments, [&](const scene::Attachment& a) { return a.role == role; });
    };
    return has(scene::AnchorRole::Start) && has(scene::AnchorRole::End);
}

/// Whether a tie, a slur or a line runs on across a barline: it starts before the barline and ends after it, so it
/// crosses it wherever it is drawn, as a hairpin does. A clef or another glyph over a barline still touches it.
bool runs_across(const PlacedObject& spanner, const PlacedObject& barline) {
    const ObjectClass c = spanner.object_class;
    if (barline.object_class != ObjectClass::Barline ||
        !(c == ObjectClass::Tie || c == ObjectClass::Slur || c == ObjectClass::Pedal ||
          (c == ObjectClass::Other && is_line(spanner)))) {
        return false;
    }
    const shape::Bounds& span = spanner.shapes.clearance_shape.bounds();
    const shape::Bounds& bar = barline.shapes.clearance_shape.bounds();
    return span.min_x < bar.min_x && bar.max_x < span.max_x;
}

/// Whether the class filters let the pair be tested at all.
bool tested(const PlacedObject& a, const PlacedObject& b) {
    const bool a_staff = a.object_class == ObjectClass::Staff;
    const bool b_staff = b.object_class == ObjectClass::Staff;
    if (a_staff && b_staff) {
        return false;
    }
    if (a_staff || b_staff) {
        return a_staff ? staff_line_applies(a, b) : staff_line_applies(b, a);
    }
    const auto hairpin_excused = [](const PlacedObject& hairpin, const PlacedObject& other) {
        return hairpin.object_class == ObjectClass::Hairpin &&
               (other.object_class == ObjectClass::Barline || other.object_class == ObjectClass::Dynamic);
    };
    return !hairpin_excused(a, b) && !hairpin_excused(b, a) && !runs_across(a, b) && !runs_across(b, a);
}

void check_finite(const collision::CollisionRecord& record) {
    base::invariant(std::isfinite(record.separation) && std::isfinite(record.at.x) && std::isfinite(record.at.y),
                    "automatic placement geometry is finite");
}

/// The clearance shapes the audit measures the objects through. The scene's shapes are shared with its skylines, so
/// collision structures that the audit built on them would stay to the end of the layout and make its highest moment
/// (the sweeps and envelopes of nearly every object). An object whose clearance shape has built none yet is measured
/// through a copy, the same to the bit, made when first asked for and dropped once the audit is done with the object;
/// one that has is measured as it is, since its structures stay either way. Which of the two an object is measured
/// through is decided when it is first asked for: no question reaches a shape that has built nothing, so that stays
/// true, and looking it up again would read each shape's scattered slot at every question.
class AuditedShapes {
  public:
    explicit AuditedShapes(std::span<const PlacedObject> objects)
        : objects_(objects), place_of_(objects.size(), kNotAsked) {}

    const shape::EngravingShape& at(ObjectId id) {
        const shape::EngravingShape& shape = objects_[id].shapes.clearance_shape;
        std::size_t& place = place_of_[id];
        if (place == kNotAsked) {
            place = shape.collision_structures_built() ? kItself : copy_of(shape);
        }
        return place == kItself ? shape : *copies_[place];
    }

    /// The object's class, the shape it is measured through, whether it is a chord symbol and which direction text.
    MeasuredObject measured(ObjectId id) {
        const PlacedObject& object = objects_[id];
        return {object.object_class, at(id), is_chord_symbol(object), direction_text_of(object)};
    }

    /// Drops the object's copy, and gives the object shapes of its own, the same to the bit but with no collision
    /// structures yet, where its shapes have built some: once the audit has asked its last question of an object,
    /// the structures it built would otherwise stay to the end of the layout and make its highest moment. A later
    /// question builds them again.
    void done(scene::EngravingSceneBuilder& builder, ObjectId id) {
        const PlacedObject& object = objects_[id];
        const std::size_t place = place_of_[id];
        if (place != kNotAsked && place != kItself) {
            copies_[place].reset();
            free_.push_back(place);
        }
        const bool clearance_built =
            place == kNotAsked ? object.shapes.clearance_shape.collision_structures_built() : place == kItself;
        if (!clearance_built && !object.shapes.shape.collision_structures_built()) {
            return;
        }
        builder.replace_object_geometry(
            id, {shape::unshared_copy(object.shapes.shape), shape::unshared_copy(object.shapes.clearance_shape)},
            object.attachments);
    }

  private:
    static constexpr std::size_t kNotAsked = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kItself = kNotAsked - 1;

    std::size_t copy_of(const shape::EngravingShape& shape) {
        std::size_t place = copies_.size();
        if (free_.empty()) {
            copies_.emplace_back();
        } else {
            place = free_.back();
            free_.pop_back();
        }
        copies_[place].emplace(shape::unshared_copy(shape));
        return place;
    }

    std::span<const PlacedObject> objects_;
    /// Each object's copy among `copies_`, `kItself` when it is measured through its own shape, or `kNotAsked`.
    std::vector<std::size_t> place_of_;
    std::deque<std::optional<shape::EngravingShape>> copies_;  ///< a deque, so that no copy moves while it is asked
    std::vector<std::size_t> free_;                            ///< the places of copies dropped, to be taken again
};

// How many objects of a pile of twins are each paired with every other member. Twins lie exactly on one another,
// so what the audit finds between two of them it finds between any two: the small piles real scores have (the
// barlines of nested staff groups drawn over one another, say) are reported pair by pair, and a pile beyond this
// has each further member reported against these first few only, so that its records grow with its size and not
// with its square.
constexpr std::size_t kFullyPairedTwins = 8;

/// The piles of twins the audit meets, each member numbered in the order the audit walks them.
class Piles {
  public:
    explicit Piles(const Twins& twins) : twins_(twins) {}

    /// Numbers the object in its pile when it is met: 0 for the first, and for an object without a twin.
    std::size_t meet(const PlacedObject& object) {
        if (!twins_.has_twin(object.id)) {
            return 0;
        }
        return members_[twins_.key(object)]++;
    }

    [[nodiscard]] bool same_pile(const PlacedObject& a, const PlacedObject& b) const {
        return twins_.has_twin(a.id) && twins_.has_twin(b.id) && twins_.key(a) == twins_.key(b);
    }

  private:
    const Twins& twins_;
    std::map<TwinKey, std::size_t> members_;  ///< how many of each pile were met so far
};

/// The largest clearance that any rule between two classes asks, in either order and on any side. The boxes hold
/// the outlines widened by their errors, and a question adds both errors to the clearance, so objects whose boxes
/// stand further apart than this along either axis keep every rule between them.
class PairReach {
  public:
    explicit PairReach(const collision::ClearanceRules& rules) {
        constexpr std::array kPlacements{RelativePlacement::Left, RelativePlacement::Right, RelativePlacement::Above,
                                         RelativePlacement::Below};
        for (std::size_t a = 0; a < collision::kObjectClassCount; ++a) {
            for (std::size_t b = 0; b < collision::kObjectClassCount; ++b) {
                const auto first = static_cast<ObjectClass>(a);
                const auto second = static_cast<ObjectClass>(b);
                for (const RelativePlacement placement : kPlacements) {
                    reach_[a][b] = std::max({reach_[a][b], rules.find(first, second, placement).rule.distance,
                                             rules.find(second, first, placement).rule.distance});
                }
            }
        }
    }

    [[nodiscard]] double between(ObjectClass a, ObjectClass b) const {
        return reach_[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
    }

  private:
    std::array<std::array<double, collision::kObjectClassCount>, collision::kObjectClassCount> reach_{};
};

/// An object as the audit's sweep meets it, with what the sweep reads of every neighbour at hand: the sweep passes
/// over far more neighbours than it asks about, and reading them from the objects themselves would touch a few
/// scattered cache lines of each.
struct AuditRow {
    shape::Bounds box;  ///< the clearance shape's
    ObjectId id = 0;
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    ObjectClass object_class = ObjectClass::Other;
};

/// The pairs the layout placed touching on purpose. Each is checked in the row of whichever of its two objects the
/// audit meets first, so that both are asked through the copies that their own rows ask through: a pass over the
/// contacts before the rows built the collision structures of a quarter of the objects twice.
class AllowedContacts {
  public:
    AllowedContacts(std::span<const PlacedObject> objects, std::span<const scene::ContactAllowance> allowances)
        : allowances_(allowances) {
        for (std::size_t k = 0; k < allowances.size(); ++k) {
            const scene::ContactAllowance& allowance = allowances[k];
            if (allowance.first < objects.size() && allowance.second < objects.size()) {
                within_.push_back(k);
            }
        }
    }

    [[nodiscard]] const scene::ContactAllowance& allowance(std::size_t k) const { return allowances_[k]; }

    /// The contacts that each row of the audit checks, in the order of the allowances: one list, row after row.
    class ByRow {
      public:
        [[nodiscard]] std::span<const std::size_t> of(std::size_t row) const {
            return std::span(contacts_).subspan(starts_[row], starts_[row + 1] - starts_[row]);
        }

      private:
        friend class AllowedContacts;
        std::vector<std::size_t> starts_;    ///< where each row's contacts begin, and the end of the last row's
        std::vector<std::size_t> contacts_;  ///< the allowances' indices
    };

    [[nodiscard]] ByRow by_first_row(std::span<const AuditRow> rows, std::size_t object_count) const {
        std::vector<std::size_t> row_of(object_count, 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            row_of[rows[i].id] = i;
        }
        const auto first_row = [&](std::size_t k) {
            return std::min(row_of[allowances_[k].first], row_of[allowances_[k].second]);
        };
        // Counted per row, the counts summed into starts, then each contact written at its row's next place.
        ByRow by_row;
        by_row.starts_.assign(rows.size() + 1, 0);
        for (const std::size_t k : within_) {
            ++by_row.starts_[first_row(k) + 1];
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            by_row.starts_[i + 1] += by_row.starts_[i];
        }
        std::vector<std::size_t> next(by_row.starts_.begin(), by_row.starts_.end() - 1);
        by_row.contacts_.resize(within_.size());
        for (const std::size_t k : within_) {
            by_row.contacts_[next[first_row(k)]++] = k;
        }
        return by_row;
    }

  private:
    std::span<const scene::ContactAllowance> allowances_;
    std::vector<std::size_t> within_;  ///< the allowances whose objects are both in the scene
};

/// The flags of each stem and the noteheads and ledger lines of the same stem, read from the contacts the notation
/// allows between each of them and the stem. A flag meets its own note's head and ledger lines where the stem is
/// short, as a stem meets its heads: one note's ink, which no clearance keeps apart.
class OneNoteInk {
  public:
    OneNoteInk(std::span<const PlacedObject> objects, std::span<const scene::ContactAllowance> allowances)
        : flagged_(objects.size(), false) {
        std::map<ObjectId, std::vector<ObjectId>> flags_of;
        std::map<ObjectId, std::vector<ObjectId>> heads_of;
        for (const scene::ContactAllowance& allowance : allowances) {
            if (allowance.first >= objects.size() || allowance.second >= objects.size()) {
                continue;
            }
            const bool first_is_stem = objects[allowance.first].object_class == ObjectClass::Stem;
            const ObjectId stem = first_is_stem ? allowance.first : allowance.second;
            const ObjectId other = first_is_stem ? allowance.second : allowance.first;
            if (objects[stem].object_class != ObjectClass::Stem) {
                continue;
            }
            switch (allowance.reason) {
                case scene::ContactReason::FlagStem:
                    flags_of[stem].push_back(other);
                    break;
                case scene::ContactReason::StemOwnNotehead:
                case scene::ContactReason::LedgerStem:
                    heads_of[stem].push_back(other);
                    break;
                default:
                    break;
            }
        }
        for (const auto& [stem, flags] : flags_of) {
            const auto heads = heads_of.find(stem);
            if (heads == heads_of.end()) {
                continue;
            }
            for (const ObjectId flag : flags) {
                flagged_[flag] = true;
                for (const ObjectId head : heads->second) {
                    pairs_.emplace_back(std::min(flag, head), std::max(flag, head));
                }
            }
        }
        std::ranges::sort(pairs_);
    }

    [[nodiscard]] bool contains(ObjectId a, ObjectId b) const {
        return (flagged_[a] || flagged_[b]) &&
               std::ranges::binary_search(pairs_, std::pair(std::min(a, b), std::max(a, b)));
    }

  private:
    std::vector<bool> flagged_;
    std::vector<std::pair<ObjectId, ObjectId>> pairs_;
};

/// The objects in the order the audit walks them: by system and lane, then from the left edge of their clearance
/// shapes, so that each object's neighbours follow it closely. The ids make the order total.
std::vector<AuditRow> audit_order(std::span<const PlacedObject> objects) {
    std::vector<AuditRow> rows;
    rows.reserve(objects.size());
    for (const PlacedObject& object : objects) {
        rows.push_back({object.shapes.clearance_shape.bounds(), object.id, object.owner.system, object.owner.lane,
                        object.object_class});
    }
    std::ranges::sort(rows, [](const AuditRow& a, const AuditRow& b) {
        if (a.system != b.system) {
            return a.system < b.system;
        }
        if (a.lane != b.lane) {
            return a.lane < b.lane;
        }
        if (shape::total_less(a.box.min_x, b.box.min_x) || shape::total_less(b.box.min_x, a.box.min_x)) {
            return shape::total_less(a.box.min_x, b.box.min_x);
        }
        return a.id < b.id;
    });
    return rows;
}

/// A pair's finding: which of the two would have to move, and how far in which direction.
struct PairFinding {
    bool second_moves = false;  ///< the pair was taken the other way round
    DirectionalDisplacement found;
};

/// A pair whose first object moves only up or down, as a curve does: it comes too close only where it would have to
/// move both ways, and the shorter move is the finding, the move up where the two are equal. The move whose boxes
/// promise less is measured first, as it is the likelier finding and without it there is none; the other matters
/// only where it is not longer, so its walk stops once it is certain to be.
std::optional<DirectionalDisplacement> vertical_violation(MeasuredObject first, MeasuredObject second,
                                                          const collision::ClearanceRules& rules) {
    const shape::EngravingShape& moving = first.shape;
    const shape::EngravingShape& fixed = second.shape;
    const double up = rules.find(first.object_class, second.object_class, RelativePlacement::Above).rule.distance;
    const double down = rules.find(first.object_class, second.object_class, RelativePlacement::Below).rule.distance;
    const auto box_reach = [&](shape::MoveDirection direction, double clearance) {
        return shape::directional_bounds_distance_up(moving.bounds(), fixed.bounds(), direction, false, clearance);
    };
    const bool down_first = box_reach(shape::MoveDirection::Down, down) < box_reach(shape::MoveDirection::Up, up);
    const shape::MoveDirection measured = down_first ? shape::MoveDirection::Down : shape::MoveDirection::Up;
    const shape::MoveDirection other = down_first ? shape::MoveDirection::Up : shape::MoveDirection::Down;
    const auto found = moving.minimum_displacement_with_query_policy(
        fixed, measured, shape::DisplacementQueryPolicy::WithApproximationError, down_first ? down : up);
    if (!found) {
        return std::nullopt;
    }
    const shape::LimitedDisplacement limited =
        shape::minimum_displacement_up_to(moving, fixed, other, down_first ? up : down, found->distance);
    if (!limited.found && !limited.beyond_limit) {
        return std::nullopt;
    }
    if (!limited.found) {
        // Past the limit the other move is longer than the one measured.
        return DirectionalDisplacement{down_first ? RelativePlacement::Below : RelativePlacement::Above, *found};
    }
    const shape::ShapeDisplacement& upward = down_first ? *limited.found : *found;
    const shape::ShapeDisplacement& downward = down_first ? *found : *limited.found;
    if (shape::total_less(downward.distance, upward.distance)) {
        return DirectionalDisplacement{RelativePlacement::Below, downward};
    }
    return DirectionalDisplacement{RelativePlacement::Above, upward};
}

/// Which object of a pair, if one of them, is a piece of an ending bracket. A bracket hangs over the ink of its bars
/// with its hooks reaching down beside the notes at its ends, so the centre of its box, low between the hooks, says
/// nothing of the side the other ink lies on: the bracket stands above whatever it meets, and is measured so.
enum class BracketInPair : std::uint8_t { Neither, A, B };

BracketInPair bracket_in_pair(const PlacedObject& a, const PlacedObject& b) {
    const bool in_a = a.key.is_ending_piece();
    const bool in_b = b.key.is_ending_piece();
    if (in_a == in_b) {
        return BracketInPair::Neither;
    }
    return in_a ? BracketInPair::A : BracketInPair::B;
}

/// `pair_clearance_violation` of two objects given by what it reads of them.
std::optional<PairFinding> pair_finding(MeasuredObject a, MeasuredObject b, const collision::ClearanceRules& rules,
                                        BracketInPair bracket) {
    const ObjectClass ca = a.object_class;
    const ObjectClass cb = b.object_class;
    bool swapped = false;
    if (is_curve(ca) && !is_curve(cb) && cb != ObjectClass::Beam) {
        // A curve moves against anything but beams and curves.
    } else if (!is_curve(ca) && ca != ObjectClass::Beam && is_curve(cb)) {
        swapped = true;
    } else if (move_rank(cb) < move_rank(ca)) {
        swapped = true;
    }
    const MeasuredObject first = swapped ? b : a;
    const MeasuredObject second = swapped ? a : b;
    const shape::Point f = centre(first.shape.bounds());
    const shape::Point s = centre(second.shape.bounds());
    // Centres that coincide measure the move to the left and upwards.
    const RelativePlacement horizontal =
        centre_lies_before(s.x, f.x) ? RelativePlacement::Right : RelativePlacement::Left;
    const RelativePlacement vertical =
        centre_lies_before(s.y, f.y) ? RelativePlacement::Below : RelativePlacement::Above;
    const ObjectClass cf = first.object_class;
    const ObjectClass cs = second.object_class;

    std::optional<DirectionalDisplacement> found;
    if (is_curve(cf) || (cf == ObjectClass::Beam && is_curve(cs))) {
        found = vertical_violation(first, second, rules);
    } else {
        // The directions the first object may move in, the one measured first leading.
        const std::array both{vertical, horizontal};
        std::span<const RelativePlacement> directions = both;
        if (cf == ObjectClass::Accidental || cf == ObjectClass::Dot ||
            (cf == ObjectClass::Notehead && cs == ObjectClass::Notehead)) {
            directions = directions.last(1);
        } else if (cf == ObjectClass::Beam) {
            directions = directions.first(1);
        }
        const std::array<RelativePlacement, 1> under_bracket{RelativePlacement::Below};
        const std::array<RelativePlacement, 1> over_ink{RelativePlacement::Above};
        if (bracket != BracketInPair::Neither) {
            const bool first_is_bracket = (bracket == BracketInPair::A) != swapped;
            directions = first_is_bracket ? std::span<const RelativePlacement>(over_ink)
                                          : std::span<const RelativePlacement>(under_bracket);
        }
        found = minimum_directional_displacement(first, second, rules, directions);
    }
    if (!found) {
        return std::nullopt;
    }
    return PairFinding{swapped, *found};
}

/// Records an allowed contact whose objects come closer than their rule, when the class filters test the pair.
void check_allowed_contact(const scene::ContactAllowance& allowance, std::span<const PlacedObject> objects,
                           AuditedShapes& audited, const collision::ClearanceRules& rules,
                           std::vector<collision::CollisionRecord>& records) {
    const PlacedObject& a = objects[allowance.first];
    const PlacedObject& b = objects[allowance.second];
    if (!tested(a, b)) {
        return;
    }
    if (const auto finding =
            pair_finding(audited.measured(a.id), audited.measured(b.id), rules, bracket_in_pair(a, b))) {
        records.push_back(collision_record(finding->second_moves ? b : a, finding->second_moves ? a : b, rules,
                                           finding->found, collision::AllowedContact{allowance.relationship}));
        check_finite(records.back());
    }
}

// A key or time signature stands at least this far (staff spaces) before the note ink after it: closer, the next
// note or its accidental reads as one more accidental of the signature.
constexpr double kSignatureNoteClearance = 0.5;

bool is_signature(const PlacedObject& object) {
    const auto* source = object.key.source_id();
    if (source == nullptr) {
        return false;
    }
    const auto kind = source->component.kind();
    return kind == stavel_model::identity::ComponentKind::KeySignature ||
           kind == stavel_model::identity::ComponentKind::TimeSignature;
}

/// Records the heads and accidentals that stand after a key or time signature closer than its clearance, at the
/// height of its ink; the general rule between them asks less. A pair the sweep recorded already is left to it.
void record_crowded_signatures(std::span<const PlacedObject> objects, std::span<const AuditRow> rows,
                               std::vector<collision::CollisionRecord>& records) {
    std::vector<std::pair<ObjectId, ObjectId>> recorded;
    for (const collision::CollisionRecord& record : records) {
        recorded.emplace_back(std::min(record.first.id, record.second.id), std::max(record.first.id, record.second.id));
    }
    std::ranges::sort(recorded);
    static const collision::ClearanceRuleId rule = std::make_shared<const std::string>("signature-clearance-right");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlacedObject& signature = objects[rows[i].id];
        if (!is_signature(signature)) {
            continue;
        }
        const shape::Bounds& box = rows[i].box;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const AuditRow& row = rows[j];
            if (row.system != rows[i].system || row.lane != rows[i].lane ||
                row.box.min_x >= box.max_x + kSignatureNoteClearance) {
                break;
            }
            const bool note_ink =
                row.object_class == ObjectClass::Notehead || row.object_class == ObjectClass::Accidental;
            const double gap = row.box.min_x - box.max_x;
            if (!note_ink || row.box.min_x < box.max_x || row.box.max_y < box.min_y || row.box.min_y > box.max_y ||
                std::ranges::binary_search(recorded,
                                           std::pair(std::min(signature.id, row.id), std::max(signature.id, row.id)))) {
                continue;
            }
            const PlacedObject& note = objects[row.id];
            collision::CollisionRecord record;
            record.first = {signature.owner, signature.id, signature.object_class};
            record.second = {note.owner, note.id, note.object_class};
            record.cause = collision::Unresolved{};
            record.rule = rule;
            record.required = kSignatureNoteClearance;
            record.separation = gap;
            record.shortfall = kSignatureNoteClearance - gap;
            record.at = {box.max_x, (std::max(box.min_y, row.box.min_y) + std::min(box.max_y, row.box.max_y)) / 2.0};
            check_finite(record);
            records.push_back(std::move(record));
        }
    }
}

}  // namespace

std::optional<ClearanceViolation> pair_clearance_violation(const PlacedObject& a, const PlacedObject& b,
                                                           const collision::ClearanceRules& rules) {
    const auto finding =
        pair_finding({a.object_class, a.shapes.clearance_shape, is_chord_symbol(a)},
                     {b.object_class, b.shapes.clearance_shape, is_chord_symbol(b)}, rules, bracket_in_pair(a, b));
    if (!finding) {
        return std::nullopt;
    }
    return ClearanceViolation{finding->second_moves ? &b : &a, finding->second_moves ? &a : &b, finding->found};
}

void audit_scene_without_skyline_rebuild(scene::EngravingSceneBuilder& builder, const collision::ClearanceRules& rules,
                                         std::vector<collision::CollisionRecord>& records) {
    const auto& objects = builder.objects();
    const AllowedContacts contacts(objects, builder.contact_allowances());
    const OneNoteInk one_note(objects, builder.contact_allowances());
    const std::vector<AuditRow> rows = audit_order(objects);
    const AllowedContacts::ByRow contacts_by_row = contacts.by_first_row(rows, objects.size());
    AuditedShapes audited(objects);
    const double reach = largest_clearance(rules);
    const PairReach pair_reaches(rules);
    const Twins twins(objects);
    Piles piles(twins);
    // Each object holds the number, counted from 1, of the last row whose allowed contacts name it: the contacts a row
    // checks pair its object with the objects after it, which are the allowed pairs its sweep passes over.
    std::vector<std::size_t> allowed_in_row(objects.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AuditRow& row_a = rows[i];
        const PlacedObject& a = objects[row_a.id];
        for (const std::size_t k : contacts_by_row.of(i)) {
            const scene::ContactAllowance& allowance = contacts.allowance(k);
            check_allowed_contact(allowance, objects, audited, rules, records);
            allowed_in_row[allowance.first == a.id ? allowance.second : allowance.first] = i + 1;
        }
        const shape::Bounds& box_a = row_a.box;
        const bool fully_paired = piles.meet(a) < kFullyPairedTwins;
        TwinAnswers<bool, std::optional<PairFinding>> answers(twins);
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const AuditRow& row_b = rows[j];
            const shape::Bounds& box_b = row_b.box;
            if (row_b.system != row_a.system || row_b.lane != row_a.lane || box_b.min_x > box_a.max_x + reach) {
                break;
            }
            const double pair_reach = pair_reaches.between(row_a.object_class, row_b.object_class);
            if (box_b.min_x > box_a.max_x + pair_reach ||
                !(box_a.min_y <= box_b.max_y + pair_reach && box_b.min_y <= box_a.max_y + pair_reach) ||
                allowed_in_row[row_b.id] == i + 1 || one_note.contains(row_a.id, row_b.id)) {
                continue;
            }
            const PlacedObject& b = objects[row_b.id];
            if (!tested(a, b) || (!fully_paired && piles.same_pile(a, b))) {
                continue;
            }
            // The answer may be a twin's: its pair is (a, b) in its order, as twins are measured alike.
            const auto finding = answers.answer(b, true, [&] {
                return pair_finding(audited.measured(a.id), audited.measured(b.id), rules, bracket_in_pair(a, b));
            });
            if (finding) {
                records.push_back(collision_record(finding->second_moves ? b : a, finding->second_moves ? a : b, rules,
                                                   finding->found, collision::Unresolved{}));
                check_finite(records.back());
            }
        }
        audited.done(builder, a.id);
    }
    record_crowded_signatures(objects, rows, records);

    std::vector<std::pair<collision::ObjectId, collision::ObjectId>> general;
    for (const collision::CollisionRecord& record : records) {
        if (record.default_rule) {
            general.emplace_back(record.first.id, record.second.id);
        }
    }
    std::ranges::sort(general);
    general.erase(std::ranges::unique(general).begin(), general.end());
    for (const auto& [first, second] : general) {
        builder.push_diagnostic(scene::finding::GeneralClearanceRule{first, second});
    }
    collision::sort_collision_records(records, collision::RecordOrder::ParticipantsAndRule);
}

std::size_t unresolved_collisions(const std::vector<collision::CollisionRecord>& records) {
    return static_cast<std::size_t>(std::ranges::count_if(records, [](const collision::CollisionRecord& record) {
        return std::holds_alternative<collision::Unresolved>(record.cause);
    }));
}

}  // namespace stavel_layout::autoplace
