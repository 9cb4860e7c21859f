/*
 * Turns the accidentals of one group into columns and gives each column a leftward offset that
 * clears the noteheads, ledger lines and columns nearer to them. Inputs become nodes placed at
 * their staff height and sorted top down; plain boxes then decide which nodes overlap vertically,
 * and first fit spreads those over columns. The same columns go through the offset pass twice,
 * once with cut-out shapes and once with boxes. The cut-out pass also yields the clearances it
 * enforced, which become resolved records. A closing audit measures the placed cut-out shapes
 * again and records what is still too close. Nodes are addressed by their sorted position, except
 * in the conflict graph, which uses the caller's index.
 */
#include "stavel/layout/chords/accidental_packing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <tuple>

#include "base/invariant.h"

namespace stavel_layout::chords {

namespace {

using collision::ClearanceRule;
using collision::CollisionParticipant;
using collision::CollisionRecord;
using collision::ObjectClass;
using collision::RelativePlacement;

// Keeps rounding noise from counting: extents that merely touch are no conflict, and a
// displacement this small makes no record.
constexpr double kTolerance = 1e-9;
// Two sharps may overlap this much at the top and at the bottom and still share a column: their outer strokes
// interlock.
constexpr double kSharpInterlock = 0.025;

// Shared by both offset passes and the audit, so that their distances are measured the same way.
constexpr auto kPolicy = shape::DisplacementQueryPolicy::WithApproximationError;

// An accidental with both shapes already at its staff height but still at x 0. Offsets are kept
// apart from it, so both passes start from the same unmoved shapes.
struct PackingNode {
    CollisionParticipant participant;
    shape::EngravingShape exact_shape;
    shape::EngravingShape box_shape;
    // The caller's index, not the node's place in the sorted vector; only the conflict graph looks
    // nodes up by it.
    std::size_t index = 0;
    std::int32_t staff_position = 0;
    stavel_model::notation::Accidental value = stavel_model::notation::Accidental::Sharp;
};

/// One clearance the first pass enforced.
struct PendingConstraint {
    CollisionParticipant moving;
    CollisionParticipant other;
    const ClearanceRule* rule = nullptr;
    bool default_rule = false;
    shape::ShapeDisplacement displacement;
};

// Offsets run parallel to the sorted nodes, and members of one column hold equal values.
struct OffsetResult {
    std::vector<double> offsets;                                    ///< per node
    std::vector<std::pair<double, PendingConstraint>> constraints;  ///< first pass only: (column offset, constraint)
};

// The finiteness tests come first because an infinite edge could still pass the size tests. A box
// of zero width or height is refused too.
bool is_usable_box(const shape::Bounds& box) {
    return std::isfinite(box.min_x) && std::isfinite(box.min_y) && std::isfinite(box.max_x) &&
           std::isfinite(box.max_y) && box.max_x - box.min_x > 0.0 && box.max_y - box.min_y > 0.0;
}

// Empty geometry is passed on as none, so the caller can give up the group, while a failed
// placement of valid geometry breaks an invariant.
std::optional<shape::EngravingShape> local_shape(std::optional<shape::ShapeGeometry> geometry, double y) {
    if (!geometry) {
        return std::nullopt;
    }
    auto placed = shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                              shape::ShapeTransform::translation(0.0, y));
    base::invariant(placed.has_value(), "validated local geometry");
    return placed;
}

// The vertical extent used to look for conflicts. With interlocking, a box from 1.0 to 4.0 counts
// as 1.025 to 3.975; one too flat to survive the trimming keeps its full extent, so the range
// never turns inside out.
std::pair<double, double> vertical_range(const PackingNode& node, bool interlocking) {
    const shape::Bounds box = node.box_shape.bounds();
    if (interlocking) {
        const double low = box.min_y + kSharpInterlock;
        const double high = box.max_y - kSharpInterlock;
        if (std::isfinite(low) && std::isfinite(high) && low < high) {
            return {low, high};
        }
    }
    return {box.min_y, box.max_y};
}

// Pairs are stored smaller index first, and the lookup orders its arguments the same way, so the
// order of asking does not matter.
class ConflictGraph {
  public:
    explicit ConflictGraph(std::set<std::pair<std::size_t, std::size_t>> pairs) : pairs_(std::move(pairs)) {}
    [[nodiscard]] bool conflict(std::size_t a, std::size_t b) const {
        return pairs_.contains({std::min(a, b), std::max(a, b)});
    }

  private:
    std::set<std::pair<std::size_t, std::size_t>> pairs_;
};

// Both ranges are trimmed only when both nodes are sharps, so two sharps may overlap by 0.05 in
// all. Boxes from 0 to 3 and from 2.96 to 5.96 become 0.025 to 2.975 and 2.985 to 5.935, and do
// not conflict.
ConflictGraph vertical_conflicts(const std::vector<PackingNode>& nodes) {
    std::set<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        for (std::size_t b = a + 1; b < nodes.size(); ++b) {
            const bool sharps = nodes[a].value == stavel_model::notation::Accidental::Sharp &&
                                nodes[b].value == stavel_model::notation::Accidental::Sharp;
            const auto [a_low, a_high] = vertical_range(nodes[a], sharps);
            const auto [b_low, b_high] = vertical_range(nodes[b], sharps);
            if (b_low + kTolerance < a_high && a_low < b_high - kTolerance) {
                pairs.insert({std::min(nodes[a].index, nodes[b].index), std::max(nodes[a].index, nodes[b].index)});
            }
        }
    }
    return ConflictGraph(std::move(pairs));
}

// First fit from the top of the staff down; column 0 is nearest the noteheads.
std::vector<std::vector<std::size_t>> first_fit_columns(const std::vector<PackingNode>& nodes,
                                                        const ConflictGraph& conflicts) {
    // Relies on the nodes being sorted from the top down. If node 1 conflicts with 0 and 2, but 0
    // and 2 do not conflict, the columns are {0, 2} and {1}.
    std::vector<std::vector<std::size_t>> columns;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const auto fits = [&](const std::vector<std::size_t>& column) {
            return std::ranges::none_of(
                column, [&](std::size_t member) { return conflicts.conflict(nodes[member].index, nodes[n].index); });
        };
        const auto column = std::ranges::find_if(columns, fits);
        if (column == columns.end()) {
            columns.push_back({n});
        } else {
            column->push_back(n);
        }
    }
    return columns;
}

const shape::EngravingShape& shape_of(const PackingNode& node, bool exact) {
    return exact ? node.exact_shape : node.box_shape;
}

// Moves sideways only, which keeps the vertical relations the columns were built on. An offset
// that is not finite trips the invariant.
shape::EngravingShape moved(const shape::EngravingShape& shape, double dx) {
    auto result = shape.translated(dx, 0.0);
    base::invariant(result.has_value(), "finite packing offset");
    return *result;
}

// One pass over the columns: each column clears everything to its right by the rules, and all its members share
// one offset.
OffsetResult calculate_offsets(const std::vector<PackingNode>& nodes,
                               const std::vector<std::vector<std::size_t>>& columns,
                               std::span<const AccidentalObstacle> obstacles, const collision::ClearanceRules& rules,
                               bool exact, shape::DisplacementMemory* memory) {
    // Columns must be taken in order, because column c is measured against the final offsets of
    // those before it. Distances count from x 0, not from the previous column: if column 0 needs
    // 1.2 it lands at -1.2, and if column 1 then needs 2.4 to clear it there, it lands at -2.4.
    OffsetResult result{std::vector<double>(nodes.size(), 0.0), {}};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        double d = 0.0;
        std::vector<PendingConstraint> constraints;
        const auto enforce = [&](const PackingNode& member, const CollisionParticipant& other,
                                 const shape::EngravingShape& fixed) {
            const auto found = rules.find(member.participant.object_class, other.object_class, RelativePlacement::Left);
            const auto displacement = shape::remembered_displacement(
                {shape_of(member, exact), fixed, shape::MoveDirection::Left, kPolicy, found.rule.distance}, memory);
            // Without a displacement the pair puts no demand on the column.
            if (!displacement) {
                return;
            }
            // The most demanding pair sets the distance for the whole column. Starting from zero,
            // the column can stay in place but never move right.
            d = std::max(d, displacement->distance);
            if (exact) {
                constraints.push_back({member.participant, other, &found.rule, found.is_default, *displacement});
            }
        };
        for (const std::size_t m : columns[c]) {
            for (const AccidentalObstacle& obstacle : obstacles) {
                enforce(nodes[m], obstacle.participant, obstacle.shape);
            }
        }
        for (const std::size_t m : columns[c]) {
            for (std::size_t earlier = 0; earlier < c; ++earlier) {
                for (const std::size_t k : columns[earlier]) {
                    enforce(nodes[m], nodes[k].participant, moved(shape_of(nodes[k], exact), result.offsets[k]));
                }
            }
        }
        // Written only once all members have been measured, since the offset depends on the
        // largest distance among them.
        for (const std::size_t m : columns[c]) {
            result.offsets[m] = -d;
        }
        // Each constraint is given the column's final offset, which may exceed its own need: one
        // that asked for 0.3 in a column moved by 1.1 is stored with -1.1.
        for (PendingConstraint& constraint : constraints) {
            result.constraints.emplace_back(-d, constraint);
        }
    }
    return result;
}

CollisionRecord record_of(const CollisionParticipant& first, const CollisionParticipant& second,
                          const ClearanceRule& rule, bool default_rule, const shape::ShapeDisplacement& displacement,
                          double applied_offset, bool resolved) {
    CollisionRecord record;
    record.first = first;
    record.second = second;
    // A clearance the packing could not keep is a collision left standing, whatever column the accidental sits in.
    record.cause = resolved ? collision::CollisionCause(collision::Moved{{applied_offset, 0.0}})
                            : collision::CollisionCause(collision::Unresolved{});
    record.rule = rule.id;
    record.required = rule.distance;
    // The gap along the move before it was made: with 0.15 required, a displacement of 0.05 means
    // 0.10 was there, and one of 1.2 gives -1.05, an overlap.
    record.separation = rule.distance - displacement.distance;
    record.shortfall = resolved ? 0.0 : displacement.distance;
    record.at = displacement.contact;
    record.default_rule = default_rule;
    return record;
}

// The view points into the record's own string, so it must not outlive that string. A record
// without a rule name sorts as an empty one.
std::string_view rule_name(const CollisionRecord& record) {
    return record.rule ? std::string_view(*record.rule) : std::string_view();
}

// Starting at zero makes the reach 0 when there are no shapes or none extends left of x 0.
double reach_left(const std::vector<shape::EngravingShape>& shapes) {
    double leftmost = 0.0;
    for (const shape::EngravingShape& shape : shapes) {
        leftmost = std::min(leftmost, shape.bounds().min_x);
    }
    return std::abs(leftmost);
}

ClearanceRule left_rule(std::string_view name, ObjectClass first, ObjectClass second, double distance) {
    return {std::make_shared<const std::string>(name), distance, first, second, RelativePlacement::Left};
}

}  // namespace

collision::ClearanceRules accidental_clearance_rules() {
    return collision::ClearanceRules(
        {
            left_rule("accidental-notehead-left", ObjectClass::Accidental, ObjectClass::Notehead, 0.15),
            left_rule("accidental-ledger-line-left", ObjectClass::Accidental, ObjectClass::LedgerLine, 0.15),
            left_rule("accidental-accidental-left", ObjectClass::Accidental, ObjectClass::Accidental, 0.2),
        },
        left_rule("accidental-fallback-left", ObjectClass::Other, ObjectClass::Other, 0.2));
}

std::optional<AccidentalPacking> pack_accidentals(std::span<const AccidentalInput> inputs,
                                                  std::span<const AccidentalObstacle> obstacles,
                                                  const collision::ClearanceRules& rules,
                                                  shape::DisplacementMemory* memory) {
    // Indices must be unique because the conflict graph is keyed by them; two nodes sharing one
    // would be taken for each other. One bad input rejects the whole group.
    std::set<std::size_t> indices;
    std::set<collision::ObjectId> identifiers;
    for (const AccidentalInput& input : inputs) {
        if (input.participant.object_class != ObjectClass::Accidental || !is_usable_box(input.bounds) ||
            !indices.insert(input.index).second || !identifiers.insert(input.participant.id).second) {
            return std::nullopt;
        }
    }

    std::vector<PackingNode> nodes;
    nodes.reserve(inputs.size());
    for (const AccidentalInput& input : inputs) {
        // Staff positions count half spaces upward while y grows downward: position 8 gives 0, the
        // top line, and position 0 gives 4.0.
        const double y = (8.0 - input.staff_position) * 0.5;
        // Without a glyph box the exact shape is built from the plain bounds with empty cut-outs.
        const shape::Bounds box = input.glyph_box ? input.glyph_box->bounds : input.bounds;
        const metrics::GlyphCutouts cutouts = input.glyph_box ? input.glyph_box->cutouts : metrics::GlyphCutouts{};
        auto exact = local_shape(shape::ShapeGeometry::from_cutout_bounds(box, cutouts), y);
        auto plain = local_shape(shape::ShapeGeometry::from_bounds(input.bounds), y);
        if (!exact || !plain) {
            return std::nullopt;
        }
        nodes.push_back(
            {input.participant, std::move(*exact), std::move(*plain), input.index, input.staff_position, input.value});
    }
    // The highest accidental first.
    std::ranges::stable_sort(nodes, [](const PackingNode& a, const PackingNode& b) {
        // Widened before negation, since the lowest 32-bit value has no positive counterpart.
        // Unique indices settle ties, so the result does not depend on the input order.
        return std::tuple(-std::int64_t{a.staff_position}, a.index, a.participant.id) <
               std::tuple(-std::int64_t{b.staff_position}, b.index, b.participant.id);
    });

    const ConflictGraph conflicts = vertical_conflicts(nodes);
    const auto columns = first_fit_columns(nodes, conflicts);
    // Both passes use the same columns, so the two offsets of an accidental differ only through
    // the shapes measured.
    const OffsetResult exact = calculate_offsets(nodes, columns, obstacles, rules, true, memory);
    const OffsetResult boxes = calculate_offsets(nodes, columns, obstacles, rules, false, memory);

    AccidentalPacking packing;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        packing.placements.push_back({nodes[n].index, exact.offsets[n], boxes.offsets[n]});
        packing.exact_shapes.push_back(moved(nodes[n].exact_shape, exact.offsets[n]));
        packing.box_shapes.push_back(moved(nodes[n].box_shape, boxes.offsets[n]));
    }
    // Only the placements are put in index order. The shape lists stay in node order, which the
    // audit relies on, so entries at the same position in the two need not belong together.
    std::ranges::stable_sort(packing.placements, {}, &AccidentalPlacement::index);
    if (!packing.exact_shapes.empty()) {
        packing.union_shape = shape::EngravingShape::union_of(packing.exact_shapes);
    }
    packing.exact_width = reach_left(packing.exact_shapes);
    packing.box_width = reach_left(packing.box_shapes);

    // Pairs that already had their clearance are dropped, even when their column moved for the
    // sake of another pair.
    for (const auto& [offset, constraint] : exact.constraints) {
        if (constraint.displacement.distance > kTolerance) {
            packing.records.push_back(record_of(constraint.moving, constraint.other, *constraint.rule,
                                                constraint.default_rule, constraint.displacement, offset, true));
        }
    }
    // What still touches with every accidental at its packed place.
    std::vector<std::size_t> column_of(nodes.size(), 0);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (const std::size_t m : columns[c]) {
            column_of[m] = c;
        }
    }
    // The first pass measured each pair from x 0 and then used the largest distance; this checks
    // the pairs at the place that distance led to. What it finds is recorded as unresolved, with
    // the remaining displacement as shortfall.
    const auto audit = [&](std::size_t n, const CollisionParticipant& other, const shape::EngravingShape& fixed) {
        const auto found = rules.find(nodes[n].participant.object_class, other.object_class, RelativePlacement::Left);
        const auto displacement = shape::remembered_displacement(
            {packing.exact_shapes[n], fixed, shape::MoveDirection::Left, kPolicy, found.rule.distance}, memory);
        if (displacement && displacement->distance > kTolerance) {
            packing.records.push_back(record_of(nodes[n].participant, other, found.rule, found.is_default,
                                                *displacement, exact.offsets[n], false));
        }
    };
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        for (const AccidentalObstacle& obstacle : obstacles) {
            audit(n, obstacle.participant, obstacle.shape);
        }
    }
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        for (std::size_t b = 0; b < nodes.size(); ++b) {
            // Takes each pair from different columns once, with the accidental in the farther
            // column as the one to move. Members of one column are not compared, as they share an
            // offset and were kept apart vertically.
            if (column_of[a] > column_of[b]) {
                audit(a, nodes[b].participant, packing.exact_shapes[b]);
            }
        }
    }
    // The same pair can have a resolved record and an unresolved one; the last key puts the
    // resolved one first.
    std::ranges::stable_sort(packing.records, [](const CollisionRecord& a, const CollisionRecord& b) {
        return std::tuple(a.first.id, a.second.id, rule_name(a), a.shortfall > 0.0) <
               std::tuple(b.first.id, b.second.id, rule_name(b), b.shortfall > 0.0);
    });
    return packing;
}

}  // namespace stavel_layout::chords
