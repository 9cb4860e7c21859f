// The clearances between the ink of neighbouring columns, one rule per ordered pair of object classes, and the
// grouping of a column's ink into one envelope per class and one per staff lane.
#pragma once

#include <span>
#include <vector>

#include "stavel/layout/spacing/horizontal_model.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::spacing {

/// The rules of every ordered pair of the classes that take part in spacing (tremolos take none), sorted by (left,
/// right, name), and the fallback "unreachable-horizontal-fallback" at the segment padding. The style's clearances
/// must be finite and not negative.
[[nodiscard]] HorizontalPairRules engraving_horizontal_pair_rules(const style::LayoutStyle& style);

/// The rule for ink of class `left` followed by ink of class `right`; the fallback when none is made for the pair.
[[nodiscard]] const HorizontalPairRule& find_pair_rule(const HorizontalPairRules& rules, ObjectClass left,
                                                       ObjectClass right);

/// Whether `find_pair_rule` answers with a rule of its own rather than the fallback.
[[nodiscard]] bool has_pair_rule(const HorizontalPairRules& rules, ObjectClass left, ObjectClass right);

/// The union of the objects of each (column, part, staff, lane, class, anchor), in ascending key order.
[[nodiscard]] std::vector<HorizontalClassEnvelope> resolve_class_envelopes(
    std::span<const PreparedHorizontalObject> objects);

/// The union of the envelopes of each (column, part, staff, lane), whatever their class and anchor.
[[nodiscard]] std::vector<SimultaneousHorizontalResult> resolve_simultaneous(
    std::span<const HorizontalClassEnvelope* const> envelopes);

}  // namespace stavel_layout::spacing
