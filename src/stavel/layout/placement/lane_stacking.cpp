/*
 * Turns a score's parts into lanes stacked down a system and works out where the symbols to their
 * left stand. Line counts read from staff details become staff heights, these and the flags from
 * placement become each lane's extents, and `stack_lanes` adds the extents up from y = 0. Group
 * symbols take a second path: `group_columns` gives each drawn group a column, and
 * `part_group_reserve` and `layout_part_groups` both work from that assignment, so the reserved
 * widths and the symbol positions agree. `layout_part_groups` needs the lanes already stacked and
 * in part order; the reserves need only the score, the style and the glyph metrics. Nothing is
 * kept between calls.
 */
#include "stavel/layout/placement/lane_stacking.h"

#include <algorithm>
#include <iterator>

#include "stavel/layout/placement/brace_glyph.h"
#include "stavel/layout/placement/part_symbol.h"

namespace stavel_layout::lanes {

namespace {

namespace score_model = stavel_model::score;

// Serves both as the count of a staff that is given none and as the count whose height comes from
// the style instead of from its gaps.
constexpr std::uint8_t kDefaultLines = 5;

// Part indices of a group come straight from the score, so callers test them here before using
// them as indices. A reversed range or one reaching past the last part makes the whole group be
// passed over; it is not cut down to fit.
bool valid_range(const score_model::PartGroup& group, std::size_t part_count) {
    return group.first_part <= group.last_part && group.last_part < part_count;
}

/// Whether a valid group covers part `k` and goes on past it, so that the lanes of k and k + 1 are grouped.
std::vector<bool> grouped_with_next(const score_model::Score& score) {
    const std::size_t count = score.parts.size();
    std::vector<bool> grouped(count, false);
    for (const auto& group : score.part_groups) {
        if (!valid_range(group, count)) {
            continue;
        }
        // Stops one short of the last part, since that part is not joined to what follows: a group
        // over parts 1 to 3 marks 1 and 2. Groups without a symbol count too, and overlapping
        // groups just set the same flag again.
        for (std::size_t k = group.first_part; k < group.last_part; ++k) {
            grouped[k] = true;
        }
    }
    return grouped;
}

// A single-staff part never draws one, whatever symbol it names.
bool draws_own_symbol(const score_model::Part& part) {
    return part.staves >= 2 && placed::own_staff_symbol(part) != stavel_model::music::PartSymbol::None;
}

/// Whether the group only repeats the symbol its one multi-staff part draws of its own: a keyboard part that a part
/// list also wraps in a braced group of its own, as some programs write it. One brace is drawn, the part's.
bool repeats_own_symbol(const score_model::Score& score, const score_model::PartGroup& group) {
    // The bounds test guards the indexing below, as this function does not rely on the caller
    // having checked the range.
    if (group.first_part != group.last_part || group.first_part >= score.parts.size()) {
        return false;
    }
    const score_model::Part& part = score.parts[group.first_part];
    return draws_own_symbol(part) && placed::own_group_symbol(part) == group.symbol;
}

}  // namespace

namespace {

/// The line counts of staves 1 to `staves` from one walk over the part: each staff takes the first staff details
/// that give it a count. The walk ends once every staff has one.
std::vector<std::uint8_t> first_line_counts(std::span<const score_model::Measure> measures, std::size_t staves) {
    // Zero means that no count has been found yet. Stored counts are raised to at least 1, so a
    // given count can't be mistaken for a missing one, and `open` falls exactly once per staff.
    std::vector<std::uint8_t> lines(staves, 0);
    std::size_t open = staves;
    for (const score_model::Measure& measure : measures) {
        for (const score_model::Event* event : measure.sorted_events()) {
            const auto* details = std::get_if<stavel_model::music::StaffDetails>(&event->kind);
            // Staves are numbered from 1 in events and from 0 in `lines`, so 0 must be refused
            // before the subtraction. The last test keeps the first count: a later change of lines
            // doesn't alter the result.
            if (details == nullptr || !details->staff_lines || event->staff == 0 || event->staff > staves ||
                lines[event->staff - 1] != 0) {
                continue;
            }
            lines[event->staff - 1] = std::max<std::uint8_t>(*details->staff_lines, 1);
            if (--open == 0) {
                return lines;
            }
        }
    }
    for (std::uint8_t& count : lines) {
        if (count == 0) {
            count = kDefaultLines;
        }
    }
    return lines;
}

}  // namespace

// Asks for staves 1 to `staff` and takes the last. Staff 0 has to return early, because the list
// would then be empty and `back()` undefined.
std::uint8_t staff_line_count(std::span<const score_model::Measure> measures, std::uint8_t staff) {
    if (staff == 0) {
        return kDefaultLines;
    }
    return first_line_counts(measures, staff).back();
}

// A staff of n lines has n - 1 gaps of one space: 3 lines give 2.0 and 6 give 5.0. Counts of 0 and
// 1 both fall to the style's height.
double staff_height(std::uint8_t lines, const style::LayoutStyle& style) {
    // A one-line staff keeps the room of the five-line staff whose middle line it draws.
    return lines < 2 || lines == kDefaultLines ? style.staff_height : static_cast<double>(lines - 1);
}

// Each inner list ascends by measure with at most one entry per measure, which the binary search
// in `staff_height_at` depends on. A staff that is never given a count keeps an empty list.
std::vector<std::vector<StaffHeightChange>> part_staff_height_changes(const score_model::Part& part,
                                                                      const style::LayoutStyle& style) {
    std::vector<std::vector<StaffHeightChange>> changes(std::max<std::uint8_t>(part.staves, 1));
    for (std::size_t m = 0; m < part.measures.size(); ++m) {
        for (const score_model::Event* event : part.measures[m].sorted_events()) {
            const auto* details = std::get_if<stavel_model::music::StaffDetails>(&event->kind);
            if (details == nullptr || !details->staff_lines || event->staff == 0 || event->staff > changes.size()) {
                continue;
            }
            auto& staff = changes[event->staff - 1];
            // A first count that comes after the opening measure needs an entry for the bars
            // before it. With 3 lines first given in measure 4, the list becomes measure 0 at the
            // five-line height, then measure 4 at 2.0.
            if (staff.empty() && m > 0) {
                staff.push_back({0, staff_height(kDefaultLines, style)});
            }
            const double height = staff_height(std::max<std::uint8_t>(*details->staff_lines, 1), style);
            if (!staff.empty() && staff.back().measure == m) {
                staff.back().height = height;  // the latest in the bar holds
            } else {
                staff.push_back({m, height});
            }
        }
    }
    return changes;
}

// `staff` counts from 0 here, unlike the staff numbers of events.
double staff_height_at(const LayoutLane& lane, std::uint8_t staff, std::size_t measure, double fallback) {
    if (staff < lane.staff_height_changes.size()) {
        const auto& changes = lane.staff_height_changes[staff];
        // Finds the first change beyond the measure, so the entry before it is the one in force.
        // With changes at measures 0 and 4, measure 3 takes the first and measure 4 the second. An
        // empty list leads on to `staff_heights`.
        const auto after = std::ranges::upper_bound(changes, measure, {}, &StaffHeightChange::measure);
        if (after != changes.begin()) {
            return std::prev(after)->height;
        }
    }
    return staff < lane.staff_heights.size() ? lane.staff_heights[staff] : fallback;
}

// One height stands for a staff throughout the part: that of the first count found, even if a
// later measure gives it. The lane's room is built on these, while changes from bar to bar are
// recorded by `part_staff_height_changes`.
std::vector<double> part_staff_heights(const score_model::Part& part, const style::LayoutStyle& style) {
    std::vector<double> heights;
    for (const std::uint8_t lines : first_line_counts(part.measures, std::max<std::uint8_t>(part.staves, 1))) {
        heights.push_back(staff_height(lines, style));
    }
    return heights;
}

LaneExtents lane_extents(const score_model::Part& part, const placed::LaneFlags& flags,
                         const style::LayoutStyle& style) {
    const auto heights = part_staff_heights(part, style);
    // Minus zero is the exact identity of floating-point addition, so the sum starts without
    // altering the first height.
    double staves = -0.0;
    for (const double height : heights) {
        staves += height;
    }
    // The list holds at least one height, so the unsigned subtraction can't wrap round.
    staves += style.inter_staff_gap * static_cast<double>(heights.size() - 1);
    // Dynamics and lyrics stand one below the other, so their extras add up. The sum is a minimum:
    // the measured `flags.below` replaces it when larger, as `flags.above` does the tempo extra.
    const double below_marks =
        (flags.dynamics ? style.dynamics_extra : 0.0) + (flags.lyrics ? style.lyrics_extra : 0.0);
    return LaneExtents{std::max(flags.above, flags.tempo ? style.tempo_extra : 0.0), staves,
                       std::max(flags.below, below_marks)};
}

StackedLanes stack_lanes(const score_model::Score& score, std::span<const placed::LaneFlags> flags,
                         const style::LayoutStyle& style) {
    const std::size_t count = score.parts.size();
    // All extents are worked out first, because the gap below a grouped lane depends on the room
    // above the next one.
    std::vector<LaneExtents> extents;
    extents.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        extents.push_back(lane_extents(score.parts[k], k < flags.size() ? flags[k] : placed::LaneFlags{}, style));
    }
    const std::vector<bool> grouped = grouped_with_next(score);
    StackedLanes stacked;
    double y = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& part = score.parts[k];
        const LaneExtents& lane = extents[k];
        std::vector<double> offsets;
        std::vector<double> heights = part_staff_heights(part, style);
        double staff_y = y + lane.above;
        for (const double height : heights) {
            offsets.push_back(staff_y);
            staff_y += height + style.inter_staff_gap;
        }
        double gap = 0.0;
        const bool is_grouped = k + 1 < count && grouped[k];
        // In a group, the style's gap is measured from staff to staff, so the room for marks is
        // taken out of it: a gap of 8 with 2 below and 1 above leaves 5. If the marks need more
        // than the gap, nothing is added and the lanes touch. Ungrouped lanes get their gap on top
        // of that room. The last lane has none, so the system's height ends at its bottom.
        if (k + 1 < count) {
            gap = is_grouped ? std::max(style.grouped_staff_gap - lane.below - extents[k + 1].above, 0.0)
                             : style.inter_lane_gap;
        }
        const double extent = lane.above + lane.staves + lane.below;
        // Only a grouped lane's bottom takes in the gap, which makes it meet the next lane's top.
        // The offsets and heights are moved out here, so they can't be read again afterwards.
        stacked.lanes.push_back(
            LayoutLane{part.id, std::move(offsets), part.abbreviation, k, y, y + extent + (is_grouped ? gap : 0.0)});
        stacked.lanes.back().staff_heights = std::move(heights);
        stacked.lanes.back().staff_height_changes = part_staff_height_changes(part, style);
        y += extent + gap;
    }
    stacked.height = y;
    return stacked;
}

// `columns` has an entry for every part group, in score order, so it can be indexed like
// `score.part_groups`. Groups with a bad range, without a symbol, or repeating their part's own
// brace stay empty and take no room.
GroupColumns group_columns(const score_model::Score& score) {
    const std::size_t count = score.parts.size();
    std::vector<std::size_t> order;
    for (std::size_t g = 0; g < score.part_groups.size(); ++g) {
        const auto& group = score.part_groups[g];
        if (valid_range(group, count) && group.symbol != score_model::GroupSymbol::None &&
            !repeats_own_symbol(score, group)) {
            order.push_back(g);
        }
    }
    // Outer groups before the groups they contain.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        const auto& ga = score.part_groups[a];
        const auto& gb = score.part_groups[b];
        if (ga.first_part != gb.first_part) {
            return ga.first_part < gb.first_part;
        }
        return ga.last_part > gb.last_part;
    });
    // Holds, for each column, the last part covered by the group placed there latest. A column is
    // free once that part lies before the new group's first.
    std::vector<std::size_t> column_last_part;
    std::vector<std::optional<std::size_t>> opened(score.part_groups.size());
    for (const std::size_t g : order) {
        const auto& group = score.part_groups[g];
        const auto free =
            std::ranges::find_if(column_last_part, [&](std::size_t last) { return last < group.first_part; });
        std::size_t column = 0;
        if (free == column_last_part.end()) {
            column = column_last_part.size();
            column_last_part.push_back(group.last_part);
        } else {
            column = static_cast<std::size_t>(free - column_last_part.begin());
            *free = group.last_part;
        }
        opened[g] = column;
    }
    // Columns were opened from the outside in, so the numbers are turned round to put 0 beside the
    // staves. Groups over parts 0 to 3, 0 to 1 and 2 to 3 open columns 0, 1 and 1, which become 1,
    // 0 and 0.
    GroupColumns result{{}, column_last_part.size()};
    result.columns.reserve(opened.size());
    for (const auto& column : opened) {
        result.columns.push_back(column ? std::optional(result.count - 1 - *column) : std::nullopt);
    }
    return result;
}

namespace {

using score_model::GroupSymbol;

// Widths of the drawn symbols where no glyph gives one.
constexpr double kLineSymbolWidth = 0.18;
constexpr double kSquareSymbolWidth = 0.85;
constexpr double kBracketFallbackWidth = 1.9;
// A brace without a box is this fraction of its height wide, at a quarter of its size.
constexpr double kBraceFallbackRatio = 0.38 * 0.25;
// Room between neighbouring symbol columns, and between the innermost and the system.
constexpr double kSymbolGap = 0.35;
constexpr double kSystemGap = 0.2;

// A glyph without a box in the metrics gives the fallback, so a font lacking it still yields a
// usable width.
double box_width(const metrics::EngravingMetrics& metrics, std::string_view glyph, double fallback) {
    const auto found = metrics.glyph(glyph);
    return found ? found->north_east.x - found->south_west.x : fallback;
}

// The two ends may differ in width, so the wider counts; the fallback applies to each end by
// itself.
double bracket_width(const metrics::EngravingMetrics& metrics) {
    return std::max(box_width(metrics, "bracketTop", kBracketFallbackWidth),
                    box_width(metrics, "bracketBottom", kBracketFallbackWidth));
}

// The glyph depends on the height to be spanned, and its box is scaled sideways to match. Without
// a box, a brace 10 high is taken as 0.95 wide.
double brace_width(double height, const metrics::EngravingMetrics& metrics) {
    const placed::BraceGlyph brace = placed::brace_glyph_strategy(metrics, height);
    const auto found = metrics.glyph(brace.glyph);
    return found ? brace.horizontal_scale * (found->north_east.x - found->south_west.x) : height * kBraceFallbackRatio;
}

double staff_block(const score_model::Part& part, const style::LayoutStyle& style) {
    const auto heights = part_staff_heights(part, style);
    double block = -0.0;
    for (const double height : heights) {
        block += height;
    }
    return block + style.inter_staff_gap * static_cast<double>(heights.size() - 1);
}

// `columns` must come from the same score, as its entries are read by group index. Groups sharing
// a column give it the width of the widest.
std::vector<double> column_widths(const score_model::Score& score, const GroupColumns& columns,
                                  const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    std::vector<double> widths(columns.count, 0.0);
    for (std::size_t g = 0; g < score.part_groups.size(); ++g) {
        if (const auto column = columns.columns[g]) {
            widths[*column] =
                std::max(widths[*column], group_symbol_width(score.parts, score.part_groups[g], style, metrics));
        }
    }
    return widths;
}

double part_symbol_width(const score_model::Part& part, const style::LayoutStyle& style,
                         const metrics::EngravingMetrics& metrics) {
    using stavel_model::music::PartSymbol;
    switch (placed::own_staff_symbol(part)) {
        case PartSymbol::Line:
            return kLineSymbolWidth;
        case PartSymbol::Square:
            return kSquareSymbolWidth;
        case PartSymbol::Bracket:
            return bracket_width(metrics);
        default: {
            // Takes each staff at the style's full height, whatever its line count: two staves
            // give two staff heights and one gap.
            const double staves = static_cast<double>(std::max<std::uint8_t>(part.staves, 1));
            return brace_width(style.staff_height * staves + style.inter_staff_gap * (staves - 1.0), metrics);
        }
    }
}

/// The top line of the first covered staff and the bottom line of the last; none without staves.
std::optional<std::pair<double, double>> covered_span(const score_model::Score& score,
                                                      std::span<const LayoutLane> lanes, std::size_t first,
                                                      std::size_t last, const style::LayoutStyle& style) {
    if (first >= lanes.size() || last >= lanes.size() || lanes[first].staff_offsets.empty() ||
        lanes[last].staff_offsets.empty()) {
        return std::nullopt;
    }
    // Lane and part indices are the same here. The smaller of the two sizes picks the staff, so
    // the height belongs to one that the part really has.
    const auto heights = part_staff_heights(score.parts[last], style);
    const double last_height = heights.at(std::min(heights.size(), lanes[last].staff_offsets.size()) - 1);
    return std::pair{lanes[first].staff_offsets.front(), lanes[last].staff_offsets.back() + last_height};
}

}  // namespace

double group_symbol_width(std::span<const score_model::Part> parts, const score_model::PartGroup& group,
                          const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics) {
    switch (group.symbol) {
        case GroupSymbol::None:
            return 0.0;
        case GroupSymbol::Line:
            return kLineSymbolWidth;
        case GroupSymbol::Bracket:
            return bracket_width(metrics);
        case GroupSymbol::Brace: {
            // Estimates the height from the parts alone, without stacked lanes: each covered part
            // adds its staff block and room for a tempo mark, whether or not it has one.
            double height = 0.0;
            std::size_t covered = 0;
            for (std::size_t k = group.first_part; k <= group.last_part && k < parts.size(); ++k) {
                height += staff_block(parts[k], style) + style.tempo_extra;
                ++covered;
            }
            // Three parts have two gaps between them. The test also keeps `covered - 1` from
            // wrapping when the range covers no part.
            if (covered > 1) {
                height += style.grouped_staff_gap * static_cast<double>(covered - 1);
            }
            return brace_width(height, metrics);
        }
        default:
            return kSquareSymbolWidth;
    }
}

double part_group_reserve(const score_model::Score& score, const style::LayoutStyle& style,
                          const metrics::EngravingMetrics& metrics) {
    const GroupColumns columns = group_columns(score);
    if (columns.count == 0) {
        return 0.0;
    }
    double reserve = 0.0;
    for (const double width : column_widths(score, columns, style, metrics)) {
        reserve += width;
    }
    // Each column brings one gap with it: columns 1.9 and 0.95 wide take 2.85 + 0.7 = 3.55.
    return reserve + kSymbolGap * static_cast<double>(columns.count);
}

double staff_symbol_reserve(const score_model::Score& score, const style::LayoutStyle& style,
                            const metrics::EngravingMetrics& metrics) {
    double reserve = 0.0;
    for (const auto& part : score.parts) {
        if (draws_own_symbol(part)) {
            // The widest counts, not the sum, because these symbols stand one under another in a
            // single column. With no such part the reserve stays 0.
            reserve = std::max(reserve, part_symbol_width(part, style, metrics) + kSymbolGap);
        }
    }
    return reserve;
}

std::vector<LayoutPartGroup> layout_part_groups(const score_model::Score& score, std::span<const LayoutLane> lanes,
                                                const style::LayoutStyle& style,
                                                const metrics::EngravingMetrics& metrics, double origin_x) {
    const GroupColumns columns = group_columns(score);
    const std::vector<double> widths = column_widths(score, columns, style, metrics);
    // Each column starts where the one nearer the staves ends, less a gap. With the origin at 10
    // and an inner column 1.9 wide, column 0 stands at 9.8 and column 1 at 7.55.
    std::vector<double> column_x(columns.count + 1, origin_x - kSystemGap);
    for (std::size_t i = 0; i < columns.count; ++i) {
        column_x[i + 1] = column_x[i] - (widths[i] + kSymbolGap);
    }
    std::vector<LayoutPartGroup> records;
    for (std::size_t g = 0; g < score.part_groups.size(); ++g) {
        const auto& group = score.part_groups[g];
        if (!valid_range(group, score.parts.size())) {
            continue;
        }
        const auto span = covered_span(score, lanes, group.first_part, group.last_part, style);
        if (!span) {
            continue;
        }
        // A group that draws nothing still gets a record, at `origin_x` and with symbol None, so
        // that its name and barline rule aren't lost. A group repeating its part's brace is
        // treated the same way, and the brace comes from the loop below.
        records.push_back(LayoutPartGroup{group.name, group.abbreviation, g, group.first_part, group.last_part,
                                          columns.columns[g] ? column_x[*columns.columns[g]] : origin_x, span->first,
                                          span->second, group.barline,
                                          repeats_own_symbol(score, group) ? GroupSymbol::None : group.symbol});
    }
    // Own symbols stand right of the origin, inside the room `staff_symbol_reserve` gives, and all
    // share this x. For a widest symbol of 1.9 and the origin at 10, it is 10 + 2.25 - 0.18 =
    // 12.07.
    const double own_x = origin_x + staff_symbol_reserve(score, style, metrics) - kLineSymbolWidth;
    for (std::size_t k = 0; k < score.parts.size(); ++k) {
        const auto& part = score.parts[k];
        if (!draws_own_symbol(part)) {
            continue;
        }
        const auto span = covered_span(score, lanes, k, k, style);
        if (!span) {
            continue;
        }
        records.push_back(LayoutPartGroup{std::nullopt, std::nullopt, std::nullopt, k, k, own_x, span->first,
                                          span->second, std::nullopt, placed::own_group_symbol(part)});
    }
    return records;
}

}  // namespace stavel_layout::lanes
