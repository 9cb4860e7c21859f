// Clef, key and time changes inside the score, set side by side before the time column they fall on; and the
// frame of each part: its brace, its opening barline, a barline after every measure and the room for endings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/part.h"

namespace stavel_layout::placed {

/// The changes of one staff at one time of a measure.
struct ChangeGroup {
    std::optional<music::KeySignature> key;  ///< as displayed
    std::optional<music::TimeSignature> time;
    std::optional<music::Clef> clef;
    std::uint8_t staff_number = 1;  ///< as the events store it
};

/// The changes of one measure of a part.
struct ChangeGroups {
    /// By (staff within the part from 0, onset).
    std::map<std::pair<std::uint8_t, stavel_model::ratio::Ratio>, ChangeGroup> at;
    /// By staff within the part from 0: the clef that the next measure changes to at its start, drawn at the end of
    /// this one, before its closing barline.
    std::map<std::uint8_t, ChangeGroup> before_barline;
};

/// What the changes of one measure of one part are placed against.
struct ChangeGroupContext {
    std::size_t part = 0;
    std::size_t measure = 0;
    const stavel_model::score::Part& score_part;
    std::span<const LayoutMeasure> measures;  ///< the whole layout, for the system that holds the measure
    const attributes::AttrMaps& attributes;
    const prepare::StaffProfiles& profiles;
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    /// The measure's note ink as spacing measured it, relative to each column.
    std::span<const spacing::PreparedGridShape> grid_shapes;
    /// The measure opens a line whose opening draws the changes at the measure's start after its clef.
    bool start_drawn_by_opening = false;
};

/// The clef, key and time events of the part's measure, grouped by staff and onset in the measure's musical
/// order; a later change of the same kind in a group replaces an earlier one. A clef changed at the measure's start
/// belongs to the measure before (unless this is the score's first), which collects it from here.
[[nodiscard]] ChangeGroups collect_change_groups(const ChangeGroupContext& context);

/// Each group right-aligned before the ink of its staff at its onset's column: clef, then key, then time, drawn
/// smaller for a clef change inside the measure, with the naturals of a key cancelled before the barline left of the
/// measure; and the next measure's clefs, as small, ending where the measure's content ends.
void place_change_groups(std::vector<PlacedElement>& elements, const ChangeGroups& groups,
                         const ChangeGroupContext& context);

/// The part's brace and opening barline when it has several staves, its lane's room for endings, and one barline
/// at the right edge of every measure of the layout.
void place_part_frame(std::vector<PlacedElement>& elements, LaneFlags& lane, std::size_t part,
                      const stavel_model::score::Part& score_part, std::span<const LayoutMeasure> measures,
                      const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics);

}  // namespace stavel_layout::placed
