// The clefs and keys a paged system repeats at its start, and the courtesy keys and times that the end of the system
// before it shows for a change taking effect at the break; with the widths that system breaking reserves for them. A
// clef changed at the break needs no courtesy: the change itself stands before the closing barline of that system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/scene_builder.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::boundary_attrs {

enum class BoundaryRole : std::uint8_t { Start = 0, Courtesy = 1 };

using BoundaryAttribute =
    std::variant<stavel_model::music::Clef, stavel_model::music::KeySignature, stavel_model::music::TimeSignature>;

/// One clef, key or time signature to draw at a system boundary.
struct BoundaryAttributeValue {
    BoundaryAttribute attribute;
    std::size_t part = 0;
    BoundaryRole role = BoundaryRole::Start;
    std::uint8_t staff = 0;     ///< from 0
    bool changed_here = false;  ///< a key or time changed at the first measure's start, drawn by the opening

    /// The advance of the value as drawn.
    [[nodiscard]] double width(const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) const;
    /// How far its ink reaches left of where it is drawn: the digits of a numeric time signature wider than its
    /// origin's room; 0 for the rest.
    [[nodiscard]] double lead(const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) const;
};

/// The boundary before system `system`, whose first measure is `first_measure`.
struct BoundaryEntry {
    std::vector<BoundaryAttributeValue> values;  ///< by staff, each staff's in clef, key, time order
    std::uint32_t system = 0;
    std::size_t first_measure = 0;
    double courtesy_width = 0.0;  ///< reserved after the end of the system before
    /// The widest staff's start with the key and time changed at the first measure's start.
    double changed_start_width = 0.0;
    /// How far those changes reach past the start's room into the first measure, which keeps that much before its
    /// first column, and after which a barline or ending at its left edge starts.
    double start_overflow = 0.0;
    /// Whether the opening draws those changes: whenever later systems have an opening.
    bool draws_start_changes = false;
};

struct BoundaryAttributePlan {
    std::vector<BoundaryEntry> entries;  ///< one per system from the second, in system order
    double start_width = 0.0;            ///< reserved before the first measure of every later system

    /// Nothing unless the layout is paged, has two systems or more and the style shows boundary attributes.
    [[nodiscard]] static BoundaryAttributePlan derive(const stavel_model::score::Score& score,
                                                      std::span<const std::size_t> system_starts,
                                                      const attributes::AttrMaps& attributes,
                                                      const style::LayoutStyle& style,
                                                      const metrics::EngravingMetrics& metrics, style::SystemMode mode);

    /// The boundary before the later system that the measure opens, when its opening draws after the clef the key
    /// and time changes at the measure's start, so that the measure itself draws none of them.
    [[nodiscard]] const BoundaryEntry* opening_with_start_changes(std::size_t measure) const;

    /// How far key and time changes that open a system, `changed_start_width` wide, reach past the room every later
    /// system keeps at its start; 0 where the plan keeps none.
    [[nodiscard]] double overflow_past_start(double changed_start_width) const;

    /// The entry of the boundary before system `system`, if the plan has one.
    [[nodiscard]] const BoundaryEntry* entry_for_system(std::size_t system) const;
};

/// The clef's width: its advance or box width, whichever is larger; the style's clef width without the glyph.
[[nodiscard]] double clef_width(const stavel_model::music::Clef& clef, const style::LayoutStyle& style,
                                const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::boundary_attrs

namespace stavel_layout::pipeline {

struct BoundaryAttributeSceneInput {
    const stavel_model::score::Score& score;
    const boundary_attrs::BoundaryAttributePlan& plan;
    const attributes::AttrMaps& attributes;
    std::span<const LayoutMeasure> measures;
    std::span<const LayoutSystem> systems;
    std::span<const lanes::LayoutLane> lanes;
    std::span<const SystemStaffPlacement> placements;
    std::span<const StaffMeasureVisibility> visibilities;
    const prepare::StaffProfiles& profiles;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
};

/// Draws the plan: at every later system's start its clefs and keys on a strip of staff lines, and at the end of
/// the system before it the courtesy clefs, keys and times.
void add_boundary_attribute_scene(scene::EngravingSceneBuilder& builder, const BoundaryAttributeSceneInput& input);

}  // namespace stavel_layout::pipeline
