/*
 * Flattens the layout's placements, visibility records, systems and measures into maps and range
 * lists while constructing, then answers queries from those alone. Keyed queries are map finds
 * with a fallback: no value for a lane origin, visible for a staff or staff measure. Queries by x
 * bisect when construction found the ranges sorted and scan them otherwise, with the same answer
 * either way. The layout itself is not kept, so later changes to it do not show here.
 */
#include "stavel/paint/paint/layout_lookup.h"

#include <algorithm>

namespace stavel_paint::paint {

namespace {

// Starts and ends are checked apart because neither implies the other: [0, 10] and [2, 5] have
// rising starts but falling ends, and a bisection on the ends would go wrong.
template <class Range>
bool ordered(const std::vector<Range>& items) {
    return std::ranges::is_sorted(items, {}, &Range::start) && std::ranges::is_sorted(items, {}, &Range::end);
}

/// The first range whose [start − tolerance, end + tolerance] holds x. Layouts keep systems and measures left to
/// right, so a bisection finds it; a list out of order is searched range by range.
template <class Range>
const Range* first_containing(const std::vector<Range>& items, bool is_ordered, double x, double tolerance) {
    auto holds = [&](const Range& r) { return r.start - tolerance <= x && x <= r.end + tolerance; };
    if (!is_ordered) {
        const auto found = std::ranges::find_if(items, holds);
        return found == items.end() ? nullptr : &*found;
    }
    // Skipped ranges end left of x. If the first one left starts right of x, so do those after it,
    // hence one test of `holds` settles the answer.
    const auto first = std::ranges::partition_point(items, [&](const Range& r) { return r.end + tolerance < x; });
    return first != items.end() && holds(*first) ? &*first : nullptr;
}

}  // namespace

LayoutLookup::LayoutLookup(const stavel_layout::LayoutScore& layout) {
    // The first record of each key answers, as a scan of the lists in order would.
    for (const stavel_layout::SystemStaffPlacement& p : layout.staff_placements) {
        // A staff at y 42 that lies 12 into its lane gives an origin of 30.
        lane_origins_.try_emplace({p.system, p.lane}, p.staff_y - p.staff_lane_y);
        staff_visible_.try_emplace({p.system, p.lane, p.staff}, p.visible);
    }
    for (const stavel_layout::StaffMeasureVisibility& v : layout.measure_visibilities) {
        measure_visible_.try_emplace({v.system, v.lane, v.staff, v.measure}, v.visible);
    }
    // A system reaches from where its content starts to the end of its last measure.
    systems_.reserve(layout.systems.size());
    std::map<std::uint32_t, std::size_t> by_index;
    for (const stavel_layout::LayoutSystem& system : layout.systems) {
        by_index.try_emplace(system.index, systems_.size());
        // The range starts empty at the origin and is widened by the system's measures; a system
        // without measures keeps zero width.
        systems_.push_back({system.x_origin, system.x_origin, system.index});
    }
    measures_.reserve(layout.measures.size());
    for (const stavel_layout::LayoutMeasure& measure : layout.measures) {
        measures_.push_back({measure.x, measure.x + measure.width, measure.index});
        const auto found = by_index.find(measure.system);
        // A measure naming an unknown system widens no range but stays findable by x.
        if (found == by_index.end()) {
            continue;
        }
        SystemRange& range = systems_[found->second];
        range.start = std::min(range.start, measure.x);
        range.end = std::max(range.end, measure.x + measure.width);
    }
    // Order can only be judged after the loop above, which moves both ends of the system ranges.
    systems_ordered_ = ordered(systems_);
    measures_ordered_ = ordered(measures_);
}

std::optional<double> LayoutLookup::system_lane_y(std::uint32_t system, std::uint32_t lane) const {
    const auto found = lane_origins_.find({system, lane});
    if (found == lane_origins_.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool LayoutLookup::system_staff_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const {
    const auto found = staff_visible_.find({system, lane, staff});
    return found == staff_visible_.end() || found->second;
}

bool LayoutLookup::staff_measure_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff,
                                         std::uint32_t measure) const {
    const auto found = measure_visible_.find({system, lane, staff, measure});
    return found == measure_visible_.end() || found->second;
}

std::optional<std::uint32_t> LayoutLookup::system_at_x(double x, double tolerance) const {
    const SystemRange* found = first_containing(systems_, systems_ordered_, x, tolerance);
    if (found == nullptr) {
        return std::nullopt;
    }
    return found->system;
}

std::optional<std::uint32_t> LayoutLookup::measure_at_x(double x, double tolerance) const {
    const MeasureRange* found = first_containing(measures_, measures_ordered_, x, tolerance);
    if (found == nullptr) {
        return std::nullopt;
    }
    return found->measure;
}

std::optional<std::size_t> LayoutLookup::measure_position_holding(double x) const {
    // Half-open, so a shared edge belongs to the right-hand measure: with [0, 10) and [10, 20), x
    // = 10 gives position 1.
    auto holds = [&](const MeasureRange& r) { return r.start <= x && x < r.end; };
    auto found = measures_.end();
    if (measures_ordered_) {
        found = std::ranges::partition_point(measures_, [&](const MeasureRange& r) { return r.end <= x; });
        if (found != measures_.end() && !holds(*found)) {
            found = measures_.end();
        }
    } else {
        found = std::ranges::find_if(measures_, holds);
    }
    if (found == measures_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - measures_.begin());
}

}  // namespace stavel_paint::paint
