// How far a rest stands off its line in a staff that several voices share. Horizontal spacing measures the rest
// where the scene will draw it, and the scene draws it there, by the same rule.
#pragma once

#include <span>

#include "stavel/layout/geometry/primitives.h"

namespace stavel_layout::prepare {

/// A rest keeps this far (staff spaces) from the heads and stems of the other voices; rests of two voices may touch.
inline constexpr double kRestClearanceFromNotes = 0.5;

/// Ink of another voice beside a rest, with the room the rest keeps from it.
struct OtherVoiceInk {
    shape::Bounds box;
    double clearance = kRestClearanceFromNotes;
};

/// The vertical move (negative is up, in staff spaces) of a rest whose box is `rest`: a space toward its voice's
/// side, up for the staff's first voice and down for the others, then a space further at a time while it comes
/// nearer any ink of the other voices than that ink's clearance, at most eight spaces further. Whole spaces keep
/// whole and half rests on staff lines.
[[nodiscard]] double voice_rest_offset(const shape::Bounds& rest, std::span<const OtherVoiceInk> others, bool up);

}  // namespace stavel_layout::prepare
