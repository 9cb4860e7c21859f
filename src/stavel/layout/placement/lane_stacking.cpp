#include "stavel/layout/placement/lane_stacking.h"

#include <algorithm>

namespace stavel_layout::lanes {

namespace {

namespace score_model = stavel_model::score;

constexpr std::uint8_t kDefaultLines = 5;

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
        for (std::size_t k = group.first_part; k < group.last_part; ++k) {
            grouped[k] = true;
        }
    }
    return grouped;
}

}  // namespace

std::uint8_t staff_line_count(std::span<const score_model::Measure> measures, std::uint8_t staff) {
    for (const score_model::Measure& measure : measures) {
        for (const score_model::Event* event : measure.sorted_events()) {
            const auto* details = std::get_if<stavel_model::music::StaffDetails>(&event->kind);
            if (details != nullptr && event->staff == staff && details->staff_lines) {
                return std::max<std::uint8_t>(*details->staff_lines, 1);
            }
        }
    }
    return kDefaultLines;
}

double staff_height(std::uint8_t lines, const style::LayoutStyle& style) {
    if (lines < 2) {
        return 1.0;
    }
    return lines == kDefaultLines ? style.staff_height : static_cast<double>(lines - 1);
}

std::vector<double> part_staff_heights(const score_model::Part& part, const style::LayoutStyle& style) {
    const std::uint8_t staves = std::max<std::uint8_t>(part.staves, 1);
    std::vector<double> heights;
    heights.reserve(staves);
    for (std::uint8_t staff = 1; staff <= staves; ++staff) {
        heights.push_back(staff_height(staff_line_count(part.measures, staff), style));
    }
    return heights;
}

LaneExtents lane_extents(const score_model::Part& part, const placed::LaneFlags& flags,
                         const style::LayoutStyle& style) {
    const auto heights = part_staff_heights(part, style);
    double staves = -0.0;
    for (const double height : heights) {
        staves += height;
    }
    staves += style.inter_staff_gap * static_cast<double>(heights.size() - 1);
    const double below_marks =
        (flags.dynamics ? style.dynamics_extra : 0.0) + (flags.lyrics ? style.lyrics_extra : 0.0);
    return LaneExtents{std::max(flags.above, flags.tempo ? style.tempo_extra : 0.0), staves,
                       std::max(flags.below, below_marks)};
}

StackedLanes stack_lanes(const score_model::Score& score, std::span<const placed::LaneFlags> flags,
                         const style::LayoutStyle& style) {
    const std::size_t count = score.parts.size();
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
        double staff_y = y + lane.above;
        for (const double height : part_staff_heights(part, style)) {
            offsets.push_back(staff_y);
            staff_y += height + style.inter_staff_gap;
        }
        double gap = 0.0;
        const bool is_grouped = k + 1 < count && grouped[k];
        if (k + 1 < count) {
            gap = is_grouped ? std::max(style.grouped_staff_gap - lane.below - extents[k + 1].above, 0.0)
                             : style.inter_lane_gap;
        }
        const double extent = lane.above + lane.staves + lane.below;
        stacked.lanes.push_back(
            LayoutLane{part.id, std::move(offsets), part.abbreviation, k, y, y + extent + (is_grouped ? gap : 0.0)});
        y += extent + gap;
    }
    stacked.height = y;
    return stacked;
}

GroupColumns group_columns(const score_model::Score& score) {
    const std::size_t count = score.parts.size();
    std::vector<std::size_t> order;
    for (std::size_t g = 0; g < score.part_groups.size(); ++g) {
        const auto& group = score.part_groups[g];
        if (valid_range(group, count) && group.symbol != score_model::GroupSymbol::None) {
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
    GroupColumns result{{}, column_last_part.size()};
    result.columns.reserve(opened.size());
    for (const auto& column : opened) {
        result.columns.push_back(column ? std::optional(result.count - 1 - *column) : std::nullopt);
    }
    return result;
}

}  // namespace stavel_layout::lanes
