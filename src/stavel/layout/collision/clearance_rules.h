// The clearance rules between staves and every other class of ink, made from the layout style's clearances.
#pragma once

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::clearance {

/// The four clearances of the layout style that the staff rules are made from (staff spaces, finite, not negative).
struct StaffNotationClearances {
    double general = 0.0;  ///< the general engraving clearance
    double tie = 0.0;      ///< the tie obstacle clearance
    double slur = 0.0;     ///< the slur obstacle clearance
    double hairpin = 0.0;  ///< the hairpin obstacle clearance
};

/// The table with four rules added for every class but `Staff`: above and below the staff, in both orders. Notation
/// that sits on the staff (noteheads, stems, beams and the like) keeps no distance from it; articulations, tuplets,
/// arpeggios, pedals and other marks keep a third of the general clearance, dynamics, lyrics and texts half of it.
[[nodiscard]] collision::ClearanceRules with_explicit_staff_notation_rules(const collision::ClearanceRules& rules,
                                                                           const StaffNotationClearances& style);
/// The same with the clearances of a layout style: the general engraving clearance and the tie, slur and hairpin
/// obstacle clearances.
[[nodiscard]] collision::ClearanceRules with_explicit_staff_notation_rules(const collision::ClearanceRules& rules,
                                                                           const style::LayoutStyle& style);

}  // namespace stavel_layout::clearance
