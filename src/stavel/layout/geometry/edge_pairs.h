// Finds the pairs of edges of two regions whose boxes come within a margin of each other, by one sweep over x, so
// that questions about edge pairs never compare every edge with every edge.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "stavel/layout/geometry/prepared_collision.h"

namespace stavel_layout::shape {

struct EdgeBox {
    Point from;
    Point to;
    double min_x;
    double max_x;
    double min_y;
    double max_y;
};

/// The closed edges of every contour of the region whose y range reaches [y_lo, y_hi], into `edges` (whose earlier
/// contents are dropped).
inline void fill_region_edge_boxes(const PreparedCollisionRegion& region, double y_lo, double y_hi,
                                   std::vector<EdgeBox>& edges) {
    edges.clear();
    for (const auto& contour : region.contours()) {
        const std::size_t n = contour.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point p = contour[i];
            const Point q = contour[(i + 1) % n];
            const EdgeBox box{p, q, std::min(p.x, q.x), std::max(p.x, q.x), std::min(p.y, q.y), std::max(p.y, q.y)};
            if (box.max_y >= y_lo && box.min_y <= y_hi) {
                edges.push_back(box);
            }
        }
    }
}

/// The same, as a list of its own.
inline std::vector<EdgeBox> region_edge_boxes(const PreparedCollisionRegion& region, double y_lo, double y_hi) {
    std::vector<EdgeBox> edges;
    fill_region_edge_boxes(region, y_lo, y_hi, edges);
    return edges;
}

/// Calls `visit(edge of a, edge of b)` for every pair whose boxes, widened by `margin`, overlap; stops and answers
/// true as soon as `visit` does.
template <class Visit>
bool any_edge_pair_near(std::vector<EdgeBox>& a, std::vector<EdgeBox>& b, double margin, Visit&& visit) {
    auto by_min_x = [](const EdgeBox& l, const EdgeBox& r) { return l.min_x < r.min_x; };
    std::ranges::sort(a, by_min_x);
    std::ranges::sort(b, by_min_x);
    std::vector<const EdgeBox*> active_a;
    std::vector<const EdgeBox*> active_b;
    auto near_in_y = [&](const EdgeBox& l, const EdgeBox& r) {
        return l.min_y <= r.max_y + margin && r.min_y <= l.max_y + margin;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].min_x <= b[j].min_x)) {
            const EdgeBox& edge = a[i++];
            std::erase_if(active_b, [&](const EdgeBox* other) { return other->max_x + margin < edge.min_x; });
            for (const EdgeBox* other : active_b) {
                if (near_in_y(edge, *other) && visit(edge, *other)) {
                    return true;
                }
            }
            active_a.push_back(&edge);
        } else {
            const EdgeBox& edge = b[j++];
            std::erase_if(active_a, [&](const EdgeBox* other) { return other->max_x + margin < edge.min_x; });
            for (const EdgeBox* other : active_a) {
                if (near_in_y(*other, edge) && visit(*other, edge)) {
                    return true;
                }
            }
            active_b.push_back(&edge);
        }
    }
    return false;
}

}  // namespace stavel_layout::shape
