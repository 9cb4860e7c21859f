// Ink that belongs to several staves at once: arpeggios whose notes lie on two staves, and slurs and ties that
// reach from one staff to another. Staff spacing leaves them out when it measures the ink of each staff.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/pages/vertical_spacing.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pipeline {

using collision::ObjectId;

/// The arpeggio's member notes, in relationship order; none when they lie on fewer than two staves.
[[nodiscard]] std::optional<std::vector<ObjectId>> cross_staff_arpeggio_members(
    const scene::EngravingSceneBuilder& builder, ObjectId arpeggio);

[[nodiscard]] std::set<ObjectId> cross_staff_arpeggio_ids(const scene::EngravingSceneBuilder& builder);

/// The ties and slurs whose own staff and those of their related objects in the same system and lane differ.
[[nodiscard]] std::set<ObjectId> cross_staff_curve_ids(
    std::span<const scene::PlacedObject> objects,
    const std::map<ObjectId, std::vector<scene::Relationship>>& curve_endpoints);

/// A list of (position, shift) sorted by position: the shift at a position between two anchors is interpolated,
/// beyond the ends it is the end's.
using WarpAnchors = std::vector<std::pair<double, double>>;
[[nodiscard]] double warp_shift(const WarpAnchors& anchors, double position);

/// The geometry with every point moved down by the shift the function gives at it; a box becomes a polygon.
[[nodiscard]] scene::PaintGeometry warp_paint_geometry(const scene::PaintGeometry& geometry,
                                                       const std::function<double(shape::Point)>& shift);

/// What spacing did with the objects of several staves, so that the general move of every object by its own
/// staff's offset leaves them alone.
struct CrossStaffMoves {
    std::map<ObjectId, double> moved_beams;
    std::set<ObjectId> handled;
    std::set<ObjectId> captured_arpeggios;
};

/// Moves each beam group whose stems stand on two or more staves with the offset of its uppermost staff; a kneed
/// group, its stems hanging from one staff and rising from another, by the offset within its staves' offsets that
/// leaves its shortest stems on both sides equally long.
void align_cross_staff_beam_groups(scene::EngravingSceneBuilder& builder, const pages::StaffOffsets& offsets,
                                   CrossStaffMoves& moves);
/// Moves tuplets over moved beams with them, and bends tuplets and tremolo beams between staves with different
/// offsets between their notes.
void warp_cross_staff_compounds(scene::EngravingSceneBuilder& builder, const pages::StaffOffsets& offsets,
                                const metrics::EngravingMetrics& metrics, CrossStaffMoves& moves);
/// Redraws the stems of beams across staves to the beam's edge at each stem.
void reconnect_cross_staff_beam_stems(scene::EngravingSceneBuilder& builder);

/// What an arpeggio across staves looked like before the staves moved.
struct CrossStaffArpeggioRebuild {
    std::vector<ObjectId> members;
    std::vector<std::tuple<scene::PaintLayer, std::optional<scene::Rgba>, scene::PaintGeometry>> paint;
    ObjectId arpeggio = 0;
    shape::Bounds member_bounds;
    shape::Point top;
    shape::Point bottom;
};
[[nodiscard]] std::vector<CrossStaffArpeggioRebuild> capture_cross_staff_arpeggios(
    const scene::EngravingSceneBuilder& builder, CrossStaffMoves& moves);
/// Draws each captured arpeggio again over its members' new span: one drawn with glyphs is repainted with as many
/// glyphs as the span takes, one drawn with lines is stretched between its anchors.
void rebuild_cross_staff_arpeggios(scene::EngravingSceneBuilder& builder,
                                   std::span<const CrossStaffArpeggioRebuild> captured,
                                   const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::pipeline
