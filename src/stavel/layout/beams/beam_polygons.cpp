/*
 * Turns the beam marks of a group into quadrilaterals along a given plane. draw_beams scans the
 * members once per level, follows the runs of marks and has beam_polygon build each line or hook.
 * Its results hold member indices instead of notes, so resolved_beams must be given the same
 * members to name the sources. beam_composite_shape joins the same drawings into one shape, and
 * group_stems_up decides on which side of the primary beam the further levels lie.
 */
#include "stavel/layout/beams/beam_polygons.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "base/invariant.h"
#include "stavel/layout/geometry/shape_geometry.h"
#include "stavel/layout/geometry/shared_primitives.h"

namespace stavel_layout::beams {

namespace {

using stavel_model::notation::BeamFan;
using stavel_model::notation::BeamMark;

// How far a feathered beam's far end spreads from (or gathers towards) the primary beam, in level spacings per
// level below the primary.
constexpr double kFanSpreadPerLevel = 0.35;

// Returns the first mark with that number, so a later duplicate is not seen. Null means that the
// member has no mark list or no mark at this level.
const BeamConnection* connection_at(const BeamMember& member, std::uint8_t level) {
    if (!member.connections) {
        return nullptr;
    }
    const auto found = std::ranges::find(*member.connections, level, &BeamConnection::number);
    return found == member.connections->end() ? nullptr : &*found;
}

struct LevelGeometry {
    const BeamPlane& plane;
    double thickness = 0.0;
    double spacing = 0.0;  ///< centre line to centre line of two levels
    double sign = 1.0;     ///< +1 when secondary beams lie below the primary
};

// One beam line from member `first` to member `last` at `level`, or a hook at `first` ending at `hook_end_x`.
DrawnBeam beam_polygon(std::span<const BeamMember> members, std::size_t first, std::size_t last, std::uint8_t level,
                       const LevelGeometry& geometry, std::optional<double> hook_end_x) {
    base::invariant(first < members.size() && last < members.size() && first <= last,
                    "a beam spans members of its group");
    const double start_x = members[first].stem_x;
    const double end_x = hook_end_x.value_or(members[last].stem_x);
    // With thickness 0.5 and gap 0.25 the spacing is 0.75, so level 3 lies 1.5 from the primary
    // beam, while level 1 lies on the plane itself.
    const double below_primary = static_cast<double>(level - 1) * geometry.spacing;
    const double level_offset = geometry.sign * below_primary;
    double fan_offset = 0.0;
    // The fan is read from the first member alone and moves only the far end. At a distance of 1.5
    // from the primary beam, Accel widens the end to 2.025 and Rit narrows it to 0.975; level 1
    // has distance 0 and stays unchanged.
    if (const BeamConnection* connection = connection_at(members[first], level)) {
        if (connection->fan == BeamFan::Accel) {
            fan_offset = kFanSpreadPerLevel * below_primary * geometry.sign;
        } else if (connection->fan == BeamFan::Rit) {
            fan_offset = -kFanSpreadPerLevel * below_primary * geometry.sign;
        }
    }
    const double start_y = geometry.plane.y_at(start_x) + level_offset;
    const double end_y = geometry.plane.y_at(end_x) + level_offset + fan_offset;
    // The thickness is measured vertically, whatever the slope. For a backward hook end_x is left
    // of start_x, so the corners begin at the stem on the right.
    const double half = geometry.thickness / 2.0;
    return DrawnBeam{
        .polygon = shape::share(std::vector<Point>{
            {start_x, start_y - half}, {end_x, end_y - half}, {end_x, end_y + half}, {start_x, start_y + half}}),
        .first = first,
        .last = last,
        .level = level,
    };
}

}  // namespace

bool group_stems_up(std::span<const BeamMember> members) {
    // Doubling the count avoids halving an odd size: 2 of 4 stems up gives 4 >= 4 and counts as
    // up, 1 of 3 gives 2 >= 3 and does not. An empty group counts as up.
    const auto up = std::ranges::count(members, false, &BeamMember::stem_down);
    return 2 * static_cast<std::size_t>(up) >= members.size();
}

std::vector<DrawnBeam> draw_beams(std::span<const BeamMember> members, const BeamPlane& plane,
                                  const BeamDrawing& drawing) {
    std::uint8_t deepest = 1;
    // Every beam or hook draws for a mark of its own, so the marks bound their number.
    std::size_t marks = 0;
    for (const BeamMember& member : members) {
        if (member.connections) {
            marks += member.connections->size();
            for (const BeamConnection& connection : *member.connections) {
                deepest = std::max(deepest, connection.number);
            }
        }
    }
    const LevelGeometry geometry{plane, drawing.thickness, drawing.thickness + drawing.gap,
                                 group_stems_up(members) ? 1.0 : -1.0};
    std::vector<DrawnBeam> beams;
    beams.reserve(marks);
    // The counter is wider than the level because a std::uint8_t would wrap from 255 to 0 and
    // never pass a deepest of 255. Levels start at 1, so a mark numbered 0 draws nothing.
    for (unsigned level_number = 1; level_number <= deepest; ++level_number) {
        const auto level = static_cast<std::uint8_t>(level_number);
        bool open = false;
        std::size_t start = 0;
        // A beam needs two stems: a segment that would join a stem to itself draws nothing.
        const auto draw = [&](std::size_t last) {
            if (start < last) {
                beams.push_back(beam_polygon(members, start, last, level, geometry, std::nullopt));
            }
        };
        const auto hook = [&](std::size_t at, bool forward) {
            const double end_x = members[at].stem_x + (forward ? drawing.hook_length : -drawing.hook_length);
            beams.push_back(beam_polygon(members, at, at, level, geometry, end_x));
        };
        for (std::size_t i = 0; i < members.size(); ++i) {
            const BeamConnection* connection = connection_at(members[i], level);
            const std::size_t previous = i == 0 ? 0 : i - 1;
            if (connection == nullptr) {
                // A member without a mark closes the run at the member before it. Begin at 0,
                // Continue at 1 and nothing at 2 draws 0 to 1; Begin at 0 and nothing at 1 draws
                // nothing.
                if (open && start + 1 < i) {
                    draw(i - 1);
                }
                open = false;
            } else if (connection->repeater) {
                // A repeater draws a hook whatever its mark: Begin and Continue point forward like
                // ForwardHook, End points backward like BackwardHook.
                hook(i, connection->mark == BeamMark::Begin || connection->mark == BeamMark::Continue ||
                            connection->mark == BeamMark::ForwardHook);
                open = false;
            } else {
                switch (connection->mark) {
                    case BeamMark::Begin:
                        open = true;
                        start = i;
                        break;
                    case BeamMark::Continue:
                        // A Continue without an open run starts one at the member before, or at
                        // itself when it is the first.
                        if (!open) {
                            open = true;
                            start = previous;
                        }
                        break;
                    case BeamMark::End:
                        // An End without an open run reaches back one member; at member 0 start
                        // equals last, so nothing is drawn.
                        if (!open) {
                            start = previous;
                        }
                        draw(i);
                        open = false;
                        break;
                    case BeamMark::ForwardHook:
                        hook(i, true);
                        break;
                    case BeamMark::BackwardHook:
                        hook(i, false);
                        break;
                }
            }
        }
        // A run that no End has closed is drawn to the last member, provided it spans at least
        // two.
        if (open && !members.empty() && start + 1 < members.size()) {
            draw(members.size() - 1);
        }
    }
    return beams;
}

std::vector<ResolvedBeam> resolved_beams(std::span<const BeamMember> members, std::span<const DrawnBeam> beams) {
    std::vector<ResolvedBeam> resolved;
    resolved.reserve(beams.size());
    for (const DrawnBeam& beam : beams) {
        base::invariant(beam.first <= beam.last && beam.last < members.size(), "a beam spans members of its group");
        std::vector<SourceId> sources;
        sources.reserve(beam.last - beam.first + 1);
        for (std::size_t i = beam.first; i <= beam.last; ++i) {
            sources.push_back(members[i].source);
        }
        resolved.push_back({.polygon = beam.polygon,
                            .sources = shape::share(std::move(sources)),
                            .source = members[beam.first].source,
                            .level = beam.level});
    }
    return resolved;
}

std::optional<shape::EngravingShape> beam_composite_shape(std::span<const DrawnBeam> beams) {
    std::vector<shape::ShapePrimitive> polygons;
    polygons.reserve(beams.size());
    for (const DrawnBeam& beam : beams) {
        // One polygon that make rejects discards the whole union, so the caller never gets a shape
        // with a beam left out.
        auto polygon = shape::ConvexPolygon::make(beam.polygon);
        if (!polygon) {
            return std::nullopt;
        }
        polygons.emplace_back(std::move(*polygon));
    }
    auto geometry = shape::geometry_of_primitives(std::move(polygons));
    if (!geometry) {
        return std::nullopt;
    }
    auto composite = shape::EngravingShape::make(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)),
                                                 shape::ShapeTransform::identity());
    base::invariant(composite.has_value(), "validated local geometry");
    return composite;
}

}  // namespace stavel_layout::beams
