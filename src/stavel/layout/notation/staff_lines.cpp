/*
 * Lays the staves of each part into the scene, system by system, as objects with painted lines,
 * and after each of them the unpainted pieces that cover the same lines column by column. The
 * entry point gathers the system ranges, the hidden measures and the line counts, then passes one
 * staff of one system at a time to the helpers. These merge visible measures into runs, and the
 * strokes of the runs give both the shape and the paint. Runs and pieces look up hidden measures
 * and line counts in the same way, so the two loops must be changed together.
 */
#include "stavel/layout/notation/staff_lines.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/invariant.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/prepare/stroke_memory.h"

namespace stavel_layout::notation {

namespace {

using scene::AnchorRole;
using scene::AnchorSource;
using scene::Attachment;
using scene::LineSegment;
using scene::PaintLayer;

// Edges of two measures this close are one run of staff.
constexpr double kRunJoinTolerance = 1e-9;

using HiddenKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t>;

// Keeps only the records marked invisible, so a measure without a record counts as visible, and
// one invisible record hides it whatever other records say.
std::set<HiddenKey> hidden_staff_measures(std::span<const StaffMeasureVisibility> visibilities) {
    std::set<HiddenKey> hidden;
    for (const StaffMeasureVisibility& record : visibilities) {
        if (!record.visible) {
            hidden.emplace(record.system, record.lane, record.measure, record.staff);
        }
    }
    return hidden;
}

// A NaN on one side gives way to the other number; the result is NaN only when both sides are.
double nan_aware_max(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}
double nan_aware_min(double a, double b) {
    return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}

// One staff as it stands in one system. Line offsets are added to y, and line_counts is indexed by
// the measure minus the system's first measure, so it needs an entry for hidden measures too.
struct StaffOfSystem {
    std::size_t part = 0;
    std::uint8_t staff = 0;
    double y = 0.0;
    double thickness = 0.0;
    /// The staff's line count in each measure of the system, from its first: a score may change it at any bar.
    std::vector<std::uint8_t> line_counts;
};

/// A stretch of staff drawn without a gap and with one line count.
struct StaffRun {
    double x0 = 0.0;
    double x1 = 0.0;
    std::uint8_t line_count = 5;
};

// Every line of the staff from x0 to x1, the top line first.
void append_staff_lines(const StaffRun& run, const StaffOfSystem& staff, std::vector<prepare::Stroke>& lines) {
    for (std::uint8_t line = 0; line < run.line_count; ++line) {
        const double line_y = staff.y + attributes::staff_line_y(run.line_count, line);
        lines.push_back({{run.x0, line_y}, {run.x1, line_y}});
    }
}

// The paint-less piece of the staff under each time column of each visible measure of the system.
void add_staff_pieces(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input, const SystemRange& system,
                      const StaffOfSystem& staff, const std::set<HiddenKey>& hidden) {
    std::vector<prepare::Stroke> lines;
    for (std::size_t m = system.first; m < system.end; ++m) {
        const LayoutMeasure& measure = input.measures[m];
        if (hidden.contains({system.index, saturated_u32(staff.part), saturated_u32(m), staff.staff})) {
            continue;
        }
        const auto& segments = measure.segments;
        for (std::size_t c = 0; c < segments.size(); ++c) {
            const double x = measure.x;
            const double column_x = x + segments[c].x;
            // A column reaches halfway to each neighbour, and the outer columns reach the
            // measure's edges, so neighbouring pieces meet. With the measure at 10, a width of 12
            // and columns at 2 and 8, the pieces run from 10 to 15 and from 15 to 22.
            double start = c == 0 ? x : 0.5 * (column_x + x + segments[c - 1].x);
            double end = c + 1 == segments.size() ? x + measure.width : 0.5 * (column_x + x + segments[c + 1].x);
            start = nan_aware_max(start, system.x_start);
            end = nan_aware_min(end, system.x_end);
            // Written as a negated comparison so that a NaN edge is skipped along with an empty or
            // reversed stretch.
            if (!(start < end)) {
                continue;
            }
            lines.clear();
            append_staff_lines({start, end, staff.line_counts[m - system.first]}, staff, lines);
            const auto shape = prepare::remembered_strokes_shape(lines, staff.thickness, input.strokes);
            if (!shape) {
                continue;
            }
            // Measure, part, staff and column all go into the key, which sets a piece apart from
            // its neighbours and from the object of the whole staff, keyed by system and without a
            // measure.
            const scene::SyntheticRef piece{saturated_u32(m), 0, saturated_u32(staff.part),
                                            scene::staff_piece_index(staff.staff, c), scene::SyntheticKind::StaffLines};
            (void)builder.insert_object(
                ObjectKey::synthetic(piece), ObjectClass::Staff,
                measure_owner(m, saturated_u32(c), staff.part, std::nullopt, staff.staff), same_shapes(*shape),
                shape::share(
                    std::vector<Attachment>{{{start, staff.y}, AnchorRole::Reference, AnchorSource::Automatic}}),
                fixed_placement());
        }
    }
}

void add_staff_of_system(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input,
                         const SystemRange& system, const StaffOfSystem& staff, const std::set<HiddenKey>& hidden) {
    std::vector<StaffRun> runs;
    for (std::size_t m = system.first; m < system.end; ++m) {
        if (hidden.contains({system.index, saturated_u32(staff.part), saturated_u32(m), staff.staff})) {
            continue;
        }
        const LayoutMeasure& measure = input.measures[m];
        const std::uint8_t line_count = staff.line_counts[m - system.first];
        // A measure extends the last run only if it begins where that run ends and has the same
        // line count. With measures at 0 to 10, 10 to 18 and 18 to 30 and the middle one hidden,
        // the runs are 0 to 10 and 18 to 30.
        if (!runs.empty() && std::abs(runs.back().x1 - measure.x) <= kRunJoinTolerance &&
            runs.back().line_count == line_count) {
            runs.back().x1 = measure.x + measure.width;
        } else {
            runs.push_back({measure.x, measure.x + measure.width, line_count});
        }
    }
    std::vector<prepare::Stroke> lines;
    for (const StaffRun& run : runs) {
        append_staff_lines(run, staff, lines);
    }
    const auto shape = prepare::remembered_strokes_shape(lines, staff.thickness, input.strokes);
    if (!shape) {
        return;
    }
    ObjectOwner owner;
    owner.system = system.index;
    owner.lane = saturated_u32(staff.part);
    owner.staff = staff.staff;
    const scene::SyntheticRef key{std::nullopt, system.index, saturated_u32(staff.part), staff.staff,
                                  scene::SyntheticKind::StaffLines};
    const auto id = builder.insert_object(
        ObjectKey::synthetic(key), ObjectClass::Staff, owner, same_shapes(*shape),
        shape::share(
            std::vector<Attachment>{{{system.x_start, staff.y}, AnchorRole::Reference, AnchorSource::Automatic}}),
        fixed_placement());
    // Without an object there is nothing to paint, and the column pieces are left out as well.
    if (!id) {
        return;
    }
    std::vector<std::pair<PaintLayer, LineSegment>> paint;
    paint.reserve(lines.size());
    for (const prepare::Stroke& line : lines) {
        paint.emplace_back(PaintLayer::StaffLines, LineSegment{line.from, line.to, staff.thickness});
    }
    builder.replace_owned_paint(*id, paint);
    add_staff_pieces(builder, input, system, staff, hidden);
}

}  // namespace

void add_staff_scene(scene::EngravingSceneBuilder& builder, const PrimarySceneInput& input) {
    const auto systems = system_ranges(input.measures);
    const auto hidden = hidden_staff_measures(input.visibilities);
    const auto profiles = prepare::StaffProfiles::build(input.score);
    const double thickness = input.metrics.engraving_defaults().staff_line_thickness;
    // The part's index is passed on as its lane's index, which only works while there are at least
    // as many lanes as parts.
    base::invariant(input.lanes.size() >= input.score.parts.size(), "every part has a lane");
    for (std::size_t p = 0; p < input.score.parts.size(); ++p) {
        const std::size_t staves = std::max<std::size_t>(input.score.parts[p].staves, 1);
        for (std::size_t s = 0; s < staves; ++s) {
            const auto staff = static_cast<std::uint8_t>(std::min<std::size_t>(s, 255));
            const double y = staff_top(input.lanes, p, staff);
            for (const SystemRange& system : systems) {
                StaffOfSystem drawn{p, staff, y, thickness, {}};
                for (std::size_t m = system.first; m < system.end; ++m) {
                    // Staves are counted from zero in the keys and the lane lookup but from one in
                    // the staff profiles, hence the s + 1.
                    drawn.line_counts.push_back(profiles.staff_line_count_at(
                        p, static_cast<std::uint8_t>(std::min<std::size_t>(s + 1, 255)), m));
                }
                add_staff_of_system(builder, input, system, drawn, hidden);
            }
        }
    }
}

}  // namespace stavel_layout::notation
