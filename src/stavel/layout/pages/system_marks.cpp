/*
 * Draws what hangs on the barlines of a laid-out score: the barlines, repeat dots with wings and
 * play counts, ending brackets, and the strokes that carry barlines through the gaps of part
 * groups. One writer walks the score part by part and, within a part, measure by measure, turning
 * each mark into strokes, boxes or glyphs that become one scene object with its own key, owner and
 * paint. An ending is remembered when it starts and drawn only when its closing mark arrives, or
 * at the end of the walk if none does. Group strokes come last because they are linked to staff
 * barlines already in the scene. Vertical positions grow downward, so the smaller y is the higher
 * one.
 */
#include "stavel/layout/pages/system_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/layout/annotations/text_insertion.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/lines/spanner_segments.h"
#include "stavel/layout/pages/ending_ink.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/prepare/opening_change.h"
#include "stavel/layout/prepare/shape_cache.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/prepare/stroke_shape.h"
#include "stavel/layout/result/bar_ends.h"
#include "stavel/layout/spacing/inner_barlines.h"

namespace stavel_layout::system_marks {

using stavel_model::score::BarStyle;

// Strokes are given by their centre line, so a single stroke that must end at x is centred half
// its thickness to the left: with t = 0.2 and x = 10 it is centred at 9.9 and covers 9.8 to 10.
// The heavy, regular, tick and short styles are built leftward from x in this way, so a barline at
// a measure's right edge stays inside the measure.
std::vector<BarlinePiece> barline_geometry(BarStyle style, const metrics::EngravingDefaults& d, double x, double top,
                                           double bottom) {
    const double t = d.thin_barline_thickness;
    const double T = d.thick_barline_thickness;
    const double s = d.barline_separation;
    const double u = d.thin_thick_barline_separation;
    // NaN stands for "not given", so that 0.0 remains a usable y; a stroke without its own ends
    // runs from top to bottom.
    const auto stroke = [&](double centre, double thickness, double y0 = NAN, double y1 = NAN) -> BarlinePiece {
        return BarlineStroke{centre, std::isnan(y0) ? top : y0, centre, std::isnan(y1) ? bottom : y1, thickness};
    };
    std::vector<BarlinePiece> pieces;
    switch (style) {
        case BarStyle::LightLight:
            pieces = {stroke(x, t), stroke(x - t - s, t)};
            break;
        case BarStyle::LightHeavy:
            // With T = 0.5, u = 0.4 and t = 0.2 the heavy stroke covers x - 0.5 to x and the thin
            // one is centred at x - 1.0, covering x - 1.1 to x - 0.9, which leaves exactly u
            // between the two edges.
            pieces = {stroke(x - T / 2, T), stroke(x - T - u - t / 2, t)};
            break;
        case BarStyle::Dotted:
            // One dot a staff space from the top; counted, not stepped, so that a barline moved far off (where
            // adding a space no longer changes the number) still ends.
            if (top <= bottom) {
                // Both ends get a dot: a height of 4 gives 5 dots, at top + 0 to top + 4.
                const double dots = std::floor(bottom - top) + 1.0;
                for (double k = 0.0; k < dots; k += 1.0) {
                    const double y = top + k;
                    pieces.push_back(shape::Bounds{x - t, y - t, x + t, y + t});
                }
            }
            break;
        case BarStyle::Dashed:
            // The step must be positive because it divides the height below; a face with neither
            // dash nor gap length gives no pieces at all.
            if (const double step = d.dashed_barline_dash_length + d.dashed_barline_gap_length;
                step > 0.0 && top < bottom) {
                // Rounding up keeps a last, partial dash. For a height of 4, a dash of 0.5 and a
                // gap of 0.25 the step is 0.75 and 5.33 becomes 6 dashes; the last starts at 3.75
                // and is cut off at 4 by the minimum below.
                const double dashes = std::ceil((bottom - top) / step);
                for (double k = 0.0; k < dashes; k += 1.0) {
                    const double y = top + k * step;
                    pieces.push_back(stroke(x - t / 2, d.dashed_barline_thickness, y,
                                            std::min(y + d.dashed_barline_dash_length, bottom)));
                }
            }
            break;
        case BarStyle::Heavy:
            pieces = {stroke(x - T / 2, T)};
            break;
        case BarStyle::HeavyLight:
            // The mirror image of LightHeavy: the thin stroke ends at x and the heavy one stands u
            // to the left of it.
            pieces = {stroke(x - t / 2, t), stroke(x - t - u - T / 2, T)};
            break;
        case BarStyle::HeavyHeavy:
            // The two heavy strokes stand a heavy stroke plus the separation apart.
            pieces = {stroke(x - T / 2, T), stroke(x - 2.5 * T - s, T)};
            break;
        case BarStyle::Tick:
            // One space long, centred on the top line, whatever the height of the span.
            pieces = {stroke(x - t / 2, t, top - 0.5, top + 0.5)};
            break;
        case BarStyle::Short: {
            const double middle = (top + bottom) / 2;
            // Two spaces long around the middle of the span: from 1 to 3 on a span from 0 to 4.
            pieces = {stroke(x - t / 2, t, middle - 1.0, middle + 1.0)};
            break;
        }
        // The empty list is how a style that draws nothing is reported; insert_barline_scene then
        // inserts no object.
        case BarStyle::None:
            break;
        case BarStyle::Regular:
        // A style value without a case of its own is drawn as a single thin line instead of
        // vanishing.
        default:
            pieces = {stroke(x - t / 2, t)};
            break;
    }
    return pieces;
}

}  // namespace stavel_layout::system_marks

namespace stavel_layout::pages {

namespace score = stavel_model::score;
using scene::SyntheticKind;
using score::BarlineLocation;
using score::BarStyle;

namespace {

// Wings and group strokes no longer than this are not drawn.
constexpr double kDegenerateLength = std::numeric_limits<double>::epsilon();
constexpr double kTimesTextSize = 1.6;
constexpr double kWingLength = 0.8;
constexpr double kCurvedWingSlope = 0.35;
constexpr double kStraightWingSlope = 0.55;
constexpr double kEndingDefaultRise = 3.0;   // above the part's first staff
constexpr double kEndingClearance = 3.6;     // above tempo marks, words and the like under the bracket
constexpr double kEndingInkClearance = 0.5;  // the bracket, its hooks and number from the notes and marks under it
constexpr double kAdjacentEndingGap = 1.0;   // an ending starting this close to where another closed follows it
// The hook length, text offsets and text size are in staff spaces; the mark's own hook length and
// text offsets take precedence over the first three.
constexpr double kEndingHookLength = 2.2;
constexpr double kEndingTextX = 0.6;
constexpr double kEndingTextY = 2.2;
constexpr double kEndingTextSize = 1.7;
// An ending must reach further right than its start by more than this, or it is not drawn.
constexpr double kSamePosition = 1e-9;

// The dots of a forward repeat end at least this far before the measure's first event.
constexpr double kRepeatDotsMinimumGap = 0.25;

// How often a repeat is played, written over its barline: "×3", or "x3" where the text face has no multiplication
// sign, since a character the face lacks would leave the bare number, which reads as a bar number.
std::string repeat_times_text(const metrics::EngravingMetrics& font, std::uint16_t times) {
    namespace notation = stavel_model::notation;
    constexpr std::string_view kTimes = "\u00d7";
    const notation::TextFallback missing = notation::fallback::Character{U'\u00d7'};
    // The sign is shaped alone, at the size it will be set in, only to see whether the face
    // reports it among the characters it had to replace.
    const metrics::ShapedTextRun sign = font.shape_text(kTimes, kTimesTextSize);
    const bool lacks_sign = sign.fallbacks && std::ranges::find(*sign.fallbacks, missing) != sign.fallbacks->end();
    return (lacks_sign ? std::string("x") : std::string(kTimes)) + std::to_string(times);
}

// A synthetic key does not hold the staff, so the barlines one mark draws on several spans need
// ordinals of their own. Mark 2 on span 1 gives 2 * 256 + 1 = 513. The numbers stay distinct while
// a part has fewer than 256 spans, and a mark too large for the product yields the maximum instead
// of wrapping round to a small ordinal.
std::uint64_t mark_ordinal(std::size_t mark, std::size_t span) {
    const std::uint64_t m = mark;
    // Compares against the limit by division, because computing m * 256 first could already have
    // overflowed.
    if (m > (std::numeric_limits<std::uint64_t>::max() - span) / 256) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return m * 256 + span;
}

// A single given coordinate is enough to count as positioned. Such marks are left out of the
// automatic fitting: a start repeat is not set against the first column, and an ending is neither
// raised over ink nor levelled with its neighbour.
bool has_position(const stavel_model::notation::ManualPosition& p) {
    return p.default_x || p.default_y || p.relative_x || p.relative_y;
}

// Takes the measure before the system, as synthetic_key does, while insert_barline_scene takes the
// system first. The arguments are plain integers, so swapping them still compiles.
collision::ObjectOwner synthetic_owner(std::uint32_t measure, std::uint32_t system, std::uint32_t part,
                                       std::uint8_t staff) {
    collision::ObjectOwner owner;
    owner.measure = measure;
    owner.system = system;
    owner.lane = part;
    owner.staff = staff;
    return owner;
}

// Two objects of one kind in the same measure, system and part differ only by the ordinal, so
// callers must choose it to be distinct among them.
scene::ObjectKey synthetic_key(SyntheticKind kind, std::uint32_t measure, std::uint32_t system, std::uint32_t part,
                               std::uint32_t ordinal) {
    return scene::ObjectKey::synthetic({measure, system, part, ordinal, kind});
}

std::optional<shape::EngravingShape> box_shape(const shape::Bounds& box) {
    const auto geometry = shape::ShapeGeometry::from_bounds(box);
    if (!geometry) {
        return std::nullopt;
    }
    return shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(*geometry),
                                       shape::ShapeTransform::identity());
}

/// A score mark, or the closing barline a measure gets when no mark stands at its right.
struct Mark {
    score::BarlineMark mark;
    // The place in the measure's barline list, or the length of that list for an added closing
    // barline, so the two can't coincide. It goes into the ordinals of the objects drawn for the
    // mark.
    std::size_t index = 0;
};

// Copies the score's marks in their order and adds a closing barline if none of them stands at the
// right. A part with fewer measures than the layout still gets a regular closing barline in the
// measures it lacks.
std::vector<Mark> measure_marks(const score::Part& part, std::size_t m) {
    std::vector<Mark> marks;
    const score::Measure* measure = m < part.measures.size() ? &part.measures[m] : nullptr;
    bool right = false;
    if (measure != nullptr) {
        for (std::size_t i = 0; i < measure->barlines.size(); ++i) {
            marks.push_back({measure->barlines[i], i});
            right = right || measure->barlines[i].location == BarlineLocation::Right;
        }
    }
    if (!right) {
        // Every measure closes with a barline, also one whose score marks stand only at its left or middle.
        score::BarlineMark closing;
        closing.location = BarlineLocation::Right;
        closing.bar_style =
            measure != nullptr ? measure->right_bar_style.value_or(BarStyle::Regular) : BarStyle::Regular;
        marks.push_back({closing, marks.size()});
    }
    return marks;
}

// Both ends of the group's range are included. In such a group the staves omit their right
// barlines, while add_group_barline_scene still draws the strokes between the staves.
bool in_mensurstrich_group(const score::Score& score, std::size_t part) {
    return std::ranges::any_of(score.part_groups, [&](const score::PartGroup& g) {
        return g.barline == score::GroupBarline::Mensurstrich && g.first_part <= part && part <= g.last_part;
    });
}

/// An ending that has started and not yet stopped.
struct OpenEndingScene {
    score::EndingMark ending;
    std::uint32_t part = 0;
    std::uint32_t start_measure = 0;
    double start_x = 0.0;
    // The height asked for by the mark or the default, before any ink under the bracket is
    // considered; that has to wait until the closing mark tells how far the bracket reaches.
    double bracket_y = 0.0;
    // None when no barline was drawn at the start, as within a multimeasure rest; the bracket is
    // then drawn without a link to a barline there.
    std::optional<ObjectId> start_barline;
    // The index of the starting mark, used in the key of the bracket's first piece.
    std::uint32_t ordinal = 0;
    std::uint8_t staff = 0;  ///< the part's first staff carries the bracket
};

// Holds the state of one walk over the score: the endings still open, the last ending drawn in
// each lane, the counter for continuation keys and the index of staff barlines. It keeps
// references to the builder and the input, so both must outlive it.
class MarksWriter {
  public:
    // The dot's width is measured once from its glyph box, since both the place of a start repeat
    // and the place of its dots depend on it.
    MarksWriter(scene::EngravingSceneBuilder& builder, const SystemMarksInput& input)
        : builder_(builder),
          in_(input),
          index_(input.placements, input.visibilities),
          profiles_(prepare::StaffProfiles::build(input.score)),
          ink_(builder),
          defaults_(input.metrics.engraving_defaults()) {
        const auto dot = cache_.glyph(in_.metrics, "repeatDot");
        dot_width_ = dot.metrics.north_east.x - dot.metrics.south_west.x;
    }

    // The order is needed. A part's measures run from left to right so that an ending's start is
    // met before its stop and an ending can be levelled with the one before it. Group barlines
    // follow after all parts, because each looks up the staff barlines of the two parts it joins.
    void run() {
        for (std::size_t p = 0; p < in_.score.parts.size(); ++p) {
            for (const LayoutMeasure& measure : in_.measures) {
                measure_marks_of_part(p, measure);
            }
        }
        close_open_endings();
        add_group_barline_scene();
    }

  private:
    /// Ends each span at the bottom line its last staff draws in the measure, where the score changed the staff's
    /// line count since the system began: the barlines of a staff that drops from five lines to two are as short
    /// as its lines from the bar that changes it.
    void end_on_lines_drawn(std::vector<VisibleStaffSpan>& spans, std::uint32_t lane,
                            const LayoutMeasure& measure) const {
        if (measure.system >= in_.systems.size()) {
            return;
        }
        // The system's placements are compared with the line count at its first measure; a staff
        // whose count has not changed since keeps the bottom its span came with.
        const std::uint32_t first = in_.systems[measure.system].first_measure;
        for (VisibleStaffSpan& span : spans) {
            const SystemStaffPlacement* staff = index_.find(measure.system, lane, span.last_staff);
            // Staff 255 is left out because the one-based number below would wrap to 0 in eight
            // bits.
            if (staff == nullptr || span.last_staff == 255) {
                continue;
            }
            // Spans count staves from 0, the line profiles from 1.
            const auto number = static_cast<std::uint8_t>(span.last_staff + 1);
            const std::uint8_t lines = profiles_.staff_line_count_at(lane, number, measure.index);
            if (lines != profiles_.staff_line_count_at(lane, number, first)) {
                // The extent of the lines is in unscaled spaces, so it is multiplied by the
                // staff's scale before it is added to the staff's top.
                span.bottom = staff->staff_lane_y + staff->scale * attributes::staff_extent(lines);
            }
        }
    }

    /// Where the ink of the measure's first column begins in any part: the accidentals, grace notes and heads set off
    /// to the left stand before the column's x, in the room spacing keeps for them after the start repeat.
    double first_column_ink_x(const LayoutMeasure& measure) const {
        // Without columns, or without shapes for them, there is no ink to measure and the start of
        // the content stands in for it.
        if (measure.segments.empty() || measure.index >= in_.grid_shapes.size()) {
            return measure.content_x_start;
        }
        const Ratio& first = measure.segments.front().time;
        // Starting at 0 means ink can only move the result left. If one part's first column begins
        // at -1.2 and another's at 0.1, the result is content_x_start - 1.2. A shape whose left
        // edge is NaN is passed over.
        double left = 0.0;
        for (const spacing::PreparedGridShape& grid : in_.grid_shapes[measure.index]) {
            if (grid.time == first) {
                const double x = grid.shape.bounds().min_x;
                left = std::isnan(x) ? left : std::min(left, x);
            }
        }
        return measure.content_x_start + left;
    }

    /// How far the key and time changes the measure's system opens with reach into it, or 0.
    double opening_changes_reach(const LayoutMeasure& measure) const {
        const auto found =
            std::ranges::find(in_.opening_changes, measure.index, &std::pair<std::size_t, double>::first);
        return found != in_.opening_changes.end() ? found->second : 0.0;
    }

    /// The room the measure keeps before its first column for a tie carried into the line it opens, or 0.
    double carried_tie_room(const LayoutMeasure& measure) const {
        const auto found =
            std::ranges::find(in_.carried_tie_rooms, measure.index, &std::pair<std::size_t, double>::first);
        return found != in_.carried_tie_rooms.end() ? found->second : 0.0;
    }

    // Finds the automatic place for the mark's location first; an authored default_x, counted from
    // the measure's left edge, then replaces it, and relative_x is added to whichever of the two
    // remains.
    double barline_x(const score::BarlineMark& mark, const LayoutMeasure& measure, std::uint32_t lane) const {
        const double left = measure.x;
        const double width = measure.width;
        double x = left + width;
        switch (mark.location) {
            case BarlineLocation::Middle: {
                // In the room spacing keeps for it before the column it precedes; one it kept none for stands
                // where its time falls.
                const Ratio at = mark.offset < Ratio(0, 1) ? Ratio(0, 1) : mark.offset;
                // The kept room is given as a distance from the measure's left edge while onset_x
                // gives an absolute x, hence the subtraction before left is added back. A negative
                // offset is treated as the start of the measure.
                x = left + measure.inner_barline_x(lane, at).value_or(placed::onset_x(measure, at) - left);
                break;
            }
            case BarlineLocation::Left:
                x = left + opening_changes_reach(measure);
                // A start repeat is placed from the notes backwards, not from the measure's edge
                // forwards, so that its dots stand just before the first ink.
                if (mark.repeat && mark.repeat->direction == score::RepeatDirection::Forward &&
                    !has_position(mark.position)) {
                    // The room needed from the barline's x to the first ink: the thin line, the
                    // separation, the dot and a final gap of at least 0.25. With 0.16, 0.16, 0.4
                    // and a gap of 0.4 this is 1.12, so ink at 10 and no carried tie put the
                    // barline at 8.88.
                    const double dots = dot_width_ + defaults_.thin_barline_thickness +
                                        defaults_.repeat_barline_dot_separation +
                                        std::max(defaults_.thin_thick_barline_separation, kRepeatDotsMinimumGap);
                    // The lower limit keeps the repeat from sliding into the measure before it
                    // when the ink and the tie need more room than there is.
                    x = std::max(first_column_ink_x(measure) - dots - carried_tie_room(measure), left);
                }
                break;
            case BarlineLocation::Right:
                break;
        }
        if (mark.position.default_x) {
            x = left + *mark.position.default_x;
        }
        return x + mark.position.relative_x.value_or(0.0);
    }

    // Draws what one part shows in one measure. For each mark the barline comes first, because the
    // repeat sign and the ending are linked to the first barline it produced.
    void measure_marks_of_part(std::size_t p, const LayoutMeasure& measure) {
        const auto& part = in_.score.parts[p];
        const auto lane = static_cast<std::uint32_t>(p);
        // A part that declares no staves is treated as having one.
        auto spans = visible_staff_spans(index_, measure.system, lane, measure.index,
                                         std::max<std::size_t>(part.staves, 1), in_.lanes);
        if (spans.empty()) {
            return;
        }
        // Must precede the loop, since the barlines, the wings and the other marks read their tops
        // and bottoms from these spans.
        end_on_lines_drawn(spans, lane, measure);
        const bool mensurstrich = in_mensurstrich_group(in_.score, p);
        const bool closed_by_start_repeat = closes_into_start_repeat(part, measure);
        for (const Mark& entry : measure_marks(part, measure.index)) {
            const score::BarlineMark& mark = entry.mark;
            // The closing barline dropped before a start repeat is a plain one, so no repeat or
            // ending is lost with it.
            if (!mark.print_object || (mensurstrich && mark.location == BarlineLocation::Right) ||
                (closed_by_start_repeat && is_plain_closing(mark))) {
                continue;
            }
            const double x = barline_x(mark, measure, lane);
            // Both vertical values shift the whole barline; its length stays that of the span.
            const double offset = mark.position.default_y.value_or(0.0) + mark.position.relative_y.value_or(0.0);
            const BarStyle style = spacing::drawn_bar_style(mark);
            const bool fixed = has_position(mark.position);
            std::optional<ObjectId> first_barline;
            // No barline or repeat sign is drawn here, but an ending must still open or close, or
            // a bracket over the rest would lose one of its ends. It receives no barline to link
            // to.
            if (inside_multirest(mark, measure)) {
                if (mark.ending && mark.ending->print_object) {
                    ending_mark(*mark.ending, entry.index, lane, measure, spans.front().top, x, first_barline);
                }
                continue;
            }
            for (std::size_t i = 0; i < spans.size(); ++i) {
                const auto id = insert_barline_scene(builder_, measure.system, lane, spans[i].first_staff,
                                                     measure.index, mark_ordinal(entry.index, i), style, fixed, x,
                                                     spans[i].top + offset, spans[i].bottom + offset, in_.metrics);
                // Keeps the topmost barline that could be inserted, which stands for the whole
                // mark in the relationships made below.
                if (id && !first_barline) {
                    first_barline = id;
                }
            }
            if (mark.repeat) {
                repeat_sign(mark, entry.index, lane, measure, spans, x, offset, first_barline);
            }
            if (mark.ending && mark.ending->print_object) {
                ending_mark(*mark.ending, entry.index, lane, measure, spans.front().top, x, first_barline);
            }
        }
    }

    /// Whether the next bar of the same system opens with a start repeat and nothing before it. Its heavy line is
    /// then the line between the two bars, so a plain barline closing this one would be drawn a second time just
    /// before it. A clef, key or time change at the head of the next bar stands between the two and keeps both.
    bool closes_into_start_repeat(const score::Part& part, const LayoutMeasure& measure) const {
        const std::size_t next = measure.index + 1;
        if (next >= part.measures.size() || next >= in_.measures.size()) {
            return false;
        }
        const LayoutMeasure& following = in_.measures[next];
        // Across a system break the two lines stand on different systems, and inside a
        // multimeasure rest the start repeat isn't drawn, so in both cases this bar's own barline
        // is still needed.
        if (following.system != measure.system || inside_multirest_bar(following) || changes_at_head(next)) {
            return false;
        }
        // Only a printed start repeat without a position of its own counts, since a moved or
        // hidden one need not stand between the two bars.
        return std::ranges::any_of(part.measures[next].barlines, [](const score::BarlineMark& mark) {
            return mark.print_object && mark.location == BarlineLocation::Left && mark.repeat &&
                   mark.repeat->direction == score::RepeatDirection::Forward && !has_position(mark.position);
        });
    }

    /// Whether any part changes clef, key or time at the head of the measure, where the change stands before
    /// the measure's start repeat.
    bool changes_at_head(std::size_t m) const {
        return std::ranges::any_of(in_.score.parts, [m](const score::Part& part) {
            return m < part.measures.size() &&
                   std::ranges::any_of(part.measures[m].events, [](const score::Event& event) {
                       return prepare::changes_opening(event) && !(event.offset > Ratio(0, 1));
                   });
        });
    }

    /// A closing barline that only divides two bars: a single line with nothing hung on it and no place of its own.
    static bool is_plain_closing(const score::BarlineMark& mark) {
        // Tests the style that will be drawn, the same one that is passed on to
        // insert_barline_scene.
        return mark.location == BarlineLocation::Right && spacing::drawn_bar_style(mark) == BarStyle::Regular &&
               !mark.repeat && !mark.ending && !has_position(mark.position);
    }

    /// Whether the barline stands within a multimeasure rest's bar, where no barline is drawn.
    bool inside_multirest(const score::BarlineMark& mark, const LayoutMeasure& measure) const {
        // A right barline belongs to the end of its bar, so the last bar of a rest still closes
        // with one; left and middle barlines depend on the bar itself.
        if (mark.location == BarlineLocation::Right) {
            return ends_inside_multirest(measure);
        }
        return inside_multirest_bar(measure);
    }

    // Also consulted by group_barline, so that the strokes between parts are missing in the same
    // bars as the closing barlines.
    bool ends_inside_multirest(const LayoutMeasure& measure) const {
        return !bar_ends_after(in_.measures, measure.index);
    }

    // A start is only stored, under its lane and number, and any other type closes the entry with
    // the same key. Several endings with different numbers can therefore be open in one part,
    // while a second start with the same number replaces the first.
    void ending_mark(const score::EndingMark& ending, std::size_t mark_index, std::uint32_t lane,
                     const LayoutMeasure& measure, double first_span_top, double barline_x,
                     std::optional<ObjectId> barline) {
        // An authored x counts from the measure's left edge; without one the bracket starts or
        // ends at the barline the mark belongs to.
        const double x = (ending.position.default_x ? measure.x + *ending.position.default_x : barline_x) +
                         ending.position.relative_x.value_or(0.0);
        const auto key = std::make_pair(lane, ending.number);
        if (ending.ending_type == score::EndingType::Start) {
            // The default rise is subtracted because y grows downward: a staff top of 0 puts the
            // line at -3.
            const double y = first_span_top + ending.position.default_y.value_or(-kEndingDefaultRise) +
                             ending.position.relative_y.value_or(0.0);
            open_endings_.insert_or_assign(key, OpenEndingScene{ending, lane, measure.index, x, y, barline,
                                                                base::saturating_cast<std::uint32_t>(mark_index), 0});
            return;
        }
        const auto open = open_endings_.find(key);
        // A closing mark without a matching start draws nothing.
        if (open == open_endings_.end()) {
            return;
        }
        // Moved out before the erase, which destroys the stored entry.
        const OpenEndingScene started = std::move(open->second);
        open_endings_.erase(open);
        const auto ids = insert_ending_scene(builder_, started, measure.index, ending.ending_type, x);
        if (!ids || ids->empty()) {
            return;
        }
        // The start barline is linked to the first piece and the closing barline to the last. For
        // an ending within one system both are the same object.
        if (started.start_barline) {
            (void)builder_.push_relationship(scene::RelationshipKind::RepeatBarline, *started.start_barline,
                                             ids->front());
        }
        if (barline) {
            (void)builder_.push_relationship(scene::RelationshipKind::RepeatBarline, *barline, ids->back());
        }
    }

    // Draws the endings that never met a closing mark up to the end of the last measure. They are
    // closed as Discontinue, which leaves their right end without a hook, and they are linked to a
    // barline only at their start.
    void close_open_endings() {
        const std::uint32_t last = in_.measures.empty() ? 0 : in_.measures.back().index;
        const double end_x = in_.measures.empty() ? 0.0 : in_.measures.back().x + in_.measures.back().width;
        for (const auto& [key, started] : open_endings_) {
            const auto ids = insert_ending_scene(builder_, started, last, score::EndingType::Discontinue, end_x);
            if (ids && !ids->empty() && started.start_barline) {
                (void)builder_.push_relationship(scene::RelationshipKind::RepeatBarline, *started.start_barline,
                                                 ids->front());
            }
        }
        open_endings_.clear();
    }

    /// The top line of the part's staff in the system, within its lane.
    double staff_top(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const {
        if (const auto* p = index_.find(system, lane, staff)) {
            return p->staff_lane_y;
        }
        if (lane < in_.lanes.size() && staff < in_.lanes[lane].staff_offsets.size()) {
            return in_.lanes[lane].staff_offsets[staff] - in_.lanes[lane].top;
        }
        return 0.0;
    }

    /// The highest top of the tempo marks, words, rehearsal marks, navigation signs and chord symbols of the
    /// ending's staff under the bracket.
    std::optional<double> ink_top_under(const OpenEndingScene& ending, std::uint32_t closing_measure, double x0,
                                        double x1) {
        using stavel_model::identity::ComponentKind;
        // Stays empty when nothing of these kinds lies under the bracket, which leaves the
        // bracket's height alone.
        std::optional<double> top;
        const std::uint32_t first = in_.measures[ending.start_measure].system;
        // The closing measure is limited to the last one in the list; the start measure has
        // already been checked by insert_ending_scene.
        const std::uint32_t last = in_.measures[std::min<std::size_t>(closing_measure, in_.measures.size() - 1)].system;
        for (std::uint32_t system = first; system <= last; ++system) {
            ink_.for_each_under(system, ending.part, ending.staff, x0, x1, [&](const scene::PlacedObject& object) {
                const auto* source = object.key.source_id();
                // Objects made by the layout, such as barlines and other brackets, have no source
                // and don't push the bracket up here.
                if (source == nullptr) {
                    return;
                }
                const ComponentKind kind = source->component.kind();
                if (kind == ComponentKind::Tempo || kind == ComponentKind::Expression ||
                    kind == ComponentKind::Rehearsal || kind == ComponentKind::NavigationSymbol ||
                    kind == ComponentKind::Harmony) {
                    const double y = object.shapes.shape.bounds().min_y;
                    top = top ? std::min(*top, y) : y;
                }
            });
        }
        return top;
    }

    /// How far a piece of an ending drawn `offset` from its staff's top moves, up, so that the bracket, its hooks
    /// and its number stand clear of every note, beam, curve and mark of the staff under it. The staff's scale
    /// is applied to the piece after it is drawn, about the staff's top line, so the rise is measured in the
    /// scaled staff and drawn unscaled.
    double rise_over_ink(const shape::EngravingShape& piece, std::uint32_t system, const OpenEndingScene& ending,
                         double offset) {
        const double lift = ink_.lift(piece, system, ending.part, ending.staff, kEndingInkClearance);
        // Written as a negated comparison so that NaN also means no rise.
        if (!(lift > 0.0)) {
            return 0.0;
        }
        double scale = 1.0;
        if (const auto* p = index_.find(system, ending.part, ending.staff);
            p != nullptr && std::isfinite(p->scale) && p->scale > 0.0) {
            // A scale that is zero, negative or not finite is ignored, because the result is
            // divided by it.
            scale = p->scale;
        }
        // Solves scale * (offset + rise) = offset - lift for the rise. At offset -3, lift 1 and
        // scale 0.5 the rise is -4 / 0.5 + 3 = -5: the piece is drawn at -8 and lands at -4 once
        // scaled, one space above where it stood. At scale 1 the rise is simply -lift.
        return (offset - lift) / scale - offset;
    }

    // Splits the bracket at system breaks and inserts one object for each piece, returning their
    // ids from first to last. The line, hooks and label of a piece form a single object, so they
    // move together when the piece is raised or levelled.
    std::optional<std::vector<ObjectId>> insert_ending_scene(scene::EngravingSceneBuilder& builder,
                                                             const OpenEndingScene& ending,
                                                             std::uint32_t closing_measure, score::EndingType type,
                                                             double end_x) {
        if (!(end_x > ending.start_x + kSamePosition) || ending.start_measure >= in_.measures.size()) {
            return std::nullopt;
        }
        double y = ending.bracket_y;
        if (!has_position(ending.ending.position)) {
            if (const auto top = ink_top_under(ending, closing_measure, ending.start_x, end_x)) {
                // Can only raise the bracket: with the line at -3 and the top of a word at -1 the
                // line goes to -4.6, while a word reaching no higher than 0.6 leaves it at -3.
                y = std::min(y, *top - kEndingClearance);
            }
        }
        const std::uint32_t start_system = in_.measures[ending.start_measure].system;
        // The height is kept as a distance from the staff's top in the starting system and added
        // to the staff's top in each later one, so all pieces start out equally far above their
        // staff.
        const double offset = y - staff_top(start_system, ending.part, ending.staff);
        const auto bounds = lines::system_bounds(in_.measures);
        const auto pieces = lines::line_spanner_segments(ending.start_measure, closing_measure, in_.measures, bounds,
                                                         {ending.start_x, y}, {end_x, y});
        if (!pieces || pieces->empty()) {
            return std::nullopt;
        }
        const double t = defaults_.repeat_ending_line_thickness;
        const double hook = ending.ending.end_length.value_or(kEndingHookLength);
        std::vector<ObjectId> ids;
        for (const lines::SpannerSegment& piece : *pieces) {
            const auto system = static_cast<std::uint32_t>(piece.system);
            const double py = staff_top(system, ending.part, ending.staff) + offset;
            std::vector<scene::LineSegment> segments{{{piece.start.x, py}, {piece.end.x, py}, t}};
            // Only the piece holding the start has the left hook, so a continuation shows that it
            // comes from the system before.
            if (lines::carries_start(piece.kind)) {
                segments.push_back({{piece.start.x, py}, {piece.start.x, py + hook}, t});
            }
            // A closing hook needs both the type Stop and the piece holding the end; an ending of
            // another type stays open on the right.
            if (type == score::EndingType::Stop && lines::carries_end(piece.kind)) {
                segments.push_back({{piece.end.x, py}, {piece.end.x, py + hook}, t});
            }
            std::vector<shape::EngravingShape> shapes;
            std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
            for (const scene::LineSegment& segment : segments) {
                auto made = prepare::stroke_shape(segment.from, segment.to, t);
                if (!made) {
                    return std::nullopt;
                }
                shapes.push_back(std::move(*made));
                paint.push_back({scene::PaintLayer::Rule, segment});
            }
            // The first piece is keyed by the mark that started the ending. Later pieces have no
            // mark in their system and take the Continuation kind instead, with a tag in the bits
            // from 28 upward and a running counter below.
            std::uint32_t measure = ending.start_measure;
            SyntheticKind kind = SyntheticKind::Ending;
            std::uint32_t ordinal = ending.ordinal;
            if (!lines::carries_start(piece.kind)) {
                kind = SyntheticKind::Continuation;
                ordinal = (static_cast<std::uint32_t>(scene::ContinuationTag::Ending) << 28) |
                          (continuation_counter_ & scene::kContinuationCounterLimit);
                // The counter stops at its maximum instead of wrapping to 0, which would hand out
                // used keys again.
                if (continuation_counter_ != std::numeric_limits<std::uint32_t>::max()) {
                    ++continuation_counter_;
                }
                // A middle piece belongs to the first measure of its system, the piece that holds
                // the end to the measure where the ending closes.
                measure = piece.kind == lines::SpanPiece::Middle && system < in_.systems.size()
                              ? in_.systems[system].first_measure
                              : closing_measure;
            }
            // The label is set once, at the start; a mark without text of its own shows its
            // number.
            if (lines::carries_start(piece.kind)) {
                stavel_model::notation::StyledText label;
                label.text = ending.ending.text.value_or(ending.ending.number);
                const annotations::TextRunRequest run{label, kEndingTextSize};
                const auto text = annotations::prepare_text_object(
                    in_.metrics, synthetic_key(kind, measure, system, ending.part, ordinal),
                    synthetic_owner(measure, system, ending.part, ending.staff), annotations::TextObjectKind::Words,
                    std::span(&run, 1), piece.start.x + ending.ending.text_x.value_or(kEndingTextX),
                    py + ending.ending.text_y.value_or(kEndingTextY));
                if (!text) {
                    return std::nullopt;
                }
                // A label that yields no shape leaves the bracket without text, whereas a label
                // that could not be prepared ends the drawing above.
                if (text->shape) {
                    shapes.push_back(*text->shape);
                    for (auto& [layer, colour, geometry] : annotations::prepared_text_paint(text->primitives)) {
                        paint.push_back({layer, std::move(geometry)});
                    }
                }
            }
            auto combined = shape::EngravingShape::combined(shapes);
            if (!combined) {
                return std::nullopt;
            }
            const auto id = builder.insert_object(synthetic_key(kind, measure, system, ending.part, ordinal),
                                                  collision::ObjectClass::Text,
                                                  synthetic_owner(measure, system, ending.part, ending.staff),
                                                  {*combined, *combined}, shape::share<scene::Attachment>({}), {});
            if (!id) {
                return std::nullopt;
            }
            builder.replace_owned_paint(*id, paint);
            double line_y = py;
            if (!has_position(ending.ending.position)) {
                // Checked piece by piece after the common height is set, because the notes under
                // the bracket differ from system to system. One piece may thus rise higher than
                // the others.
                if (const double rise = rise_over_ink(*combined, system, ending, offset); rise != 0.0) {
                    (void)builder.translate_object(*id, 0.0, rise);
                    line_y += rise;
                }
                // Only the piece with the start can meet the end of an earlier bracket, and it is
                // compared after its own rise so that the final heights are levelled.
                if (lines::carries_start(piece.kind)) {
                    line_y = level_with_ending_before(ending.part, system, piece.start.x, *id, line_y);
                }
                // Each piece overwrites the record, so the last one, with the ending's right end,
                // is what the next ending finds.
                last_endings_.insert_or_assign(ending.part, DrawnEnding{*id, system, piece.end.x, line_y});
            } else {
                // An ending placed by hand must not be moved to suit its neighbour, so the next
                // one finds nothing to level with.
                last_endings_.erase(ending.part);
            }
            // Links each piece to the one before it, forming a chain through the systems.
            if (!ids.empty()) {
                (void)builder.push_relationship(scene::RelationshipKind::EndingContinuation, ids.back(), *id);
            }
            ids.push_back(*id);
        }
        return ids;
    }

    /// Where the ending drawn before this one in the lane closed, when no position was given to it.
    struct DrawnEnding {
        ObjectId last_piece = 0;
        std::uint32_t system = 0;
        double end_x = 0.0;
        double line_y = 0.0;
    };

    /// An ending that begins at the barline where the one before it closes, in the same system, stands level with
    /// it, as a first and second ending do: the lower of the two rises to the other, and their hooks may meet on
    /// the barline. Returns the piece's line y.
    double level_with_ending_before(std::uint32_t part, std::uint32_t system, double start_x, ObjectId piece,
                                    double line_y) {
        const auto before = last_endings_.find(part);
        if (before == last_endings_.end() || before->second.system != system ||
            !(std::abs(before->second.end_x - start_x) <= kAdjacentEndingGap)) {
            return line_y;
        }
        // The closing hook of the one and the opening hook of the other stand on the same barline.
        if (const auto follows =
                builder_.push_relationship(scene::RelationshipKind::EndingFollows, before->second.last_piece, piece)) {
            builder_.push_contact_allowance(*follows, scene::ContactReason::EndingsMeet);
        }
        // The smaller y is the higher line. With the earlier bracket at -5 and this one at -3 the
        // level is -5, and only this piece moves, by -2. The earlier record is not updated here
        // because the caller replaces it with this piece at the returned height.
        const double level = std::min(line_y, before->second.line_y);
        if (before->second.line_y > level) {
            (void)builder_.translate_object(before->second.last_piece, 0.0, level - before->second.line_y);
        }
        if (line_y > level) {
            (void)builder_.translate_object(piece, 0.0, level - line_y);
        }
        return level;
    }

    // Gathers the dots of all visible staves, the wings and the play count into one object. A step
    // that returns early does so before anything is inserted, so no part of a sign is left in the
    // scene.
    void repeat_sign(const score::BarlineMark& mark, std::size_t mark_index, std::uint32_t lane,
                     const LayoutMeasure& measure, const std::vector<VisibleStaffSpan>& spans, double x, double offset,
                     std::optional<ObjectId> barline) {
        const score::RepeatMark& repeat = *mark.repeat;
        // Dots lie to the right of a forward repeat and to the left of a backward one; the sign
        // turns every horizontal distance accordingly.
        const double r = repeat.direction == score::RepeatDirection::Forward ? 1.0 : -1.0;
        const double t = defaults_.thin_barline_thickness;
        std::vector<shape::EngravingShape> shapes;
        std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
        const auto dot = cache_.glyph(in_.metrics, "repeatDot");
        const double centre_x = x + r * (spacing::repeat_dots_offset(mark, defaults_) + dot_width_ / 2);
        // A glyph is placed by its origin, which need not be the middle of its box, so the box's
        // centre is subtracted to bring the dot itself onto the wanted point.
        const double glyph_centre_x = (dot.metrics.south_west.x + dot.metrics.north_east.x) / 2;
        const double glyph_centre_y = (dot.metrics.south_west.y + dot.metrics.north_east.y) / 2;
        for (const SystemStaffPlacement* staff :
             visible_staff_placements(index_, measure.system, lane, measure.index)) {
            // The middles of the second and third spaces, counted down from the top line, which
            // lie on either side of the middle line of a five-line staff.
            for (const double line_space : {1.5, 2.5}) {
                const shape::Point origin{centre_x - glyph_centre_x,
                                          staff->staff_lane_y + offset + line_space - glyph_centre_y};
                if (auto placed = prepare::placed_glyph_shape(dot, 1.0, origin)) {
                    shapes.push_back(std::move(*placed));
                    paint.push_back({scene::PaintLayer::Attached, scene::Glyph{origin, 1.0, dot.name}});
                }
            }
        }
        if (repeat.winged && *repeat.winged != score::Winged::None) {
            const bool curved =
                *repeat.winged == score::Winged::Curved || *repeat.winged == score::Winged::DoubleCurved;
            const bool doubled =
                *repeat.winged == score::Winged::DoubleStraight || *repeat.winged == score::Winged::DoubleCurved;
            const double slope = curved ? kCurvedWingSlope : kStraightWingSlope;
            // A forward repeat has its wings at the top of the first span, a backward one at the
            // bottom of the last.
            const double y0 = (r > 0 ? spans.front().top : spans.back().bottom) + offset;
            // A double wing reaches to both sides of the barline, a single one only to the side of
            // the dots.
            const std::vector<double> signs = doubled ? std::vector<double>{-1.0, 1.0} : std::vector<double>{r};
            for (const double s : signs) {
                const shape::Point from{x, y0};
                const shape::Point to{x + kWingLength * s, y0 + slope * s};
                const double length = std::hypot(to.x - from.x, to.y - from.y);
                if (!(length > kDegenerateLength) || !std::isfinite(length)) {
                    return;
                }
                auto wing = prepare::stroke_shape(from, to, t);
                if (!wing) {
                    return;
                }
                shapes.push_back(std::move(*wing));
                paint.push_back({scene::PaintLayer::Attached, scene::LineSegment{from, to, t}});
            }
        }
        // The count stands 0.3 to the right of the barline's x and half a space above the first
        // span. Only the shape and paint of the prepared text are used; the object is inserted
        // below under the mark's own ordinal.
        if (repeat.times) {
            stavel_model::notation::StyledText times;
            times.text = repeat_times_text(in_.metrics, *repeat.times);
            const annotations::TextRunRequest run{times, kTimesTextSize};
            const auto set = annotations::prepare_text_object(
                in_.metrics, synthetic_key(SyntheticKind::RepeatSign, measure.index, measure.system, lane, 0),
                synthetic_owner(measure.index, measure.system, lane, 0), annotations::TextObjectKind::Words,
                std::span(&run, 1), x + 0.3, spans.front().top + offset - 0.5);
            if (!set || !set->shape) {
                return;
            }
            shapes.push_back(*set->shape);
            for (auto& [layer, colour, geometry] : annotations::prepared_text_paint(set->primitives)) {
                paint.push_back({layer, std::move(geometry)});
            }
        }
        if (shapes.empty()) {
            return;
        }
        auto combined = shape::EngravingShape::combined(shapes);
        if (!combined) {
            return;
        }
        // Classed as a barline for collisions, but its RepeatSign kind keeps it out of the list
        // staff_barlines builds, so group strokes are not linked to it.
        const auto id = builder_.insert_object(synthetic_key(SyntheticKind::RepeatSign, measure.index, measure.system,
                                                             lane, base::saturating_cast<std::uint32_t>(mark_index)),
                                               collision::ObjectClass::Barline,
                                               synthetic_owner(measure.index, measure.system, lane, 0),
                                               {*combined, *combined}, shape::share<scene::Attachment>({}), {});
        if (!id) {
            return;
        }
        builder_.replace_owned_paint(*id, paint);
        if (barline) {
            (void)builder_.push_relationship(scene::RelationshipKind::RepeatBarline, *id, *barline);
        }
    }

    // Joins each part of a group to the next: a group over parts 2 to 4 gets strokes from 2 to 3
    // and from 3 to 4. Only the setting No leaves the gaps open.
    void add_group_barline_scene() {
        for (const lanes::LayoutPartGroup& group : in_.part_groups) {
            if (!group.group || group.barline == score::GroupBarline::No) {
                continue;
            }
            for (std::size_t p = group.first_part; p < group.last_part; ++p) {
                if (p + 1 >= in_.lanes.size()) {
                    continue;
                }
                for (const LayoutMeasure& measure : in_.measures) {
                    group_barline(group, static_cast<std::uint32_t>(p), measure);
                }
            }
        }
    }

    // Draws the stroke from the bottom of the upper part's last visible staff to the top of the
    // lower part's first visible one. If either part is hidden in this measure there is no stroke.
    void group_barline(const lanes::LayoutPartGroup& group, std::uint32_t p, const LayoutMeasure& measure) {
        if (ends_inside_multirest(measure)) {
            return;
        }
        const auto upper = visible_staff_placements(index_, measure.system, p, measure.index);
        const auto lower = visible_staff_placements(index_, measure.system, p + 1, measure.index);
        if (upper.empty() || lower.empty()) {
            return;
        }
        // The stroke is owned by the upper lane, so the lower staff's y must be brought into that
        // lane's coordinates. The difference between the two y values of the lane's first staff is
        // its origin; the lane's top serves if the system has no such staff.
        double origin = in_.lanes[p].top;
        if (const auto* first = index_.first_of_lane(measure.system, p)) {
            origin = first->staff_y - first->staff_lane_y;
        }
        const double y0 = upper.back()->staff_lane_y + upper.back()->staff_height;
        // Say the upper lane's first staff has staff_y 20 and staff_lane_y 2, so the origin is 18.
        // A four-space staff there ends at 6, a lower staff at 32 begins at 14, and the stroke
        // runs from 6 to 14.
        const double y1 = lower.front()->staff_y - origin;
        const double x = measure.x + measure.width;
        if (!(std::abs(y1 - y0) > kDegenerateLength) || !std::isfinite(y1 - y0)) {
            return;
        }
        const double t = defaults_.thin_barline_thickness;
        auto stroke = prepare::stroke_shape({x, y0}, {x, y1}, t);
        if (!stroke) {
            return;
        }
        // The group's number is the ordinal, which keeps the keys apart when nested groups both
        // cross the same gap.
        const auto ordinal = base::saturating_cast<std::uint32_t>(*group.group);
        const auto id = builder_.insert_object(
            synthetic_key(SyntheticKind::GroupBarline, measure.index, measure.system, p, ordinal),
            collision::ObjectClass::Barline, synthetic_owner(measure.index, measure.system, p, upper.back()->staff),
            {*stroke, *stroke}, shape::share<scene::Attachment>({}), {});
        if (!id) {
            return;
        }
        builder_.replace_owned_paint(*id, std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>>{
                                              {scene::PaintLayer::Rule, scene::LineSegment{{x, y0}, {x, y1}, t}}});
        for (const ObjectId barline : staff_barlines(measure.index, measure.system)) {
            const scene::PlacedObject& object = builder_.objects()[barline];
            // The list covers all parts of the system, but the stroke touches only the two it
            // joins.
            if (object.owner.lane != p && object.owner.lane != p + 1) {
                continue;
            }
            // The stroke continues the staff's barline across the gap; the two meet end to end by design.
            if (const auto joined = builder_.push_relationship(scene::RelationshipKind::GroupBarline, *id, object.id)) {
                builder_.push_contact_allowance(*joined, scene::ContactReason::BarlineJoin);
            }
        }
    }

    /// The staff barlines of a measure in a system, in id order; objects added since the last call are indexed
    /// first, so that a group barline never scans the whole scene.
    const std::vector<ObjectId>& staff_barlines(std::uint32_t measure, std::uint32_t system) {
        const auto& objects = builder_.objects();
        // The position is kept between calls, so each object is looked at once. This relies on the
        // builder only adding objects at the end while the writer runs.
        for (; indexed_objects_ < objects.size(); ++indexed_objects_) {
            const scene::PlacedObject& object = objects[indexed_objects_];
            const auto* ref = object.key.synthetic_ref();
            if (object.object_class == collision::ObjectClass::Barline && ref != nullptr &&
                ref->kind == SyntheticKind::Barline && object.owner.measure) {
                staff_barlines_[{*object.owner.measure, object.owner.system}].push_back(object.id);
            }
        }
        // The function returns a reference, so a measure without staff barlines needs an empty
        // list that lives on after the call.
        static const std::vector<ObjectId> none;
        const auto found = staff_barlines_.find({measure, system});
        return found == staff_barlines_.end() ? none : found->second;
    }

    scene::EngravingSceneBuilder& builder_;
    const SystemMarksInput& in_;
    // Keyed by lane and ending number.
    std::map<std::pair<std::uint32_t, std::string>, OpenEndingScene> open_endings_;
    std::map<std::uint32_t, DrawnEnding> last_endings_;  ///< by lane
    // Shared by the endings of all parts, so that two continuations don't get the same ordinal.
    std::uint32_t continuation_counter_ = 0;
    PlacementIndex index_;
    prepare::StaffProfiles profiles_;
    EndingInk ink_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<ObjectId>> staff_barlines_;
    // How many of the builder's objects staff_barlines has already sorted into its map.
    std::size_t indexed_objects_ = 0;
    const metrics::EngravingDefaults& defaults_;
    prepare::ShapeCache cache_;
    double dot_width_ = 0.0;
};

}  // namespace

// Turns the pieces of one barline into a single object and returns its id. It returns nothing if
// the style draws nothing or if any piece can't be shaped, so a double barline is never inserted
// with one of its lines missing.
std::optional<ObjectId> insert_barline_scene(scene::EngravingSceneBuilder& builder, std::uint32_t system,
                                             std::uint32_t part, std::uint8_t staff, std::uint32_t measure,
                                             std::uint64_t ordinal, BarStyle style, bool fixed, double x, double top,
                                             double bottom, const metrics::EngravingMetrics& metrics,
                                             SyntheticKind kind) {
    const auto pieces = system_marks::barline_geometry(style, metrics.engraving_defaults(), x, top, bottom);
    if (pieces.empty()) {
        return std::nullopt;
    }
    std::vector<shape::EngravingShape> shapes;
    std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>> paint;
    for (const auto& piece : pieces) {
        // Shape and paint are made from the same numbers in the same step, so what collisions see
        // and what is drawn agree.
        std::optional<shape::EngravingShape> made =
            std::visit(base::overloaded{
                           [&](const system_marks::BarlineStroke& s) {
                               paint.push_back({scene::PaintLayer::Rule,
                                                scene::LineSegment{{s.x0, s.y0}, {s.x1, s.y1}, s.thickness}});
                               return prepare::stroke_shape({s.x0, s.y0}, {s.x1, s.y1}, s.thickness);
                           },
                           [&](const shape::Bounds& box) {
                               paint.push_back({scene::PaintLayer::Rule, box});
                               return box_shape(box);
                           },
                       },
                       piece);
        if (!made) {
            return std::nullopt;
        }
        shapes.push_back(std::move(*made));
    }
    auto combined = shape::EngravingShape::combined(shapes);
    if (!combined) {
        return std::nullopt;
    }
    // The anchor records the requested x and the top of the barline, and whether that place was
    // given in the score or found by the layout.
    const scene::Attachment anchor{
        {x, top}, scene::AnchorRole::Reference, fixed ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic};
    // The ordinal arrives in 64 bits and is limited to 32; values beyond that all become the
    // maximum.
    const auto id =
        builder.insert_object(synthetic_key(kind, measure, system, part, base::saturating_cast<std::uint32_t>(ordinal)),
                              collision::ObjectClass::Barline, synthetic_owner(measure, system, part, staff),
                              {*combined, *combined}, shape::share<scene::Attachment>({anchor}), {});
    if (id) {
        builder.replace_owned_paint(*id, paint);
    }
    return id;
}

// The writer lives only for this call, so its references to the builder and the input can't
// outlast them.
void add_system_marks_scene(scene::EngravingSceneBuilder& builder, const SystemMarksInput& input) {
    MarksWriter(builder, input).run();
}

}  // namespace stavel_layout::pages
