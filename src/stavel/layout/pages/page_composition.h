// Distributes the systems of a layout over pages and places each on its page: page breaks from the systems'
// heights and the room the credits take at the top of each page, the systems of a page spread towards its bottom
// margin but never further apart than the largest gap, the last page spread only when it is nearly full. The gap
// between two systems is kept between their staves, and their ink beyond the staves takes its share of it where the
// ink of the one meets the ink of the other along the line. The borders above the first staff and below the last
// give way where a page holds one system more when they do. All pages share one vertical space, each starting a
// fixed gap below the one before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/pages/staff_visibility.h"
#include "stavel/layout/placement/lanes.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"

namespace stavel_layout::pages {

/// Where the first system of a page stands.
struct PageFurnitureRow {
    double staff_top = 0.0;  ///< the first staff line, from the page top
    double ink_top = 0.0;    ///< the highest the ink of the first system may reach
};

struct PageFurnitureMetrics {
    /// By page index: the first two pages and every page a credit names; other pages take the default row.
    std::map<std::size_t, PageFurnitureRow> rows;
    double margin = 0.0;
    double default_staff_top = 0.0;
    double lower_border = 0.0;

    [[nodiscard]] PageFurnitureRow row(std::size_t page) const {
        const auto it = rows.find(page);
        return it != rows.end() ? it->second : PageFurnitureRow{default_staff_top, margin};
    }
};

/// The room the credit block takes at the top of each page, given the height of the block of each page that may
/// have one, by page index (0 for a page without credits).
[[nodiscard]] PageFurnitureMetrics page_furniture_metrics(const std::map<std::size_t, double>& credit_block_heights,
                                                          const style::LayoutStyle& style, bool paginated);

/// How far the ink of one system reaches beyond its outer staves, column by column across the page: a system's
/// low notes and slurs under one bar need no room above the next system's high notes and tempo marks over another.
struct SystemInkOutline {
    double column_width = 0.0;  ///< of every column, from the page's left edge
    /// By column: how far the ink, widened by the white kept across, rises above the top line of the first staff;
    /// minus infinity where the system has no ink.
    std::vector<double> above;
    std::vector<double> below;  ///< likewise below the bottom line of the last staff
};

/// The ink outline of every system across a page of the given width, from the objects of the scene with each system
/// at its page offset; a system without a spaced staff gets an empty outline, and its whole box counts.
[[nodiscard]] std::vector<SystemInkOutline> system_ink_outlines(std::span<const LayoutSystem> systems,
                                                                std::span<const scene::PlacedObject> objects,
                                                                std::span<const lanes::LayoutLane> lanes,
                                                                std::span<const SystemStaffPlacement> placements,
                                                                std::span<const SystemOpeningLayout> openings,
                                                                double page_width);

/// The first system of every page, from 0. Without outlines, the ink of two systems is compared by their boxes.
[[nodiscard]] std::vector<std::size_t> page_system_starts(std::span<const LayoutSystem> systems,
                                                          std::span<const SystemStaffInsets> insets,
                                                          std::span<const SystemInkOutline> outlines,
                                                          const PageFurnitureMetrics& furniture, double gap,
                                                          double page_height);

struct ComposedPages {
    std::vector<LayoutPage> pages;
    double width = 0.0;         ///< the widest system with its offset
    double total_height = 0.0;  ///< below the last page
};

/// The page records, and the page, x offset and y of every system.
[[nodiscard]] ComposedPages compose_systems(std::vector<LayoutSystem>& systems, std::span<const std::size_t> starts,
                                            std::span<const SystemStaffInsets> insets,
                                            std::span<const SystemInkOutline> outlines,
                                            std::span<const SystemOpeningLayout> openings,
                                            const style::LayoutStyle& style, bool paginated,
                                            const PageFurnitureMetrics& furniture);

/// The width the scene's visible ink covers, with each system at its page offset.
[[nodiscard]] double scene_composition_width(std::span<const scene::PlacedObject> objects,
                                             std::span<const LayoutSystem> systems,
                                             std::span<const SystemStaffPlacement> placements);

}  // namespace stavel_layout::pages
