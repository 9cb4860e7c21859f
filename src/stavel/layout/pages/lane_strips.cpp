#include "stavel/layout/pages/lane_strips.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace

double stack_lanes_on_ink(scene::EngravingSceneBuilder& builder, const stavel_model::score::Score& score,
                          std::vector<lanes::LayoutLane>& lanes, std::vector<collision::CollisionRecord>& collisions,
                          std::vector<SystemStaffPlacement>& placements) {
    const std::size_t n = lanes.size();
    std::vector<double> height(n);
    std::vector<double> lo(n, kUnbounded);
    std::vector<double> hi(n, -kUnbounded);
    for (const SystemStaffPlacement& p : placements) {
        if (p.visible && p.lane < n) {
            lo[p.lane] = std::min(lo[p.lane], p.staff_lane_y);
            hi[p.lane] = std::max(hi[p.lane], p.staff_lane_y + p.staff_height);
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
        lo[k] = std::min(lo[k], b.min_y);
        hi[k] = std::max(hi[k], b.max_y);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double t = lo[k];
        const double b = hi[k];
        if (!(t < b) || !std::isfinite(t) || !std::isfinite(b)) {
            height[k] = lanes[k].bottom - lanes[k].top;
            continue;
        }
        height[k] = b - t;
        if (std::abs(t) <= kNoMove) {
            continue;
        }
        const std::size_t count = builder.objects().size();
        for (std::size_t i = 0; i < count; ++i) {
            if (builder.objects()[i].owner.lane == k) {
                builder.translate_object(static_cast<ObjectId>(i), 0.0, -t);
            }
        }
        for (SystemStaffPlacement& p : placements) {
            if (p.lane == k) {
                p.staff_lane_y -= t;
            }
        }
        for (collision::CollisionRecord& record : collisions) {
            if (record.first.owner.lane == k) {
                record.at.y -= t;
            }
        }
    }
    // The standard distance between neighbouring lanes' outer staves, less the ink between them.
    const auto first_visible = [&](std::size_t k) -> const SystemStaffPlacement* {
        for (const SystemStaffPlacement& p : placements) {
            if (p.lane == k && p.visible) {
                return &p;
            }
        }
        return nullptr;
    };
    const auto last_visible = [&](std::size_t k) -> const SystemStaffPlacement* {
        const SystemStaffPlacement* last = nullptr;
        for (const SystemStaffPlacement& p : placements) {
            if (p.lane == k && p.visible) {
                last = &p;
            }
        }
        return last;
    };
    std::vector<double> gap(n + 1, 0.0);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const SystemStaffPlacement* l = last_visible(k);
        const SystemStaffPlacement* f = first_visible(k + 1);
        if (l != nullptr && f != nullptr) {
            gap[k + 1] = std::max((f->staff_y - (l->staff_y + l->staff_height)) -
                                      (height[k] - (l->staff_lane_y + l->staff_height)) - f->staff_lane_y,
                                  0.0);
        }
    }
    const auto grouped_with_next = [&](std::size_t k) {
        return std::ranges::any_of(score.part_groups, [&](const stavel_model::score::PartGroup& g) {
            return g.first_part <= g.last_part && g.last_part < score.parts.size() && g.first_part <= k &&
                   k < g.last_part;
        });
    };
    double y = n > 0 ? lanes[0].top : 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        lanes::LayoutLane& lane = lanes[k];
        lane.top = k > 0 && grouped_with_next(k - 1) ? y : y + gap[k];
        lane.bottom = lane.top + height[k] + (grouped_with_next(k) ? gap[k + 1] : 0.0);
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
    // Barlines joining a lane to the next end at the lane's bottom; the next lane draws its own piece.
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
        if (u + 1 >= n) {
            continue;
        }
        const SystemStaffPlacement* below = nullptr;
        for (const SystemStaffPlacement& p : placements) {
            if (p.lane == u + 1 && p.system == object.owner.system && p.visible) {
                below = &p;
                break;
            }
        }
        if (below == nullptr || !(below->staff_lane_y > kNoMove)) {
            continue;
        }
        const double x = (b.min_x + b.max_x) / 2;
        const double t = b.max_x - b.min_x;
        auto piece = prepare::stroke_shape({x, 0.0}, {x, below->staff_lane_y}, t);
        if (!piece) {
            continue;
        }
        scene::SyntheticRef key = *ref;
        key.lane = static_cast<std::uint32_t>(std::min<std::size_t>(u + 1, std::numeric_limits<std::uint32_t>::max()));
        const auto id = builder.insert_object(scene::ObjectKey::synthetic(key), collision::ObjectClass::Barline,
                                              object.owner, {*piece, *piece}, shape::share<scene::Attachment>({}), {});
        if (id) {
            builder.replace_owned_paint(
                *id, std::vector<std::pair<scene::PaintLayer, scene::PaintGeometry>>{
                         {scene::PaintLayer::Rule, scene::LineSegment{{x, 0.0}, {x, below->staff_lane_y}, t}}});
        }
    }
    return y;
}

}  // namespace stavel_layout::strip
