// States one measure's horizontal spacing problem: the minimum distances between its columns from its widths, its
// attribute room, the ink of its columns cleared pairwise by class, and words continued by dashes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/layout/geometry/displacement_memory.h"
#include "stavel/layout/spacing/prepared_measure.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::spacing {

/// Words followed by a dashed line that ends in this measure: the words need room before the dashes end.
struct WordSpanRequirement {
    std::size_t part = 0;
    std::uint8_t staff = 0;  ///< from 0
    std::uint8_t line = 0;   ///< the dashes' number
    Ratio start;
    Ratio stop;
    double base = 0.0;       ///< ink left of the words less the dashes' relative x
    double per_scale = 0.0;  ///< ink width of the words and the room for the first dash
    double scale = 1.0;      ///< of the words' staff
    HorizontalObjectAnchor anchor = HorizontalObjectAnchor::Grid;
};

/// Neighbouring columns of one staff whose heads a tie joins.
struct TiedColumns {
    std::size_t part = 0;
    std::uint8_t staff = 0;
    SharedSegmentKey from;
    SharedSegmentKey to;
    friend constexpr auto operator<=>(const TiedColumns&, const TiedColumns&) = default;
};

struct MeasureGraphInput {
    PreparedHorizontalMeasure measure;
    std::vector<PreparedHorizontalObject> objects;
    std::vector<WordSpanRequirement> word_spans;
    std::span<const Ratio> ticks;
    Ratio nominal_duration;
    /// The clearances of earlier measures between the ink of neighbouring columns; absent, each is measured.
    shape::DisplacementMemory* clearances = nullptr;
    /// The style's rules for the ink of neighbouring columns, made once for every measure; absent, made here.
    const HorizontalPairRules* rules = nullptr;
    /// The measure is a piece of a cut bar that follows the one before without a barline: its syllables may reach
    /// back under that piece, which keeps them clear of its own, as syllables of one bar keep clear of each other.
    bool follows_without_barline = false;
    std::vector<TiedColumns> tied;  ///< in ascending order
};

/// The graph and what comes with it, written into the prepared measure.
struct MeasureGraph {
    HorizontalMeasureGraph graph;
    std::vector<HorizontalDiagnostic> diagnostics;
    std::vector<ScaledWordConstraint> word_constraints;
    std::map<LyricRowKey, std::vector<std::pair<std::size_t, shape::EngravingShape>>> lyric_rows;
    /// The syllables' room from the left edge that a measure following without a barline leaves out of its graph.
    std::vector<HorizontalConstraint> lyric_edge;
};

[[nodiscard]] base::Result<MeasureGraph, HorizontalError> build_measure_graph(MeasureGraphInput input,
                                                                              const style::LayoutStyle& style);

/// The spring style must be usable: positive quarter space and stretch base, a squeeze limit in (0, 1] and a
/// stretch limit of at least 1.
[[nodiscard]] bool spring_style_is_valid(const DurationSpacing& spacing);

}  // namespace stavel_layout::spacing
