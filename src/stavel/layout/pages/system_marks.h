// The system marks of a laid-out score: the barline of every measure on every visible stretch of staves of every
// part in all eleven styles, the repeat signs of repeat barlines (dots on every staff, wings and a times text),
// the ending brackets over the measures of each ending, and the group barlines that join the lanes of a bracketed
// group between their staves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/model/score.h"

namespace stavel_layout::system_marks {

/// A stroke of a barline, centred on its x.
struct BarlineStroke {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double thickness = 0.0;
};
using BarlinePiece = std::variant<BarlineStroke, shape::Bounds>;

/// The strokes and boxes of one barline of the style at x from `top` to `bottom`.
[[nodiscard]] std::vector<BarlinePiece> barline_geometry(stavel_model::score::BarStyle style,
                                                         const metrics::EngravingDefaults& defaults, double x,
                                                         double top, double bottom);

}  // namespace stavel_layout::system_marks

namespace stavel_layout::pages {

struct SystemMarksInput {
    const stavel_model::score::Score& score;
    std::span<const LayoutMeasure> measures;
    std::span<const LayoutSystem> systems;
    std::span<const lanes::LayoutLane> lanes;
    std::span<const lanes::LayoutPartGroup> part_groups;
    std::span<const SystemStaffPlacement> placements;
    std::span<const StaffMeasureVisibility> visibilities;
    const metrics::EngravingMetrics& metrics;
    bool opening = false;  ///< the opening marks of a continuous layout's final pass
    /// Per measure, its note ink from score preparation, placed from its column's x: a start repeat stands before
    /// the ink of the first column.
    std::span<const std::vector<spacing::PreparedGridShape>> grid_shapes = {};
    /// The first measures of later systems whose openings draw key or time changes reaching into them, with how far
    /// they reach past the measure's x: a barline or ending at the measure's left edge starts after them.
    std::span<const std::pair<std::size_t, double>> opening_changes = {};
    /// The first measures of later systems that keep room before their first column for a tie carried into the
    /// line, with that room: a start repeat there stands before it, so that the tie runs from the repeat's dots.
    std::span<const std::pair<std::size_t, double>> carried_tie_rooms = {};
};

/// Draws every barline, repeat sign, ending bracket and group barline into the scene.
void add_system_marks_scene(scene::EngravingSceneBuilder& builder, const SystemMarksInput& input);

/// One barline on one stretch of staves; none when the style draws nothing or the object cannot be inserted. A
/// barline that joins the staves of several lanes takes the group barline kind.
[[nodiscard]] std::optional<ObjectId> insert_barline_scene(
    scene::EngravingSceneBuilder& builder, std::uint32_t system, std::uint32_t part, std::uint8_t staff,
    std::uint32_t measure, std::uint64_t ordinal, stavel_model::score::BarStyle style, bool fixed, double x, double top,
    double bottom, const metrics::EngravingMetrics& metrics, scene::SyntheticKind kind = scene::SyntheticKind::Barline);

}  // namespace stavel_layout::pages
