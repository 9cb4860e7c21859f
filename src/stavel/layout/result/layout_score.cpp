/*
 * Answers questions about a finished layout by searching its stored lists: time columns within a
 * measure, staves within a system, and the share of the strip each measure takes. Highlighting
 * runs from a source through the highlight index to object ids, which the iterator turns into
 * geometry one at a time. That geometry joins an object's owner with its system, page, lane and
 * visibility records. Staff and measure visibility default to shown where no record exists. Apart
 * from the sort of page texts, nothing here alters the layout.
 */
#include "stavel/layout/result/layout_score.h"

#include <algorithm>
#include <tuple>

#include "base/overloaded.h"

namespace stavel_layout {

// A binary search, so the segments must stay in ascending time order. The pointer leads into the
// measure's own list and lasts no longer than that list does.
const Segment* LayoutMeasure::segment_at(const Ratio& time) const {
    const auto it = std::ranges::lower_bound(segments, time, std::less<>{}, &Segment::time);
    if (it == segments.end() || !(it->time == time)) {
        return nullptr;
    }
    return &*it;
}

std::optional<double> LayoutMeasure::inner_barline_x(std::uint32_t part, const Ratio& time) const {
    const auto barline =
        std::ranges::find_if(inner_barlines, [&](const InnerBarline& b) { return b.part == part && b.time == time; });
    if (barline == inner_barlines.end()) {
        return std::nullopt;
    }
    // The first column at or after the barline's time, which need not have a column of its own.
    const auto column = std::ranges::lower_bound(segments, time, std::less<>{}, &Segment::time);
    // A column's x already counts from the measure, while the content end lies on the continuous
    // line and needs the measure's x taken off. With x 100, content end 140 and `before` 1.5, a
    // barline after the last column stands at 38.5.
    const double column_x = column == segments.end() ? content_x_end - x : column->x;
    return column_x - barline->before;
}

void sort_page_texts(std::vector<PageTextObject>& texts) {
    // Stable, so texts equal in page, kind and source keep the order they came in.
    std::ranges::stable_sort(texts, [](const PageTextObject& a, const PageTextObject& b) {
        return std::tie(a.page, a.kind, a.source) < std::tie(b.page, b.kind, b.source);
    });
}

std::string LayoutError::message() const {
    // The visitor has one case for each alternative, so a new kind of error needs its own case
    // here to compile.
    return std::visit(
        base::overloaded{
            [](const NoParts&) -> std::string { return "score has no parts"; },
            [](const NoMeasures&) -> std::string { return "score has no measures"; },
            [](const InconsistentTimings& e) { return "inconsistent timings: " + e.detail; },
            [](const InvalidHorizontalOptions& e) { return "invalid horizontal layout options: " + e.debug_text; },
            [](const PartIndexOutOfRange& e) {
                return "part index " + std::to_string(e.index) + " is out of range for " + std::to_string(e.count) +
                       " parts";
            },
            [](const CrowdedOnset& e) {
                // Parts are stored from 0 and shown from 1. The out-of-range message above gives
                // its index as stored.
                return "measure " + e.measure + " of part " + std::to_string(e.part + 1) + " has " +
                       std::to_string(e.notes) + " notes starting at one time on staff " + std::to_string(e.staff) +
                       "; at most " + std::to_string(kMostNotesAtOnce) + " can be engraved";
            },
            [](const OverlongLyric& e) {
                return "measure " + e.measure + " of part " + std::to_string(e.part + 1) + " has a lyric of " +
                       std::to_string(e.characters) + " characters; at most " + std::to_string(kLongestLyric) +
                       " can be engraved";
            },
        },
        kind);
}

std::optional<double> LayoutScore::system_lane_y(std::uint32_t system, std::uint32_t lane) const {
    for (const SystemStaffPlacement& p : staff_placements) {
        if (p.system == system && p.lane == lane) {
            // Any staff of the lane would do if its two heights agree, so the first found is used:
            // a staff at 30 in the system and 10 in its lane puts the lane at 20.
            return p.staff_y - p.staff_lane_y;
        }
    }
    return std::nullopt;
}

std::optional<double> LayoutScore::system_staff_lane_y(std::uint32_t system, std::uint32_t lane,
                                                       std::uint8_t staff) const {
    for (const SystemStaffPlacement& p : staff_placements) {
        if (p.system == system && p.lane == lane && p.staff == staff) {
            return p.staff_lane_y;
        }
    }
    return std::nullopt;
}

bool LayoutScore::system_staff_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const {
    for (const SystemStaffPlacement& p : staff_placements) {
        if (p.system == system && p.lane == lane && p.staff == staff) {
            return p.visible;
        }
    }
    // A staff without a placement counts as visible.
    return true;
}

bool LayoutScore::staff_measure_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff,
                                        std::uint32_t measure) const {
    for (const StaffMeasureVisibility& v : measure_visibilities) {
        if (v.system == system && v.lane == lane && v.staff == staff && v.measure == measure) {
            return v.visible;
        }
    }
    // Likewise, a measure without a record of its own is shown.
    return true;
}

// Gives positions as fractions of the strip width, with each measure starting exactly where the
// one before it ended.
std::vector<stavel_core::grid::MeasureGeometry> LayoutScore::measure_geometry() const {
    std::vector<stavel_core::grid::MeasureGeometry> out;
    out.reserve(measures.size());
    const double w = strip_width;
    double start = 0.0;
    for (std::size_t k = 0; k < measures.size(); ++k) {
        const LayoutMeasure& m = measures[k];
        // The first measure also takes the room to its left, as it starts at 0 and not at its own
        // x. On a strip of 200, a first measure at x 20 with width 80 ends at 0.5, and a next one
        // of width 100 ends at 1.
        const double end = k == 0 ? (m.x + m.width) / w : start + m.width / w;
        // The last measure ends at exactly 1.0, so rounding in the summed widths leaves no gap at
        // the end of the strip.
        out.push_back({m.qstamp_start, m.qstamp_end, m.content_x_start / w, m.content_x_end / w, start,
                       k + 1 == measures.size() ? 1.0 : end, m.ms_start, m.ms_end, m.index});
        start = end;
    }
    return out;
}

HighlightGeometryIter LayoutScore::highlight_geometry(const scene::SourceId& source, bool clearance_shape) const {
    // The iterator points to this layout and views its index, so the layout must stay in place and
    // outlive it.
    return HighlightGeometryIter(*this, highlight.objects_for_source(scene, source), clearance_shape);
}

std::optional<HighlightGeometry> HighlightGeometryIter::next() {
    while (at_ < ids_.size()) {
        // The position moves on before the result is known, so an object without geometry is
        // skipped and not tried again.
        if (auto geometry = layout_->highlight_object_geometry(ids_[at_++], clearance_shape_)) {
            return geometry;
        }
    }
    return std::nullopt;
}

// Each index is checked before it is used: the object, its system and lane, then the system's
// page. An object that fails any check, or whose lane has no staff placed in the system, has no
// geometry.
std::optional<HighlightGeometry> LayoutScore::highlight_object_geometry(ObjectId id, bool clearance_shape) const {
    if (!scene.objects || id >= scene.objects->size()) {
        return std::nullopt;
    }
    const scene::PlacedObject& object = (*scene.objects)[id];
    const collision::ObjectOwner& owner = object.owner;
    if (owner.system >= systems.size() || owner.lane >= lanes.size()) {
        return std::nullopt;
    }
    const LayoutSystem& system = systems[owner.system];
    if (system.page >= pages.size()) {
        return std::nullopt;
    }
    const auto lane_y = system_lane_y(owner.system, owner.lane);
    if (!lane_y) {
        return std::nullopt;
    }
    bool visible = true;
    const auto placement = std::ranges::find_if(staff_placements, [&](const SystemStaffPlacement& p) {
        return p.system == owner.system && p.lane == owner.lane && p.staff == owner.staff;
    });
    // A hidden staff hides all its objects. The measure's own record is asked only when the staff
    // is not hidden and the object belongs to a measure.
    if (placement != staff_placements.end() && !placement->visible) {
        visible = false;
    } else if (owner.measure) {
        visible = staff_measure_visible(owner.system, owner.lane, owner.staff, *owner.measure);
    }
    // A reference, not a copy, because the geometry hands out its address: the result is good only
    // while the scene's objects live.
    const shape::EngravingShape& chosen = clearance_shape ? object.shapes.clearance_shape : object.shapes.shape;
    const double l = *lane_y;
    const LayoutPage& page = pages[system.page];
    HighlightGeometry geometry;
    geometry.owner = owner;
    geometry.shape = &chosen;
    geometry.id = id;
    geometry.page = system.page;
    geometry.bounds = chosen.bounds();
    // The first keeps x on the continuous line, and the others move it to the system or page. With
    // x_origin 500 and page_x 40, ink at x 520 lands at 20 in the system and 60 on the page.
    // Vertically, lane y 12 and y_origin -3 move ink by 15 in the system; page_y 100 makes that
    // 115, and a page offset of 90 leaves 25.
    geometry.translations = {
        shape::ShapeTransform::translation(0.0, lanes[owner.lane].top),
        shape::ShapeTransform::translation(-system.x_origin, l - system.y_origin),
        shape::ShapeTransform::translation(system.page_x - system.x_origin, system.page_y + l - system.y_origin),
        shape::ShapeTransform::translation(system.page_x - system.x_origin,
                                           system.page_y + l - system.y_origin - page.y_offset),
    };
    geometry.visible = visible;
    return geometry;
}

}  // namespace stavel_layout
