// Where a beam group's beams lie: a straight plane through the stems' nominal tips, half as steep as the notes
// and never steeper than a quarter staff space per staff space, moved so that every stem keeps its minimum
// length, then moved away from the notes step by step until the beams clear the ink around them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "stavel/layout/beams/beam_records.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::beams {

/// Where one stem meets the beam.
struct BeamStemTip {
    double x = 0.0;  ///< the member's stem x
    double y = 0.0;  ///< the plane at that x
    SourceId source;
};

struct BeamGroupSolution {
    SharedList<ResolvedBeam> beams;
    SharedList<BeamStemTip> stem_tips;  ///< one per member, in member order
    BeamPlane plane;
    std::uint16_t obstacle_iterations = 0;  ///< shifts made to clear obstacles; the limit when it gave up
    /// Some stem is shorter than the minimum length, or the obstacles could not be cleared within the limit.
    bool constrained = false;
};

/// Where a group's plane settles with no hint, and whether it breaks a constraint as `BeamGroupSolution` tells it:
/// what a later group of the phrase may take over, without the beams and stem tips of a drawing that is not kept.
struct SolvedBeamPlane {
    BeamPlane plane;
    bool constrained = false;
};

/// Why a given plane cannot be used as it is.
enum class BeamPlaneLockFailure : std::uint8_t {
    NotFinite = 0,
    MinimumStemLength = 1,
    ObstacleClearance = 2,
};

/// The sizes of the font's beams.
struct BeamStroke {
    double thickness = 0.0;  ///< of one beam
    double gap = 0.0;        ///< between two levels, edge to edge
};

/// Solves a group against the obstacles. A usable hint (all three values finite) is taken as it stands, and the
/// result is absent when its beams would have to move to clear an obstacle. Absent also for no members, a single
/// member with neither a hook nor a repeater, a thickness that is not positive, a gap that is negative, and beams
/// that give no proper polygon.
[[nodiscard]] std::optional<BeamGroupSolution> solve_beam_group_with_hint(
    std::span<const BeamMember> members, std::span<const shape::EngravingShape> obstacles,
    const style::LayoutStyle& style, const std::optional<BeamPlane>& hint, BeamStroke stroke);

/// The plane `solve_beam_group_with_hint` settles on with no hint, absent where it gives no solution.
[[nodiscard]] std::optional<SolvedBeamPlane> solve_beam_plane(std::span<const BeamMember> members,
                                                              std::span<const shape::EngravingShape> obstacles,
                                                              const style::LayoutStyle& style, BeamStroke stroke);

/// Moves the plane (and, for stems on both sides, changes its slope) until every stem is at least `stem_length`
/// long from its noteheads; true when that succeeded. A plane that already keeps every stem long enough stays.
bool enforce_minimum_stems(double stem_length, BeamPlane& plane, std::span<const BeamMember> members);

/// Why the plane cannot be locked unchanged for the group: not finite, a stem too short, or beams too close to an
/// obstacle, checked in that order. Absent when it can.
[[nodiscard]] std::optional<BeamPlaneLockFailure> beam_plane_lock_failure(
    std::span<const BeamMember> members, std::span<const shape::EngravingShape> obstacles,
    const style::LayoutStyle& style, const BeamPlane& plane, BeamStroke stroke);

}  // namespace stavel_layout::beams
