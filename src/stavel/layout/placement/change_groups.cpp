/*
 * Builds the clef, key and time changes of one measure of a part in two steps, then draws the
 * lines that frame the part. collect_change_groups sorts events into groups by staff and onset,
 * and place_change_groups turns those groups into elements. Widths come first: widths_of measures
 * a group, place_group subtracts the total from the right edge to find the left one, then walks
 * rightwards through clef, key and time. Clefs that stand before a barline take a separate path,
 * through before_barline and place_clef_before_barline. place_part_frame shares only the element
 * list with the rest and does not need the groups.
 */
#include "stavel/layout/placement/change_groups.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/placement/brace_glyph.h"
#include "stavel/layout/placement/onset_x.h"
#include "stavel/layout/placement/part_symbol.h"
#include "stavel/layout/result/bar_ends.h"
#include "stavel/layout/spacing/attribute_widths.h"

namespace stavel_layout::placed {

namespace {

namespace score = stavel_model::score;
using stavel_model::ratio::Ratio;

// A clef changed inside a measure is drawn at this fraction of its size.
constexpr double kMidMeasureClefSize = 0.8;
// Both limits apply to the final staff scale, whether it was written in the profile or taken from
// the style.
constexpr double kLeastStaffScale = 0.25;
constexpr double kGreatestStaffScale = 2.0;
// Naturals of a key cancelled before the barline stand this far apart and end this far before it.
constexpr double kNaturalGap = 0.1;
constexpr double kNaturalsToBarline = 0.1;
// Caps the number of naturals used to reserve width; the fifths stored in the placed signature are
// not capped.
constexpr int kMostCancelledFifths = 7;
// A time signature's centre line, and the brace's distance before the system.
constexpr double kBraceBeforeSystem = 0.18;
// A brace's width per space of height when the font gives no box for its glyph.
constexpr double kBraceWidthPerHeight = 0.38 * 0.25;
// Room above a part that carries endings.
constexpr double kEndingRoom = 3.5;
// The repeat dot's width when the font gives none, and its least clearance from the thin line.
constexpr double kRepeatDotFallback = 0.4;
constexpr double kRepeatDotClearance = 0.25;

// Negative offsets count as the measure's start, so such events share the group at onset 0 instead
// of opening one before it.
Ratio clamped_onset(const Ratio& offset) {
    return offset > Ratio(0, 1) ? offset : Ratio(0, 1);
}

// Turns a stored staff number into an index from 0. Numbers 0 and 1 both give 0, and a number past
// the last staff gives the last: staff 3 of a part with 2 staves becomes min(2, 1) = 1. A part
// with 0 staves counts as having one, so count - 1 cannot wrap.
std::uint8_t staff_within(const score::Part& part, std::uint8_t staff_number) {
    const std::uint8_t count = std::max<std::uint8_t>(part.staves, 1);
    const std::uint8_t index = staff_number == 0 ? 0 : static_cast<std::uint8_t>(staff_number - 1);
    return std::min<std::uint8_t>(index, static_cast<std::uint8_t>(count - 1));
}

// Takes the larger of the advance and the ink box, so a glyph whose ink is wider than its advance
// still gets enough room.
double glyph_width_or(const metrics::EngravingMetrics& metrics, std::string_view name, double fallback) {
    const auto glyph = metrics.glyph(name);
    if (!glyph) {
        return fallback;
    }
    return std::max(glyph->advance_width, glyph->north_east.x - glyph->south_west.x);
}

// Walks back while the measure before has the same system: with systems 0, 0, 1, 1, 1, measure 4
// gives 2. An index outside the layout is returned unchanged.
std::size_t first_measure_of_system(std::span<const LayoutMeasure> measures, std::size_t measure) {
    if (measure >= measures.size()) {
        return measure;
    }
    std::size_t first = measure;
    while (first > 0 && measures[first - 1].system == measures[measure].system) {
        --first;
    }
    return first;
}

// The profile is read at the first measure of the system, not at the measure itself, so a staff
// keeps one scale along the whole line. A written scale wins, then the style's ossia scale for a
// reduced staff, then 1.0.
double staff_scale(const ChangeGroupContext& context, std::uint8_t staff_number) {
    const auto profile = context.profiles.staff_profile_at(context.part, staff_number,
                                                           first_measure_of_system(context.measures, context.measure));
    const double scale = profile.scale.value_or(profile.is_reduced() ? context.style.ossia_staff_scale : 1.0);
    return std::clamp(scale, kLeastStaffScale, kGreatestStaffScale);
}

bool has_authored_position(const stavel_model::notation::ManualPosition& position) {
    return position.default_x || position.default_y || position.relative_x || position.relative_y;
}

// Only a printed forward repeat on the left, without a manual position, claims room; one moved by
// hand does not push the changes aside.
bool is_start_repeat(const score::BarlineMark& barline) {
    return barline.print_object && barline.location == score::BarlineLocation::Left && barline.repeat &&
           barline.repeat->direction == score::RepeatDirection::Forward && !has_authored_position(barline.position);
}

// The thick and thin lines and dots of a start repeat.
double start_repeat_room(const metrics::EngravingMetrics& metrics) {
    const auto& defaults = metrics.engraving_defaults();
    const auto dot = metrics.glyph("repeatDot");
    // The dot is measured by its ink box alone, unlike glyph_width_or, which also considers the
    // advance.
    const double dot_width = dot ? dot->north_east.x - dot->south_west.x : kRepeatDotFallback;
    return defaults.thick_barline_thickness + defaults.thin_thick_barline_separation + defaults.thin_barline_thickness +
           defaults.thin_barline_thickness + defaults.repeat_barline_dot_separation + dot_width +
           std::max(defaults.thin_thick_barline_separation, kRepeatDotClearance);
}

// Only a group at the measure's start can meet a start repeat, so later onsets get 0. The bounds
// check covers a part with fewer measures than the layout.
double repeat_room(const ChangeGroupContext& context, const Ratio& onset) {
    if (onset != Ratio(0, 1) || context.measure >= context.score_part.measures.size()) {
        return 0.0;
    }
    const auto& barlines = context.score_part.measures[context.measure].barlines;
    return std::ranges::any_of(barlines, is_start_repeat) ? start_repeat_room(context.metrics) : 0.0;
}

// Looks for an exact match of the onset; a time without an entry adds nothing to the distance
// place_group subtracts.
double attribute_width_at(const LayoutMeasure& measure, const Ratio& onset) {
    for (const auto& [time, width] : measure.attribute_widths) {
        if (time == onset) {
            return width;
        }
    }
    return 0.0;
}

// All widths already include the staff's scale. A width of 0 means the item takes no part in
// spacing, and place_group tests for that when it asks for the gaps.
struct GroupWidths {
    double clef = 0.0;
    double key = 0.0;
    // Least distance from the clef's end, after its gap, to the time signature. It is set only
    // when the group has both, and matters when the key between them is absent or narrow.
    double clef_to_time = 0.0;
    double time = 0.0;
    double key_overhang = 0.0;  ///< of the time signature's digits over the key
};

GroupWidths widths_of(const ChangeGroup& group, double scale, double clef_size, const ChangeGroupContext& context) {
    GroupWidths widths;
    if (group.clef) {
        // A clef without a glyph name keeps width 0, so it also asks for no gap after it.
        if (const auto name = spacing::clef_glyph_name(*group.clef)) {
            widths.clef = scale * clef_size * glyph_width_or(context.metrics, *name, context.style.clef_width);
        }
    }
    if (group.key) {
        widths.key = scale * spacing::key_signature_width(*group.key, context.style, context.metrics);
    }
    if (group.time) {
        if (group.clef) {
            widths.clef_to_time =
                scale * spacing::clef_time_spacing(*group.clef, *group.time, context.style, context.metrics, clef_size);
        }
        widths.time = scale * spacing::time_width(*group.time, context.style, context.metrics);
        // Ink that reaches left of the time signature's origin is negative, so its sign is turned:
        // -0.3 at scale 1 gives an overhang of 0.3, while ink starting at or right of the origin
        // gives 0. Without a key there is nothing to overhang.
        if (widths.key > 0.0) {
            widths.key_overhang = scale * std::max(-spacing::time_signature_left_ink(*group.time, context.metrics,
                                                                                     context.style.time_sig_width),
                                                   0.0);
        }
    }
    // A clef standing alone has no key or time to separate it from the notes, so its clearance is
    // added to its own width. As the group is right-aligned, this moves the clef left.
    if (widths.clef > 0.0 && widths.key <= 0.0 && widths.time <= 0.0) {
        widths.clef += scale * spacing::clef_clearance(context.style);
    }
    return widths;
}

// Uses the compact two-number form only for one component with one beat count, such as 4/4. A sum
// like 3+2/8 has two beat counts and keeps the full signature, as do times with a symbol. Both
// numbers must be below 256 because they are stored in one byte each.
PlacedKind time_kind(const music::TimeSignature& time) {
    if (const auto* measured = std::get_if<music::MeasuredTime>(&time.form)) {
        if (measured->symbol == music::TimeSymbol::Normal && measured->components.size() == 1 &&
            measured->components[0].beats.size() == 1 && measured->components[0].beats[0] < 256 &&
            measured->components[0].beat_type < 256) {
            return kind::TwoNumberTime{static_cast<std::uint8_t>(measured->components[0].beats[0]),
                                       static_cast<std::uint8_t>(measured->components[0].beat_type)};
        }
        return kind::TimeSignature{time, measured->symbol};
    }
    return kind::TimeSignature{time, music::TimeSymbol::Normal};
}

// Naturals of a key cancelled before the barline, left of the measure; the key keeps its own fifths.
void place_barline_cancellation(std::vector<PlacedElement>& elements, music::KeySignature& key, const music::Clef& clef,
                                std::uint8_t staff, const ChangeGroupContext& context) {
    auto* traditional = std::get_if<music::TraditionalKey>(&key.kind);
    if (traditional == nullptr || !traditional->cancel ||
        traditional->cancel->location != music::CancelLocation::BeforeBarline) {
        return;
    }
    const std::int8_t cancelled = traditional->cancel->fifths;
    // The fifths are copied out before this reset. Removing the cancel here keeps the naturals
    // from appearing twice and lets place_group's later is_plain_run test accept the remaining
    // key.
    traditional->cancel.reset();
    const int count = std::min(std::abs(static_cast<int>(cancelled)), kMostCancelledFifths);
    const double natural = glyph_width_or(context.metrics, "accidentalNatural", context.style.key_accidental_width);
    // Gaps lie only between naturals: three of width 0.7 take 3 * 0.7 + 2 * 0.1 = 2.3. Zero is
    // handled apart, since the formula would give -0.1.
    const double width = count == 0 ? 0.0 : count * natural + (count - 1) * kNaturalGap;
    music::KeySignature naturals;
    // A key of 0 fifths has no accidentals of its own, so this signature carries just the
    // cancellation. Its location becomes Left because the element is already positioned before the
    // barline.
    naturals.kind = music::TraditionalKey{0, music::KeyCancel{cancelled, music::CancelLocation::Left}};
    const double measure_x = context.measure < context.measures.size() ? context.measures[context.measure].x : 0.0;
    // With the measure at 50 and a width of 2.3, the naturals start at 50 - 2.3 - 0.1 = 47.6.
    elements.push_back(PlacedElement{kind::KeySignature{std::move(naturals), clef}, context.part,
                                     measure_x - width - kNaturalsToBarline, 0.0, staff});
}

// A KeyRun holds only a clef and fifths, so a key with a cancel, with octaves of its own or of a
// non-traditional kind would lose information in that form.
bool is_plain_run(const music::KeySignature& key) {
    const auto* traditional = std::get_if<music::TraditionalKey>(&key.kind);
    return traditional != nullptr && !traditional->cancel && key.octaves.empty();
}

// Where a change group ends. The changes at a measure's start stand in the measure's leading, before its first
// column, even when nothing sounds at the start (a pickup that opens with a rest left out).
// The spacing keeps the group's room before the staff's ink at the column, so the group ends where that ink begins:
// before the accidentals, grace notes and heads set off to the left, not through them.
double group_end_x(const LayoutMeasure& measure, const Ratio& onset, std::size_t part, std::uint8_t staff,
                   std::span<const spacing::PreparedGridShape> grid_shapes) {
    if (onset == Ratio(0, 1) && measure.segment_at(onset) == nullptr) {
        return measure.content_x_start;
    }
    // Starting from 0 means ink can only move the end leftwards: a column at 30 with ink from -1.2
    // gives 28.8, while ink that starts right of the column leaves 30. Bounds that are not a
    // number are ignored.
    double left = 0.0;
    for (const spacing::PreparedGridShape& grid : grid_shapes) {
        if (grid.part == part && grid.staff == staff && grid.time == onset) {
            const double x = grid.shape.bounds().min_x;
            left = std::isnan(x) ? left : std::min(left, x);
        }
    }
    return onset_x(measure, onset) + left;
}

void place_group(std::vector<PlacedElement>& elements, std::uint8_t staff, const Ratio& onset, const ChangeGroup& group,
                 const ChangeGroupContext& context) {
    const LayoutMeasure& measure = context.measures[context.measure];
    const double scale = staff_scale(context, group.staff_number);
    const double clef_size = onset == Ratio(0, 1) ? 1.0 : kMidMeasureClefSize;
    const GroupWidths widths = widths_of(group, scale, clef_size, context);
    // Presence is judged by width, not by the optionals, so an item that takes no room brings no
    // gap either.
    const double clef_gap =
        spacing::attribute_value_gaps(widths.clef > 0.0, widths.key > 0.0 || widths.time > 0.0, false);
    const double key_gap = spacing::attribute_value_gaps(false, widths.key > 0.0, widths.time > 0.0);
    const double end_gap = onset == Ratio(0, 1)
                               ? spacing::opening_clearance(context.style)
                               : spacing::inner_change_clearance(widths.key > 0.0 || widths.time > 0.0, context.style);
    // The max must match the one used when the time signature is placed below; if the two differ,
    // the group no longer ends at its right edge.
    double x = group_end_x(measure, onset, context.part, staff, context.grid_shapes) - end_gap -
               repeat_room(context, onset) -
               (widths.time + widths.clef + std::max(widths.key_overhang + widths.key, widths.clef_to_time) + clef_gap +
                key_gap) -
               attribute_width_at(measure, onset);

    const std::uint8_t lines =
        context.attributes.line_count_at(context.part, group.staff_number, context.measure, onset);
    // A clef with the sign None yields no element, but x still moves past whatever width was
    // reserved for it.
    if (group.clef && group.clef->sign != music::ClefSign::None) {
        elements.push_back(PlacedElement{kind::Clef{clef_size, *group.clef}, context.part, x,
                                         attributes::clef_y(*group.clef, lines), staff});
    }
    x += widths.clef + clef_gap;

    if (group.key) {
        // Works on a copy, because the group is const and place_barline_cancellation strips the
        // cancel from the key it receives.
        music::KeySignature key = *group.key;
        // Taken from the attribute maps because group.clef is empty whenever the key changes
        // without a clef.
        const music::Clef in_force =
            context.attributes.clef_at(context.part, group.staff_number, context.measure, onset);
        place_barline_cancellation(elements, key, in_force, staff, context);
        if (is_plain_run(key)) {
            const auto fifths = std::get<music::TraditionalKey>(key.kind).fifths;
            elements.push_back(PlacedElement{kind::KeyRun{in_force, fifths}, context.part, x, 0.0, staff});
        } else {
            elements.push_back(
                PlacedElement{kind::KeySignature{std::move(key), in_force}, context.part, x, 0.0, staff});
        }
        x += widths.key + key_gap;
    }

    if (group.time) {
        // After the key, x already includes its width, so only the part of clef_to_time that the
        // key did not fill is added. Without a key the whole clef_to_time counts.
        elements.push_back(PlacedElement{time_kind(*group.time), context.part,
                                         x + std::max(widths.key_overhang, widths.clef_to_time - widths.key),
                                         attributes::middle_y(lines), staff});
    }
}

// The clef that the next measure opens with, as small as a change inside a measure, ending where this measure's
// content ends: the room spacing keeps for it lies after the last column, and the clef keeps its clearance from the
// notes before it.
void place_clef_before_barline(std::vector<PlacedElement>& elements, std::uint8_t staff, const ChangeGroup& group,
                               const ChangeGroupContext& context) {
    if (!group.clef || group.clef->sign == music::ClefSign::None) {
        return;
    }
    const auto name = spacing::clef_glyph_name(*group.clef);
    // At staff scale 1, a glyph 2.5 wide takes 0.8 * 2.5 = 2, so the clef starts 2 before the
    // content's end. Without a glyph name the width is 0 and it starts at the end itself.
    const double width = staff_scale(context, group.staff_number) * kMidMeasureClefSize *
                         (name ? glyph_width_or(context.metrics, *name, context.style.clef_width) : 0.0);
    // The line count is that of the measure the clef is drawn in, although the clef belongs to the
    // next one.
    const std::uint8_t lines = context.profiles.staff_line_count_at(context.part, group.staff_number, context.measure);
    elements.push_back(PlacedElement{kind::Clef{kMidMeasureClefSize, *group.clef}, context.part,
                                     context.measures[context.measure].content_x_end - width,
                                     attributes::clef_y(*group.clef, lines), staff});
}

// One printed ending anywhere in the part is enough, since the room is kept for the part's whole
// lane.
bool has_printed_ending(const score::Part& part) {
    for (const score::Measure& measure : part.measures) {
        for (const score::BarlineMark& barline : measure.barlines) {
            if (barline.ending && barline.ending->print_object) {
                return true;
            }
        }
    }
    return false;
}

void place_brace(std::vector<PlacedElement>& elements, std::size_t part, const score::Part& score_part, double x,
                 const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    const double staves = score_part.staves;
    // Two staves of height 4 with a gap of 6 give 2 * 4 + 1 * 6 = 14.
    const double height = staves * style.staff_height + (staves - 1.0) * style.inter_staff_gap;
    const BraceGlyph brace = brace_glyph_strategy(metrics, height);
    const auto glyph = metrics.glyph(brace.glyph);
    // The glyph's ink width follows the horizontal scale chosen for this height. Without a glyph
    // box, a height of 14 gives 14 * 0.095 = 1.33.
    const double width =
        glyph ? brace.horizontal_scale * (glyph->north_east.x - glyph->south_west.x) : height * kBraceWidthPerHeight;
    elements.push_back(PlacedElement{kind::Brace{height, width}, part, x - kBraceBeforeSystem, 0.0, 0});
}

}  // namespace

ChangeGroups collect_change_groups(const ChangeGroupContext& context) {
    ChangeGroups groups;
    if (context.measure >= context.score_part.measures.size()) {
        return groups;
    }
    // Events come in sorted order and each assignment overwrites the last, so the final change of
    // a kind at an onset wins.
    for (const score::Event* event : context.score_part.measures[context.measure].sorted_events()) {
        const Ratio onset = clamped_onset(event->offset);
        const auto key = std::pair{staff_within(context.score_part, event->staff), onset};
        if (const auto* clef = std::get_if<music::Clef>(&event->kind)) {
            // Skipped before groups.at is touched, so no empty group is left behind. The loop over
            // the next measure below applies the same test and collects such a clef when the
            // measure before it is handled.
            if (spacing::clef_stands_before_barline(context.measure, onset)) {
                continue;
            }
            auto& group = groups.at[key];
            group.clef = *clef;
            group.staff_number = event->staff;
        } else if (const auto* signature = std::get_if<music::KeySignature>(&event->kind)) {
            // Indexing the map creates the group on first use; a clef, key and time at the same
            // staff and onset therefore meet in one entry.
            auto& group = groups.at[key];
            group.key =
                context.attributes.key_for_display(context.part, event->staff, context.measure, onset, *signature);
            group.staff_number = event->staff;
        } else if (const auto* time = std::get_if<music::TimeSignature>(&event->kind)) {
            auto& group = groups.at[key];
            group.time = *time;
            group.staff_number = event->staff;
        }
    }
    if (context.measure == 0) {
        // A staff that writes no clef at the score's start opens with the treble clef in force.
        const std::uint8_t staves = std::max<std::uint8_t>(context.score_part.staves, 1);
        // The test against 0 ends the loop when a part has 255 staves: the one-byte number wraps
        // from 255 to 0 and would otherwise stay within the limit forever.
        for (std::uint8_t number = 1; number <= staves && number != 0; ++number) {
            if (const auto clef = context.attributes.unwritten_opening_clef(context.part, number)) {
                // May join a group that a key or time at the start already opened, so the implied
                // clef is spaced together with them.
                auto& group = groups.at[std::pair{staff_within(context.score_part, number), Ratio(0, 1)}];
                group.clef = *clef;
                group.staff_number = number;
            }
        }
    }
    const std::size_t next = context.measure + 1;
    // The last measure has no successor and so no clefs to draw before its barline.
    if (next < context.score_part.measures.size()) {
        for (const score::Event* event : context.score_part.measures[next].sorted_events()) {
            const auto* clef = std::get_if<music::Clef>(&event->kind);
            if (clef != nullptr && spacing::clef_stands_before_barline(next, event->offset)) {
                auto& group = groups.before_barline[staff_within(context.score_part, event->staff)];
                group.clef = *clef;
                group.staff_number = event->staff;
            }
        }
    }
    return groups;
}

void place_change_groups(std::vector<PlacedElement>& elements, const ChangeGroups& groups,
                         const ChangeGroupContext& context) {
    // The part may have more measures than the layout, and the functions below index the layout's
    // measures without checking.
    if (context.measure >= context.measures.size()) {
        return;
    }
    for (const auto& [key, group] : groups.at) {
        // Skipping the group also skips its naturals before the barline, since place_group draws
        // those. Later onsets and the clefs before the closing barline are still placed.
        if (context.start_drawn_by_opening && key.second == Ratio(0, 1)) {
            continue;
        }
        place_group(elements, key.first, key.second, group, context);
    }
    for (const auto& [staff, group] : groups.before_barline) {
        place_clef_before_barline(elements, staff, group, context);
    }
}

void place_part_frame(std::vector<PlacedElement>& elements, LaneFlags& lane, std::size_t part,
                      const score::Part& score_part, std::span<const LayoutMeasure> measures,
                      const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    // Applies only at the layout's first measure and only to parts of two or more staves. An empty
    // layout has no front measure to read.
    if (score_part.staves >= 2 && !measures.empty()) {
        const double first_x = measures.front().x;
        // A part whose symbol is None loses the brace but keeps the opening barline.
        if (own_staff_symbol(score_part) != music::PartSymbol::None) {
            place_brace(elements, part, score_part, first_x, style, metrics);
        }
        elements.push_back(PlacedElement{kind::Barline{std::nullopt}, part, first_x, 0.0, 0});
    }
    if (has_printed_ending(score_part)) {
        // Taking the maximum keeps any larger room the lane already asked for.
        lane.above = std::max(lane.above, kEndingRoom);
    }
    // Runs over the layout's measures, not the part's, so a shorter part still gets barlines to
    // the end.
    for (std::size_t i = 0; i < measures.size(); ++i) {
        // A multimeasure rest's bar ends after the last measure it counts.
        if (!bar_ends_after(measures, i)) {
            continue;
        }
        // A measure the part lacks, or one without a right barline of its own, draws the regular line.
        const std::optional<score::BarStyle> style_of_measure =
            i < score_part.measures.size() ? score_part.measures[i].right_bar_style : std::nullopt;
        elements.push_back(
            PlacedElement{kind::Barline{style_of_measure}, part, measures[i].x + measures[i].width, 0.0, 0});
    }
}

}  // namespace stavel_layout::placed
