#include "stavel/layout/pages/lane_strips.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::strip {

namespace {

/// Where a running lowest or highest edge starts, before any staff is met.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

constexpr double kNoMove = 1e-12;

bool joins_lanes(const scene::PlacedObject& object) {
    const auto* ref = object.key.synthetic_ref();
    return ref != nullptr &&
           (ref->kind == scene::SyntheticKind::GroupSymbol || ref->kind == scene::SyntheticKind::GroupBarline);
}

const SystemStaffPlacement* placement_of(const std::vector<SystemStaffPlacement>& placements,
                                         const collision::ObjectOwner& owner) {
    for (const SystemStaffPlacement& p : placements) {
        if (p.system == owner.system && p.lane == owner.lane && p.staff == owner.staff) {
            return &p;
        }
    }
    return nullptr;
}

struct InkExtent {
    double top = kUnbounded;
    double bottom = -kUnbounded;
};

/// Each lane's ink from top to bottom: its visible staves and every object it owns, but for those that join it to
/// other lanes and those on hidden staves.
std::vector<InkExtent> lane_ink(const scene::EngravingSceneBuilder& builder,
                                const std::vector<SystemStaffPlacement>& placements, std::size_t n) {
    std::vector<InkExtent> ink(n);
    for (const SystemStaffPlacement& p : placements) {
        if (p.visible && p.lane < n) {
            ink[p.lane].top = std::min(ink[p.lane].top, p.staff_lane_y);
            ink[p.lane].bottom = std::max(ink[p.lane].bottom, p.staff_lane_y + p.staff_height);
        }
    }
    for (const scene::PlacedObject& object : builder.objects()) {
        const std::size_t k = object.owner.lane;
        if (k >= n || joins_lanes(object)) {
            continue;
        }
        if (!placements.empty()) {
            if (const auto* p = placement_of(placements, object.owner); p != nullptr && !p->visible) {
                continue;
            }
        }
        const shape::Bounds& b = object.shapes.shape.bounds();
        ink[k].top = std::min(ink[k].top, b.min_y);
        ink[k].bottom = std::max(ink[k].bottom, b.max_y);
    }
    return ink;
}

/// Moves everything a lane owns up by `dy`: its objects, staves and collision records.
void raise_lane(scene::EngravingSceneBuilder& builder, std::vector<collision::CollisionRecord>& collisions,
                std::vector<SystemStaffPlacement>& placements, std::size_t lane, double dy) {
    const std::size_t count = builder.objects().size();
    for (std::size_t i = 0; i < count; ++i) {
        if (builder.objects()[i].owner.lane == lane) {
            builder.translate_object(static_cast<ObjectId>(i), 0.0, -dy);
        }
    }
    for (SystemStaffPlacement& p : placements) {
        if (p.lane == lane) {
            p.staff_lane_y -= dy;
        }
    }
    for (collision::CollisionRecord& record : collisions) {
        if (record.first.owner.lane == lane) {
            record.at.y -= dy;
        }
    }
}

/// Brings each lane's ink to start at its own y 0; gives the height of each lane, its ink or, without ink, the
/// lane as it stood.
std::vector<double> fit_lanes_to_ink(scene::EngravingSceneBuilder& builder, const std::vector<lanes::LayoutLane>& lanes,
                                     std::vector<collision::CollisionRecord>& collisions,
                                     std::vector<SystemStaffPlacement>& placements) {
    const std::size_t n = lanes.size();
    const std::vector<InkExtent> ink = lane_ink(builder, placements, n);
    std::vector<double> height(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = ink[k].top;
        const double b = ink[k].bottom;
        if (!(t < b) || !std::isfinite(t) || !std::isfinite(b)) {
            height[k] = lanes[k].bottom - lanes[k].top;
            continue;
        }
        height[k] = b - t;
        if (std::abs(t) > kNoMove) {
            raise_lane(builder, collisions, placements, k, t);
        }
    }
    return height;
}

const SystemStaffPlacement* first_visible(const std::vector<SystemStaffPlacement>& placements, std::size_t lane) {
    for (const SystemStaffPlacement& p : placements) {
        if (p.lane == lane && p.visible) {
            return &p;
        }
    }
    return nullptr;
}

const SystemStaffPlacement* last_visible(const std::vector<SystemStaffPlacement>& placements, std::size_t lane) {
    const SystemStaffPlacement* last = nullptr;
    for (const SystemStaffPlacement& p : placements) {
        if (p.lane == lane && p.visible) {
            last = &p;
        }
    }
    return last;
}

/// The room above each lane: the standard distance between its outer staff and the one above, less the ink
/// between them, never below 0. Entry k is the gap above lane k; the last entry stays 0.
std::vector<double> gaps_between_lanes(const std::vector<SystemStaffPlacement>& placements,
                                       std::span<const double> height) {
    const std::size_t n = height.size();
    std::vector<double> gap(n + 1, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const SystemStaffPlacement* l = last_visible(placements, k);
        const SystemStaffPlacement* f = first_visible(placements, k + 1);
        if (l != nullptr && f != nullptr) {
            gap[k + 1] = std::max((f->staff_y - (l->staff_y + l->staff_height)) -
                                      (height[k] - (l->staff_lane_y + l->staff_height)) - f->staff_lane_y,
                                  0.0);
        }
    }
    return gap;
}

bool grouped_with_next(const stavel_model::score::Score& score, std::size_t k) {
    return std::ranges::any_of(score.part_groups, [&](const stavel_model::score::PartGroup& g) {
        return g.first_part <= g.last_part && g.last_part < score.parts.size() && g.first_part <= k && k < g.last_part;
    });
}

/// Stacks the lanes from the first lane's top, a lane grouped with the next keeping the gap below it inside
/// itself; places their staves; gives the y where the last lane ends.
double restack_lanes(const stavel_model::score::Score& score, std::vector<lanes::LayoutLane>& lanes,
                     std::vector<SystemStaffPlacement>& placements, std::span<const double> height,
                     std::span<const double> gap) {
    const std::size_t n = lanes.size();
    double y = n > 0 ? lanes[0].top : 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        lanes::LayoutLane& lane = lanes[k];
        lane.top = k > 0 && grouped_with_next(score, k - 1) ? y : y + gap[k];
        lane.bottom = lane.top + height[k] + (grouped_with_next(score, k) ? gap[k + 1] : 0.0);
        for (SystemStaffPlacement& p : placements) {
            if (p.lane != k) {
                continue;
            }
            if (p.staff < lane.staff_offsets.size()) {
                lane.staff_offsets[p.staff] = lane.top + p.staff_lane_y;
            }
            p.staff_y = lane.top + p.staff_lane_y;
        }
        y = lane.bottom;
    }
    return y;
}

/// The piece of a joining barline that the lane below draws, from its top to its first visible staff.
void add_barline_piece_below(scene::EngravingSceneBuilder& builder, const std::vector<SystemStaffPlacement>& placements,
                             const scene::PlacedObject& object, const scene::SyntheticRef& ref,
                             const shape::Bounds& b) {
    const std::size_t u = object.owner.lane;
    const SystemStaffPlacement* below = nullptr;
    for (const SystemStaffPlacement& p : placements) {
        if (p.lane == u + 1 && p.system == object.owner.system && p.visible) {
            below = &p;
            break;
        }
    }
    if (below == nullptr || !(below->staff_lane_y > kNoMove)) {
        return;
    }
    const double x = (b.min_x + b.max_x) / 2;
    const double t = b.max_x - b.min_x;
    auto piece = prepare::stroke_shape({x, 0.0}, {x, below->staff_lane_y}, t);
    if (!piece) {
        return;
    }
    scene::SyntheticRef key = ref;
    key.lane = static_cast<std::uint32_t>(std::min<std::size_t>(u + 1, std::numeric_limits<std::uint32_t>::max()));
    const auto id = builder.insert_object(scene::ObjectKey::synthetic(key), collision::ObjectClass::Barline,
                                          object.owner, {*piece, *piece}, shape::share<scene::Attachment>({}), {});
    if (id) {
        builder.replace_owned_paint(
            *id, std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>>{
                     {scene::PaintLayer::Rule, scene::LineSegment{{x, 0.0}, {x, below->staff_lane_y}, t}}});
    }
}

/// Barlines joining a lane to the next end at the lane's bottom; the next lane draws its own piece.
void cut_joining_barlines(scene::EngravingSceneBuilder& builder, const std::vector<SystemStaffPlacement>& placements,
                          std::span<const double> height) {
    const std::size_t n = height.size();
    const std::size_t count = builder.objects().size();
    for (std::size_t i = 0; i < count; ++i) {
        const scene::PlacedObject object = builder.objects()[i];
        const auto* ref = object.key.synthetic_ref();
        if (ref == nullptr || ref->kind != scene::SyntheticKind::GroupBarline || object.owner.lane >= n) {
            continue;
        }
        const std::size_t u = object.owner.lane;
        const shape::Bounds b = object.shapes.shape.bounds();
        const double H = height[u];
        const double h = b.max_y - b.min_y;
        if (!(b.max_y - H > kNoMove) || !(h > kNoMove || std::isnan(h))) {
            continue;
        }
        const double s = (H - b.min_y) / h;
        if (!(s > 0.0)) {
            continue;
        }
        builder.transform_object(object.id, {1.0, 0.0, 0.0, s, 0.0, b.min_y * (1.0 - s)}, 1.0, s);
        if (u + 1 < n) {
            add_barline_piece_below(builder, placements, object, *ref, b);
        }
    }
}

}  // namespace

double stack_lanes_on_ink(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                          std::vector<lanes::LayoutLane>& lanes, std::vector<collision::CollisionRecord>& collisions,
                          std::vector<SystemStaffPlacement>& placements) {
    const std::vector<double> height = fit_lanes_to_ink(builder, lanes, collisions, placements);
    const std::vector<double> gap = gaps_between_lanes(placements, height);
    const double end = restack_lanes(score, lanes, placements, height, gap);
    cut_joining_barlines(builder, placements, height);
    return end;
}

}  // namespace stavel_layout::strip
