// The clearance rules of a layout pass: how much clear space each class of ink keeps from each other class, on
// each side, made from the layout style once per pass. Placement, the audit and collision records all read it.
#pragma once

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::autoplace {

/// Accidentals, dots and noteheads beside each other; beams, ties, slurs, articulations, tuplets, dynamics,
/// hairpins, pedals and texts above and below every other class but tremolos; arpeggios left of every other class;
/// and the general engraving clearance for every pair the table does not name. A clearance that is not finite and
/// non-negative breaks the style's invariant.
[[nodiscard]] collision::ClearanceRules premium_clearance_rules(const style::LayoutStyle& style);

}  // namespace stavel_layout::autoplace
