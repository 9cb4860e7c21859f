// A measure prepared for horizontal spacing at one system, and the measure as solved: the ink of its columns,
// what each tick needs, its constraints and springs, and where its columns end up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/spacing/horizontal_model.h"

namespace stavel_layout::spacing {

/// One piece of note ink of a measure column, made by score preparation. Positioned relative to its tick's x.
struct PreparedGridShape {
    Ratio time;      ///< the onset the ink belongs to
    Ratio duration;  ///< meaningful only with `has_duration`
    std::size_t part = 0;
    shape::EngravingShape shape;
    std::int16_t lane = 0;  ///< an order within the staff; 0 from score preparation
    std::uint8_t staff = 0;
    ObjectClass object_class = ObjectClass::Other;
    /// The ink of a main onset, rest or hidden note, whose duration governs its column; clear for grace onsets
    /// and measure-repeat glyphs.
    bool has_duration = false;
    /// The ink of a grace onset, which stands in the time before its column's notes, or after them for the graces
    /// that end a note: clear of all the note ink of the columns beside it, whatever its height, as a player reads it.
    bool grace = false;
    /// The ink of a note's flag, which hangs from the tip of its stem toward the next column.
    bool flag = false;
};

/// How far the ink of one part and staff reaches either side of a tick's x.
struct InkShape {
    double left = 0.0;
    double right = 0.0;
};

/// A word constraint that is rebuilt when the measure's staff scale changes.
struct ScaledWordConstraint {
    HorizontalConstraint constraint;  ///< of the word-barline or word-continuation kind
    double base = 0.0;                ///< the part of the distance that does not scale with the staff
    double per_scale = 0.0;           ///< the part multiplied by the staff scale
    double scale = 1.0;               ///< the staff scale the distance was last computed at
};

/// An attribute change inside a measure: its time and width.
using AttributeWidth = std::pair<Ratio, double>;

struct PreparedMeasureX {
    std::vector<Ratio> ticks;             ///< ascending
    std::vector<double> tick_widths;      ///< per tick: the larger of its widest ink and its duration width
    std::vector<double> tick_ink_widths;  ///< per tick: its widest ink
    std::vector<ScaledWordConstraint> word_constraints;
    std::vector<AttributeWidth> attribute_widths;
    std::vector<InnerBarline> inner_barlines;     ///< the barlines written inside the measure, by time and part
    SharedList<HorizontalMeasureGraph> measures;  ///< this measure's one graph
    SharedList<HorizontalDiagnostic> diagnostics;
    DurationSpacing spacing;
    /// Per lyric row, the (tick index, ink) of the measure's lyrics.
    std::map<LyricRowKey, std::vector<std::pair<std::size_t, shape::EngravingShape>>> lyric_rows;
    /// The syllables' room from the left edge, kept out of the graph of a piece of a cut bar that follows the one
    /// before without a barline, for the piece to take should it open a line.
    std::vector<HorizontalConstraint> lyric_edge;
    bool implicit = false;  ///< a pickup or other measure that does not count, in some part
    /// How much the key and time changes at the measure's start widen its leading.
    double opening_change_room = 0.0;
};

struct MeasureX {
    std::vector<Segment> segments;  ///< one per time column
    std::vector<AttributeWidth> attribute_widths;
    std::vector<InnerBarline> inner_barlines;
    SharedList<Spring> springs;  ///< one per time column
    SharedList<HorizontalDiagnostic> diagnostics;
    double first_column_x = 0.0;
    double content_end_x = 0.0;
    double width = 0.0;
    double minimum_width = 0.0;    ///< no solve gives the measure less
    double stretched_width = 0.0;  ///< the width at the stretch limit
    bool implicit = false;
};

/// A score time and its x relative to the measure, the input of converting any time inside a measure to x.
using TimeAnchor = std::pair<Ratio, double>;

}  // namespace stavel_layout::spacing
