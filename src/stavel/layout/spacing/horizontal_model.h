// How one measure's horizontal spacing is stated and solved: its columns, the ink standing in them, the minimum
// distances between columns, the springs that stretch it and what the solve gives back.
//
// Columns of a measure with n time columns: 0 the left edge, 1 .. n the time columns in ascending time, n + 1 the
// content end (where barline ink begins), n + 2 the right edge. Gap k runs from column k to column k + 1. Lengths
// are staff spaces; times are whole notes from the measure's start.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/layout/collision/collision.h"
#include "stavel/layout/geometry/engraving_shape.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::spacing {

using collision::ObjectClass;
using shape::SharedList;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// A time column: the `tick`-th tick of measure `measure`.
struct SharedSegmentKey {
    std::size_t measure = 0;
    std::size_t tick = 0;
    friend constexpr auto operator<=>(const SharedSegmentKey&, const SharedSegmentKey&) = default;
};

struct PreparedSharedSegment {
    SharedSegmentKey key;
    Ratio duration;              ///< to the next column, or to the end of the measure
    Ratio governing_duration;    ///< the note value whose spacing governs the gap after; not positive for none
    double leading_extra = 0.0;  ///< attribute changes standing in front of the column
};

struct PreparedHorizontalMeasure {
    SharedList<PreparedSharedSegment> segments;
    std::size_t measure = 0;
    double leading = 0.0;   ///< room before the first column
    double trailing = 0.0;  ///< room after the content end
    double minimum_width = 0.0;
    double end_extra = 0.0;  ///< attribute changes after the last tick
};

/// Whether ink stands where the grid puts it or where the score places it; the two never merge.
enum class HorizontalObjectAnchor : std::uint8_t { Grid, Manual };

struct PreparedHorizontalObject {
    SharedSegmentKey segment;
    std::uint64_t sequence = 0;  ///< its place after sorting by segment, part, staff, lane and class
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::int16_t lane = 0;
    ObjectClass object_class = ObjectClass::Other;
    HorizontalObjectAnchor anchor = HorizontalObjectAnchor::Grid;
    shape::EngravingShape shape;
    std::vector<SourceId> sources;  ///< the score elements that made the ink
    bool grace = false;             ///< the ink of grace notes, which stand before or after their column's notes
    bool flag = false;              ///< the ink of flags, which hang from their stems toward the next column
};

/// The clearance between the ink of a left class and a right class in neighbouring columns.
struct HorizontalPairRule {
    std::shared_ptr<const std::string> name;  ///< "horizontal-{left}-{right}"
    ObjectClass left = ObjectClass::Other;
    ObjectClass right = ObjectClass::Other;
    double clearance = 0.0;
};

struct HorizontalPairRules {
    std::vector<HorizontalPairRule> rules;  ///< by (left, right, name)
    HorizontalPairRule fallback;
    /// Heads that a tie joins from one column to the next keep the general clearance, the room the tie is drawn in,
    /// where other heads stand closer.
    HorizontalPairRule tied_noteheads;
    /// An accidental of the next column at the height of heads that a tie joins to it stands where the tie ends
    /// before the sign: it keeps room for a tie that still reads as one.
    HorizontalPairRule tied_notehead_accidental;
    /// Grace notes keep the general clearance from the heads, stems and ledger lines of the notes of the column
    /// beside them, so that they read with their own note.
    HorizontalPairRule grace_note_ink;
    /// A flag keeps a clearance of its own from the heads, stems, ledger lines and accidentals of the next column.
    HorizontalPairRule flag_note_ink;
    /// And the same clearance from a rest of the next column, which its tail hangs toward as it does toward a note.
    HorizontalPairRule flag_rest;
};

/// The ink of one class at one column, part, staff and lane, with one anchor; the ink of grace notes and of flags
/// apart.
struct HorizontalEnvelopeKey {
    SharedSegmentKey segment;
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::int16_t lane = 0;
    ObjectClass object_class = ObjectClass::Other;
    HorizontalObjectAnchor anchor = HorizontalObjectAnchor::Grid;
    bool grace = false;
    bool flag = false;
    friend constexpr auto operator<=>(const HorizontalEnvelopeKey&, const HorizontalEnvelopeKey&) = default;
};

struct HorizontalClassEnvelope {
    HorizontalEnvelopeKey key;
    std::uint64_t sequence = 0;  ///< the smallest of its members'
    shape::EngravingShape shape;
};

/// All ink of one column, part, staff and lane.
struct SimultaneousKey {
    SharedSegmentKey segment;
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::int16_t lane = 0;
    friend constexpr auto operator<=>(const SimultaneousKey&, const SimultaneousKey&) = default;
};

struct SimultaneousHorizontalResult {
    SimultaneousKey key;
    shape::EngravingShape shape;
};

/// A row of lyrics: one verse of one staff.
struct LyricRowKey {
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::int16_t lane = 0;  ///< the verse
    friend constexpr auto operator<=>(const LyricRowKey&, const LyricRowKey&) = default;
};

/// Why a minimum distance between two columns exists. Sources order by kind (in the order listed), then payload.
namespace constraint_source {
/// A column and the next: room for the attribute changes before it.
struct Sequence {
    friend constexpr auto operator<=>(const Sequence&, const Sequence&) = default;
};
/// Room a tie needs, added between layout passes.
struct TieSpacing {
    SourceId tie;
    friend constexpr auto operator<=>(const TieSpacing&, const TieSpacing&) = default;
};
/// The left edge and the first column, or ink reaching left of its column.
struct MeasureLeading {
    friend constexpr auto operator<=>(const MeasureLeading&, const MeasureLeading&) = default;
};
/// Ink that must end before the barline, and the content end to the right edge.
struct MeasureTrailing {
    friend constexpr auto operator<=>(const MeasureTrailing&, const MeasureTrailing&) = default;
};
/// Clearance between the ink of two neighbouring columns.
struct ObjectClearance {
    std::shared_ptr<const std::string> rule;  ///< the pair rule that set the distance; compared by its text
    std::uint64_t earlier = 0;                ///< sequence values of the earlier and the later envelope
    std::uint64_t later = 0;
    friend std::strong_ordering operator<=>(const ObjectClearance& a, const ObjectClearance& b);
    friend bool operator==(const ObjectClearance& a, const ObjectClearance& b) { return (a <=> b) == 0; }
};
/// Words running across a barline, added between passes.
struct CrossWord {
    SourceId word;
    friend constexpr auto operator<=>(const CrossWord&, const CrossWord&) = default;
};
/// Words that must end before a barline, added between passes.
struct WordBarline {
    SourceId word;
    friend constexpr auto operator<=>(const WordBarline&, const WordBarline&) = default;
};
/// Words continued by a dashed line.
struct WordContinuation {
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::uint8_t line = 0;  ///< the dashes' number
    friend constexpr auto operator<=>(const WordContinuation&, const WordContinuation&) = default;
};
/// A lyric reaching into the following measure.
struct CrossMeasureLyric {
    LyricRowKey row;
    std::size_t next_measure = 0;
    friend constexpr auto operator<=>(const CrossMeasureLyric&, const CrossMeasureLyric&) = default;
};
}  // namespace constraint_source

using HorizontalConstraintSource =
    std::variant<constraint_source::Sequence, constraint_source::TieSpacing, constraint_source::MeasureLeading,
                 constraint_source::MeasureTrailing, constraint_source::ObjectClearance, constraint_source::CrossWord,
                 constraint_source::WordBarline, constraint_source::WordContinuation,
                 constraint_source::CrossMeasureLyric>;

/// Kinds added between layout passes, which must survive when a measure is prepared again.
[[nodiscard]] bool is_injected(const HorizontalConstraintSource& source);

/// position(to) − position(from) ≥ distance. A constraint counts only when from < to and `to` is a column of the
/// measure.
struct HorizontalConstraint {
    HorizontalConstraintSource source;
    std::size_t from = 0;
    std::size_t to = 0;
    double distance = 0.0;
};

/// The stored order of constraints: by (from, to, source, distance), distances by their total order. Sort
/// stably with it.
[[nodiscard]] bool constraint_precedes(const HorizontalConstraint& a, const HorizontalConstraint& b);

struct HorizontalMeasureGraph {
    PreparedHorizontalMeasure measure;
    SharedList<HorizontalConstraint> constraints;  ///< replaced whole whenever one is added
};

/// Findings of spacing that are reported, not failures.
namespace horizontal_finding {
/// Two neighbouring columns whose classes have no pair rule; the fallback was used.
struct NoPairRule {
    ObjectClass left = ObjectClass::Other;
    ObjectClass right = ObjectClass::Other;
    std::uint64_t left_sequence = 0;
    std::uint64_t right_sequence = 0;
};
/// A fixed width below the measure's minimum; the measure took its minimum.
struct WidthOverrideRaised {
    std::size_t measure = 0;
    double requested = 0.0;
    double used = 0.0;
    double minimum = 0.0;
    double stretched = 0.0;
};
/// A column whose minimum gap exceeds what the stretch limit allows its duration.
struct MinimumGapAboveStretchLimit {
    double minimum_gap = 0.0;
    double stretch_limited_gap = 0.0;
    SharedSegmentKey segment;
};
}  // namespace horizontal_finding

using HorizontalDiagnostic = std::variant<horizontal_finding::NoPairRule, horizontal_finding::WidthOverrideRaised,
                                          horizontal_finding::MinimumGapAboveStretchLimit>;

/// One stretchable gap. At force F its width is leading extra + max(length, F × compliance).
struct Spring {
    double length = 0.0;      ///< the gap's width less its leading extra
    double compliance = 0.0;  ///< width added per unit of force: the gap's duration width

    /// Only a spring of finite, non-negative length and finite, positive compliance stretches.
    [[nodiscard]] bool stretches() const;
};

struct SolvedSharedSegment {
    SharedSegmentKey key;
    double x = 0.0;
    double width = 0.0;    ///< the final gap after the column
    double minimum = 0.0;  ///< the minimum gap after the column
    double natural = 0.0;  ///< duration width plus leading extra of that gap
};

struct SolvedHorizontalMeasure {
    SharedList<SolvedSharedSegment> segments;
    SharedList<Spring> springs;
    std::size_t measure = 0;
    double x = 0.0;  ///< the widths of the measures before it
    double width = 0.0;
    double minimum_width = 0.0;
    double stretched_width = 0.0;
    double first_column_x = 0.0;  ///< the leading, for a measure without time columns
    double content_end_x = 0.0;
};

/// The four style values that turn durations into widths, copied into every prepared measure.
struct DurationSpacing {
    double quarter_space = 3.5;          ///< width of a quarter note
    double duration_stretch_base = 1.5;  ///< factor per doubling of the duration
    double squeeze_limit = 0.75;         ///< factor of the squeezed width
    double stretch_limit = 1.5;          ///< factor of the stretched width
};

/// Why horizontal spacing failed. Its text is the variant name.
enum class HorizontalError : std::uint8_t {
    InvalidMeasureGeometry,      ///< a width, leading, trailing or extra that is negative or not finite
    UnresolvedWordContinuation,  ///< words across barlines that the packer could not fit
    InvalidSpringStyle,          ///< duration spacing values out of range
    InvalidDuration,             ///< a column without positive duration, or a duration width not finite
    DuplicateMeasure,            ///< two width requests for one measure
    DuplicateSegment,            ///< a measure's ticks not strictly ascending
    UnknownObjectSegment,        ///< ink naming a column the graph lacks
};
[[nodiscard]] std::string_view name(HorizontalError error);

}  // namespace stavel_layout::spacing
