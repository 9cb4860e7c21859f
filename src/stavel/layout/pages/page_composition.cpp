#include "stavel/layout/pages/page_composition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stavel_layout::pages {

namespace {

// The first staff line of a page with credits stands this far below the credit block.
constexpr double kCreditStaffGap = 7.0;
// The least room between the ink of two systems, measured between their bounding boxes where the ink of the one meets
// the ink of the other along the line and the ink beyond their staves takes up the whole of the gap between the staves.
// Each box reaches half a space past its ink, so the lyrics of one system and the chord symbols or high notes of the
// next keep two spaces of white between them, twice what the ink of two staves of one system keeps.
constexpr double kSystemInkClearance = 1.0;
// How far a system's box reaches past its ink.
constexpr double kInkBoxPadding = 0.5;
// The white kept across between the ink of two systems, as much as down: a low note of one system and a high note of
// the next that stand side by side keep two spaces apart, so that neither reads as part of the other's line.
constexpr double kSystemInkWhiteAcross = 2.0;
// The columns of an ink outline: a quarter of a space.
constexpr double kOutlineColumn = 0.25;
constexpr double kNoInk = -std::numeric_limits<double>::infinity();
constexpr double kMinimumAvailable = 1.0;
constexpr double kFitTolerance = 1e-9;

double non_negative(double value) {
    return std::max(value, 0.0);
}

double inset_top(std::span<const SystemStaffInsets> insets, std::size_t system) {
    return system < insets.size() ? insets[system].top_inset : 0.0;
}

double inset_bottom(std::span<const SystemStaffInsets> insets, std::size_t system) {
    return system < insets.size() ? insets[system].bottom_inset : 0.0;
}

double first_y(const PageFurnitureMetrics& furniture, std::size_t page, std::span<const SystemStaffInsets> insets,
               std::size_t system) {
    const PageFurnitureRow row = furniture.row(page);
    return std::max(row.staff_top - inset_top(insets, system), row.ink_top);
}

/// The room kept at the bottom of a page: the ink below the last staff may run into the lower border but never into
/// the margin.
double bottom_reserve(const PageFurnitureMetrics& furniture, std::span<const SystemStaffInsets> insets,
                      std::size_t system) {
    return furniture.margin + furniture.lower_border -
           std::min(std::max(inset_bottom(insets, system), 0.0), furniture.lower_border);
}

/// How far the borders may give way on a page that holds one system more when they do: the ink of its first system
/// may rise to the top margin, unless a credit block stands above it and keeps its gap, and the ink of its last may
/// fall to the bottom margin.
struct BorderGive {
    double up = 0.0;
    double down = 0.0;
};

BorderGive border_give(const PageFurnitureMetrics& furniture, std::size_t page,
                       std::span<const SystemStaffInsets> insets, std::size_t first, std::size_t last) {
    const PageFurnitureRow row = furniture.row(page);
    const bool under_credits = row.ink_top > furniture.margin;
    return {under_credits ? 0.0 : std::max(first_y(furniture, page, insets, first) - row.ink_top, 0.0),
            std::max(bottom_reserve(furniture, insets, last) - furniture.margin, 0.0)};
}

/// Where the systems of a page stand: the ink of the first from `top`, that of the last down to the page height
/// less `reserve`.
struct PageFrame {
    double top = 0.0;
    double reserve = 0.0;
};

/// The frame of a page whose systems, with their gaps, take `content`: the borders keep the first and the last staff
/// their room, and give way only as far as the content needs, the upper and the lower each in proportion to what it
/// can give, so that a page that holds one system more than the borders allow stands its staves a little further up
/// and down rather than leaving a third of the page empty.
PageFrame page_frame(const PageFurnitureMetrics& furniture, std::size_t page, std::span<const SystemStaffInsets> insets,
                     std::size_t first, std::size_t last, double content, double page_height) {
    PageFrame frame{first_y(furniture, page, insets, first), bottom_reserve(furniture, insets, last)};
    const double shortfall = content - (page_height - frame.top - frame.reserve);
    const BorderGive give = border_give(furniture, page, insets, first, last);
    const double room = give.up + give.down;
    if (shortfall <= 0.0 || room <= 0.0) {
        return frame;
    }
    const double used = std::min(shortfall, room);
    frame.top -= used * give.up / room;
    frame.reserve -= used * give.down / room;
    return frame;
}

/// The most that the ink of `upper` below its staves and the ink of `lower` above theirs add up to where they meet
/// along the line; minus infinity where they meet nowhere or an outline is missing.
double facing_reach(std::span<const SystemInkOutline> outlines, std::size_t upper, std::size_t lower) {
    if (upper >= outlines.size() || lower >= outlines.size()) {
        return kNoInk;
    }
    const auto& below = outlines[upper].below;
    const auto& above = outlines[lower].above;
    if (below.empty() || above.empty() || outlines[upper].column_width != outlines[lower].column_width) {
        return kNoInk;
    }
    double reach = kNoInk;
    for (std::size_t c = 0; c < std::min(below.size(), above.size()); ++c) {
        if (below[c] != kNoInk && above[c] != kNoInk) {
            reach = std::max(reach, below[c] + above[c]);
        }
    }
    return reach;
}

bool has_outline(std::span<const SystemInkOutline> outlines, std::size_t system) {
    return system < outlines.size() && !outlines[system].below.empty() && !outlines[system].above.empty();
}

/// The room between the boxes of system `next - 1` and of `next`: the nominal gap is kept between their staves,
/// from the last staff of the one to the first staff of the other, so that a system whose lyrics, chord symbols or
/// ledger-line notes reach far beyond its staves does not push the next one further away than a system without
/// them; their ink stays at least the ink clearance apart (with the padding of both boxes) where it meets along the
/// line, so that a slur under one bar of the one and a high note over another bar of the next may share the height
/// between them. Without outlines the boxes are compared whole; without insets the whole gap lies between the boxes.
double gap_before(std::span<const SystemStaffInsets> insets, std::span<const SystemInkOutline> outlines,
                  std::size_t next, double nominal) {
    const double beyond_staves = std::max(inset_bottom(insets, next - 1), 0.0) + std::max(inset_top(insets, next), 0.0);
    const double clearance = std::min(kSystemInkClearance, nominal);
    if (!has_outline(outlines, next - 1) || !has_outline(outlines, next)) {
        return std::max(nominal - beyond_staves, clearance);
    }
    const double reach = facing_reach(outlines, next - 1, next);
    const double staff_distance = std::max(nominal, reach + 2.0 * kInkBoxPadding + clearance);
    return staff_distance - beyond_staves;
}

}  // namespace

PageFurnitureMetrics page_furniture_metrics(const std::map<std::size_t, double>& credit_block_heights,
                                            const style::LayoutStyle& style, bool paginated) {
    PageFurnitureMetrics metrics;
    if (!paginated) {
        return metrics;
    }
    metrics.margin = non_negative(style.page_margin);
    metrics.default_staff_top = metrics.margin + non_negative(style.staff_upper_border);
    metrics.lower_border = non_negative(style.staff_lower_border);
    for (const auto& [page, h] : credit_block_heights) {
        metrics.rows[page] = h > 0.0 ? PageFurnitureRow{metrics.margin + h + kCreditStaffGap, metrics.margin + h}
                                     : PageFurnitureRow{metrics.default_staff_top, metrics.margin};
    }
    return metrics;
}

std::vector<SystemInkOutline> system_ink_outlines(std::span<const LayoutSystem> systems,
                                                  std::span<const scene::PlacedObject> objects,
                                                  std::span<const lanes::LayoutLane> lanes,
                                                  std::span<const SystemStaffPlacement> placements,
                                                  std::span<const SystemOpeningLayout> openings, double page_width) {
    std::vector<SystemInkOutline> out(systems.size());
    // The outer staff lines of each system, as its insets measure them.
    std::vector<double> top_line(systems.size(), std::numeric_limits<double>::infinity());
    std::vector<double> bottom_line(systems.size(), -std::numeric_limits<double>::infinity());
    for (const SystemStaffPlacement& p : placements) {
        if (p.spaced && p.system < systems.size()) {
            top_line[p.system] = std::min(top_line[p.system], p.staff_y);
            bottom_line[p.system] = std::max(bottom_line[p.system], p.staff_y + p.staff_height);
        }
    }
    const PlacementIndex index(placements, {});
    for (const scene::PlacedObject& object : objects) {
        const auto& owner = object.owner;
        if (owner.system >= systems.size() || !std::isfinite(top_line[owner.system]) ||
            !std::isfinite(bottom_line[owner.system])) {
            continue;
        }
        // The ink the system's extent counts, in the same coordinates.
        if (const auto* p = index.find(owner.system, owner.lane, owner.staff); p != nullptr && !p->visible) {
            continue;
        }
        double origin = 0.0;
        if (const auto* first = index.first_of_lane(owner.system, owner.lane)) {
            origin = first->staff_y - first->staff_lane_y;
        } else if (owner.lane < lanes.size()) {
            origin = lanes[owner.lane].top;
        }
        const shape::Bounds& b = object.shapes.shape.bounds();
        if (!std::isfinite(b.min_x) || !std::isfinite(b.max_x) || !std::isfinite(b.min_y) || !std::isfinite(b.max_y) ||
            b.max_x < b.min_x) {
            continue;
        }
        const LayoutSystem& system = systems[owner.system];
        const double page_x = system.index < openings.size() ? openings[system.index].opening_x : 0.0;
        const double half_white = kSystemInkWhiteAcross / 2.0;
        // Ink past either edge of the page counts at that edge, so that no mark, however wide, sizes the outline.
        const double edge = std::max(page_width, 0.0);
        const double left = std::clamp(page_x + b.min_x - system.x_origin - half_white, 0.0, edge);
        const double right = std::clamp(page_x + b.max_x - system.x_origin + half_white, left, edge);
        const auto first_column = static_cast<std::size_t>(left / kOutlineColumn);
        const auto last_column = static_cast<std::size_t>(right / kOutlineColumn);
        SystemInkOutline& outline = out[owner.system];
        if (outline.above.size() <= last_column) {
            outline.above.resize(last_column + 1, kNoInk);
            outline.below.resize(last_column + 1, kNoInk);
        }
        const double above = std::max(top_line[owner.system] - (origin + b.min_y), 0.0);
        const double below = std::max(origin + b.max_y - bottom_line[owner.system], 0.0);
        for (std::size_t c = first_column; c <= last_column; ++c) {
            outline.above[c] = std::max(outline.above[c], above);
            outline.below[c] = std::max(outline.below[c], below);
        }
    }
    for (SystemInkOutline& outline : out) {
        outline.column_width = kOutlineColumn;
    }
    return out;
}

std::vector<std::size_t> page_system_starts(std::span<const LayoutSystem> systems,
                                            std::span<const SystemStaffInsets> insets,
                                            std::span<const SystemInkOutline> outlines,
                                            const PageFurnitureMetrics& furniture, double gap, double page_height) {
    std::vector<std::size_t> starts{0};
    if (systems.empty()) {
        return starts;
    }
    gap = non_negative(gap);
    double top = first_y(furniture, 0, insets, 0);
    double running = systems[0].height;
    for (std::size_t j = 1; j < systems.size(); ++j) {
        const double reserve = bottom_reserve(furniture, insets, j);
        const BorderGive give = border_give(furniture, starts.size() - 1, insets, starts.back(), j);
        const double available =
            std::max(page_height - top - reserve, kMinimumAvailable) + give.up + give.down + kFitTolerance;
        const double between = gap_before(insets, outlines, j, gap);
        if (running + between + systems[j].height > available) {
            starts.push_back(j);
            top = first_y(furniture, starts.size() - 1, insets, j);
            running = systems[j].height;
        } else {
            running += between + systems[j].height;
        }
    }
    return starts;
}

ComposedPages compose_systems(std::vector<LayoutSystem>& systems, std::span<const std::size_t> starts,
                              std::span<const SystemStaffInsets> insets, std::span<const SystemInkOutline> outlines,
                              std::span<const SystemOpeningLayout> openings, const style::LayoutStyle& style,
                              bool paginated, const PageFurnitureMetrics& furniture) {
    ComposedPages out;
    const double nominal = non_negative(style.inter_system_gap);
    const double fill_threshold = std::clamp(style.last_page_vertical_fill_threshold, 0.0, 1.0);
    const double stretch_bound = std::max(style.max_inter_system_gap, nominal);
    double page_y = 0.0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t first = starts[i];
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : systems.size();
        const std::size_t count = end > first ? end - first : 0;
        double content = 0.0;
        for (std::size_t s = first; s < end; ++s) {
            content += systems[s].height + (s > first ? gap_before(insets, outlines, s, nominal) : 0.0);
        }
        const PageFrame frame = paginated ? page_frame(furniture, i, insets, first, end > first ? end - 1 : first,
                                                       content, style.page_height)
                                          : PageFrame{first_y(furniture, i, insets, first),
                                                      bottom_reserve(furniture, insets, end > first ? end - 1 : first)};
        const double top = frame.top;
        const double reserve = frame.reserve;
        const double natural = reserve + top + content;
        // What spreading adds to every gap of the page.
        double spread = 0.0;
        const double page_height = std::max({style.page_height, natural, 1.0});
        if (paginated && count >= 2) {
            const double available = std::max(page_height - top - reserve, kMinimumAvailable);
            const double stretch = std::max(available - content, 0.0) / static_cast<double>(count - 1);
            // Every page keeps its gaps within the largest: a page of few tall systems, broken early because the
            // next one did not fit, leaves what is left below its last system rather than opening a hole between
            // two. The last page, which may end anywhere, is spread only when it is nearly full.
            const bool last = i + 1 == starts.size();
            if (!last || content / available >= fill_threshold) {
                spread = std::min(stretch, stretch_bound - nominal);
            }
        }
        double running = top;
        for (std::size_t s = first; s < end; ++s) {
            LayoutSystem& system = systems[s];
            if (s > first) {
                running += gap_before(insets, outlines, s, nominal) + spread;
            }
            system.page = static_cast<std::uint32_t>(i);
            system.page_x = system.index < openings.size() ? openings[system.index].opening_x : 0.0;
            system.page_y = page_y + running;
            running += system.height;
            out.width = std::max(out.width, system.page_x + (system.x_end - system.x_origin));
        }
        const double content_bottom = running;
        const double base = paginated ? page_height : natural;
        LayoutPage page;
        page.index = static_cast<std::uint32_t>(i);
        page.first_system = static_cast<std::uint32_t>(first);
        page.end_system = static_cast<std::uint32_t>(end);
        page.y_offset = page_y;
        page.height = std::max(base, reserve + content_bottom);
        page.natural_height = natural;
        page.system_gap = nominal + spread;
        out.pages.push_back(page);
        page_y += page.height;
        out.total_height = page_y;
        if (i + 1 < starts.size()) {
            page_y += style.inter_page_gap;
        }
    }
    return out;
}

double scene_composition_width(std::span<const scene::PlacedObject> objects, std::span<const LayoutSystem> systems,
                               std::span<const SystemStaffPlacement> placements) {
    const PlacementIndex index(placements, {});
    double width = 0.0;
    for (const scene::PlacedObject& object : objects) {
        const auto& owner = object.owner;
        if (owner.system >= systems.size()) {
            continue;
        }
        if (const auto* p = index.find(owner.system, owner.lane, owner.staff); p != nullptr && !p->visible) {
            continue;
        }
        const LayoutSystem& system = systems[owner.system];
        width = std::max(width, system.page_x + object.shapes.shape.bounds().max_x - system.x_origin);
    }
    return width;
}

}  // namespace stavel_layout::pages
