#include "stavel/layout/geometry/shape_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "base/invariant.h"
#include "stavel/layout/geometry/rounding.h"
#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::shape {
namespace {

constexpr double kEpsilon = kTolerance;
constexpr double kFlatness = 1.0 / 256.0;
constexpr int kFlattenDepth = 12;

double cross(double ux, double uy, double vx, double vy) {
    return ux * vy - uy * vx;
}

bool all_finite(std::span<const Point> points) {
    return std::ranges::all_of(points, [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

/// Twice the signed area, summed from the first vertex upward starting from -0.
double shoelace(std::span<const Point> points) {
    double sum = -0.0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = points[i];
        const Point& q = points[i + 1 < n ? i + 1 : 0];
        sum += p.x * q.y - p.y * q.x;
    }
    return sum;
}

bool in_widened_box(Point p, Point a, Point b) {
    return p.x >= std::min(a.x, b.x) - kEpsilon && p.x <= std::max(a.x, b.x) + kEpsilon &&
           p.y >= std::min(a.y, b.y) - kEpsilon && p.y <= std::max(a.y, b.y) + kEpsilon;
}

std::array<Point, 4> corners(const Bounds& b) {
    return {Point{b.min_x, b.min_y}, Point{b.max_x, b.min_y}, Point{b.max_x, b.max_y}, Point{b.min_x, b.max_y}};
}

Point midpoint(Point a, Point b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

void append_distinct(std::vector<Point>& points, Point p) {
    if (points.empty() || !(points.back() == p)) {
        points.push_back(p);
    }
}

bool finish_flattened_contour(std::vector<OutlineContour>& finished, std::vector<Point>& open) {
    if (open.empty()) {
        return true;
    }
    // The contour is kept as long as the ink it belongs to, so it holds exactly its points; the open list keeps
    // the room it grew to for the next contour.
    auto contour = OutlineContour::make(share(std::vector<Point>(open.begin(), open.end())));
    open.clear();
    if (!contour) {
        return false;
    }
    finished.push_back(std::move(*contour));
    return true;
}

}  // namespace

namespace {

/// Whether four corners go round an upright rectangle, each side along an axis, far enough from flat that the
/// general test below must accept them. Between such corners every coordinate difference is one coordinate less the
/// other, so each turn, and each cross product of the crossing test, is the same product of the width and the
/// height to the bit; twice the area, summed from the corners' own coordinates, strays from it by less than 64
/// rounding units of the largest coordinate squared. The strokes of engraving (staff and ledger lines, stems) are
/// such rectangles.
bool certainly_convex_upright_rectangle(std::span<const Point> p) {
    if (p.size() != 4) {
        return false;
    }
    const bool x_first = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
    const bool y_first = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
    if (!x_first && !y_first) {
        return false;
    }
    const double turn = (p[2].x - p[0].x) * (p[2].y - p[0].y);
    double largest = 0.0;
    for (const Point& corner : p) {
        largest = std::max({largest, std::fabs(corner.x), std::fabs(corner.y)});
    }
    constexpr double kAreaRounding = 64.0 * std::numeric_limits<double>::epsilon();
    return std::fabs(turn) > kEpsilon + kAreaRounding * (1.0 + largest * largest);
}

/// Whether the points make a strictly convex polygon, in either orientation.
bool strictly_convex(std::span<const Point> p) {
    if (certainly_convex_upright_rectangle(p)) {
        return true;
    }
    const std::size_t n = p.size();
    if (n < 3 || !all_finite(p)) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (p[i] == p[j]) {
                return false;
            }
        }
    }
    const double area2 = shoelace(p);
    if (!std::isfinite(area2) || !(std::fabs(area2) > kEpsilon)) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        const Point& c = p[(i + 2) % n];
        const double turn = cross(b.x - a.x, b.y - a.y, c.x - b.x, c.y - b.y);
        if (!std::isfinite(turn) || !(std::fabs(turn) > kEpsilon) || std::signbit(turn) != std::signbit(area2)) {
            return false;
        }
    }
    if (n > 3) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 2; j < n; ++j) {
                if (i == 0 && j == n - 1) {
                    continue;
                }
                if (segments_intersect(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n])) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

std::optional<ConvexPolygon> ConvexPolygon::make(Point a, Point b, Point c) {
    const std::array<Point, 3> corners{a, b, c};
    if (!strictly_convex(corners)) {
        return std::nullopt;
    }
    ConvexPolygon polygon;
    std::ranges::copy(corners, polygon.corners_.begin());
    polygon.corner_count_ = static_cast<std::uint32_t>(corners.size());
    return polygon;
}

std::optional<ConvexPolygon> ConvexPolygon::make(Point a, Point b, Point c, Point d) {
    ConvexPolygon polygon;
    polygon.corners_ = {a, b, c, d};
    polygon.corner_count_ = kCornersInPlace;
    if (!strictly_convex(polygon.corners_)) {
        return std::nullopt;
    }
    return polygon;
}

std::optional<ConvexPolygon> ConvexPolygon::make(SharedList<Point> list) {
    if (!list || !strictly_convex(*list)) {
        return std::nullopt;
    }
    ConvexPolygon polygon;
    if (list->size() <= kCornersInPlace) {
        std::ranges::copy(*list, polygon.corners_.begin());
        polygon.corner_count_ = static_cast<std::uint32_t>(list->size());
    } else {
        polygon.shared_ = std::move(list);
    }
    return polygon;
}

std::optional<OutlineContour> OutlineContour::make(SharedList<Point> list) {
    if (!list) {
        return std::nullopt;
    }
    const std::vector<Point>& p = *list;
    const std::size_t n = p.size();
    if (n < 3 || !all_finite(p)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == p[i + 1 < n ? i + 1 : 0]) {
            return std::nullopt;
        }
    }
    const double area2 = shoelace(p);
    if (!std::isfinite(area2) || !(std::fabs(area2) > kEpsilon)) {
        return std::nullopt;
    }
    return OutlineContour(std::move(list));
}

std::optional<FlattenedOutline> FlattenedOutline::make(SharedList<OutlineContour> contours) {
    if (!contours || contours->empty()) {
        return std::nullopt;
    }
    std::optional<Bounds> all;
    for (const OutlineContour& contour : *contours) {
        auto box = Bounds::of_points(*contour.points());
        if (!box) {
            return std::nullopt;
        }
        all = all ? all->united(*box) : *box;
    }
    return FlattenedOutline(std::move(contours), *all);
}

bool segments_intersect(Point a, Point b, Point c, Point d) {
    const double o1 = cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    const double o2 = cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y);
    const double o3 = cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y);
    const double o4 = cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y);
    if (o1 * o2 < -kEpsilon && o3 * o4 < -kEpsilon) {
        return true;
    }
    return (std::fabs(o1) <= kEpsilon && in_widened_box(c, a, b)) ||
           (std::fabs(o2) <= kEpsilon && in_widened_box(d, a, b)) ||
           (std::fabs(o3) <= kEpsilon && in_widened_box(a, c, d)) ||
           (std::fabs(o4) <= kEpsilon && in_widened_box(b, c, d));
}

std::optional<Bounds> local_bounds(const ShapePrimitive& primitive) {
    struct Visitor {
        std::optional<Bounds> operator()(const Bounds& box) const {
            return box.is_valid() ? std::optional<Bounds>(box) : std::nullopt;
        }
        std::optional<Bounds> operator()(const ConvexPolygon& polygon) const {
            return Bounds::of_points(polygon.points());
        }
        std::optional<Bounds> operator()(const Envelope& envelope) const {
            if (!envelope.samples || envelope.samples->size() < 2) {
                return std::nullopt;
            }
            double previous_x = -std::numeric_limits<double>::infinity();
            std::optional<Bounds> box;
            for (const EnvelopeSample& s : *envelope.samples) {
                if (!std::isfinite(s.x) || !std::isfinite(s.y_low) || !std::isfinite(s.y_high) ||
                    !(s.y_low <= s.y_high) || !(s.x > previous_x)) {
                    return std::nullopt;
                }
                previous_x = s.x;
                const Bounds sample{s.x, s.y_low, s.x, s.y_high};
                box = box ? box->united(sample) : sample;
            }
            return box;
        }
        std::optional<Bounds> operator()(const FlattenedOutline& outline) const { return outline.bounds(); }
    };
    return std::visit(Visitor{}, primitive);
}

namespace {

/// Whether the transform moves a finite point by its shift alone, to the bit as `apply` places it: with unit scales
/// and zero shears each coordinate is its sum with the shift, rounded once, and the zero products add nothing to a
/// value that is not a zero with its sign bit set, which a coordinate's sum with the shift is only where the shift
/// is. A layout places much of its ink, and every trial curve, by a shift or by nothing.
bool shifts_only(const ShapeTransform& t) {
    const auto positive_zero = [](double v) { return v == 0.0 && !std::signbit(v); };
    const auto not_negative_zero = [](double v) { return !(v == 0.0 && std::signbit(v)); };
    return t.xx == 1.0 && t.yy == 1.0 && positive_zero(t.xy) && positive_zero(t.yx) && not_negative_zero(t.tx) &&
           not_negative_zero(t.ty);
}

/// The box of finite points whose own box is `local`, each moved by the shift of a transform that `shifts_only`
/// accepts, as `Bounds::of_points` folds the moved points: rounding to nearest keeps the order of the sums, so the
/// least and greatest sums are those of the box's edges, and no sum is a zero with its sign bit set (nor is such a
/// shift), so the fold has no zeros of two signs to choose between. Absent where a sum overflows, as the fold is.
std::optional<Bounds> shifted_box(const Bounds& local, const ShapeTransform& t) {
    const Bounds box{local.min_x + t.tx, local.min_y + t.ty, local.max_x + t.tx, local.max_y + t.ty};
    if (!std::isfinite(box.min_x) || !std::isfinite(box.min_y) || !std::isfinite(box.max_x) ||
        !std::isfinite(box.max_y)) {
        return std::nullopt;
    }
    return box;
}

/// Places a contour's points at `out`, the same to the bit as `ShapeTransform::apply` places each, and answers their
/// box as `Bounds::of_points` folds it; `local`, where given, is the box of the points, all finite, which a shift
/// moves without folding the points again.
std::optional<Bounds> place_contour(std::span<const Point> points, const ShapeTransform& t, Point* out,
                                    const Bounds* local = nullptr) {
    if (shifts_only(t)) {
        std::ranges::transform(points, out, [&](const Point& p) {
            return std::isfinite(p.x) && std::isfinite(p.y) ? Point{p.x + t.tx, p.y + t.ty} : t.apply(p);
        });
        if (local != nullptr) {
            return shifted_box(*local, t);
        }
    } else {
        t.apply_to(points, {out, points.size()});
    }
    return Bounds::of_points({out, points.size()});
}

/// The four corners of the band between two samples of an envelope.
std::array<Point, 4> envelope_band(const EnvelopeSample& s, const EnvelopeSample& u) {
    return {Point{s.x, s.y_low}, Point{u.x, u.y_low}, Point{u.x, u.y_high}, Point{s.x, s.y_high}};
}

/// Writes one contour and its end after those already written at `points`.
std::optional<Bounds> write_contour(std::span<const Point> contour, const ShapeTransform& t, Point* points,
                                    std::uint32_t& written, std::uint32_t*& ends, const Bounds* local = nullptr) {
    auto box = place_contour(contour, t, points + written, local);
    written += static_cast<std::uint32_t>(contour.size());
    *ends++ = written;
    return box;
}

}  // namespace

std::size_t PrimitiveRegions::size() const {
    if (const auto* envelope = std::get_if<Envelope>(&primitive_)) {
        const std::size_t samples = envelope->samples->size();
        return samples == 0 ? 0 : samples - 1;
    }
    return 1;
}

RegionSize PrimitiveRegions::region_size() const {
    struct Visitor {
        RegionSize operator()(const Bounds&) const { return {1, 4}; }
        RegionSize operator()(const ConvexPolygon& polygon) const { return {1, polygon.points().size()}; }
        RegionSize operator()(const Envelope&) const { return {1, 4}; }
        RegionSize operator()(const FlattenedOutline& outline) const {
            RegionSize size{outline.contours()->size(), 0};
            for (const OutlineContour& contour : *outline.contours()) {
                size.points += contour.points()->size();
            }
            return size;
        }
    };
    return std::visit(Visitor{}, primitive_);
}

std::optional<Bounds> PrimitiveRegions::write(std::size_t index, Point* points, std::uint32_t* ends) const {
    struct Visitor {
        const ShapeTransform& t;
        std::size_t index;
        Point* points;
        std::uint32_t* ends;
        std::optional<Bounds> one_contour(std::span<const Point> contour, const Bounds* local = nullptr) {
            std::uint32_t written = 0;
            return write_contour(contour, t, points, written, ends, local);
        }
        std::optional<Bounds> operator()(const Bounds& box) {
            return one_contour(corners(box), box.is_valid() ? &box : nullptr);
        }
        std::optional<Bounds> operator()(const ConvexPolygon& polygon) { return one_contour(polygon.points()); }
        std::optional<Bounds> operator()(const Envelope& envelope) {
            const auto& samples = *envelope.samples;
            return one_contour(envelope_band(samples[index], samples[index + 1]));
        }
        std::optional<Bounds> operator()(const FlattenedOutline& outline) {
            // The box of an outline of one contour is that contour's.
            if (outline.contours()->size() == 1) {
                return one_contour(*outline.contours()->front().points(), &outline.bounds());
            }
            std::uint32_t written = 0;
            std::optional<Bounds> all;
            for (const OutlineContour& contour : *outline.contours()) {
                const auto box = write_contour(*contour.points(), t, points, written, ends);
                if (!box) {
                    return std::nullopt;
                }
                all = all ? all->united(*box) : *box;
            }
            return all;
        }
    };
    Visitor visitor{transform_, index, points, ends};
    return std::visit(visitor, primitive_);
}

std::optional<ShapeComponent> ShapeComponent::make(std::shared_ptr<const ShapePrimitive> primitive,
                                                   const ShapeTransform& transform) {
    if (!primitive) {
        return std::nullopt;
    }
    const auto local = local_bounds(*primitive);
    if (!local || !transform.is_finite()) {
        return std::nullopt;
    }
    std::array<Point, 4> mapped{};
    transform.apply_to(corners(*local), mapped);
    // The box of the corners is absent exactly where one of them is not finite.
    const auto box = Bounds::of_points(mapped);
    if (!box) {
        return std::nullopt;
    }
    return ShapeComponent(std::move(primitive), transform, *box);
}

std::optional<ShapeGeometry> ShapeGeometry::make(ShapeComponent component) {
    // The box is united with itself, as a list of one unites its first box with every box of the list.
    const Bounds box = component.bounds().united(component.bounds());
    return ShapeGeometry(std::move(component), nullptr, box);
}

std::optional<ShapeGeometry> ShapeGeometry::make(std::vector<ShapeComponent> components) {
    if (components.empty()) {
        return std::nullopt;
    }
    if (components.size() == 1) {
        return make(std::move(components.front()));
    }
    Bounds box = components.front().bounds();
    for (const ShapeComponent& component : components) {
        box = box.united(component.bounds());
    }
    return ShapeGeometry(ShapeComponent(), share(std::move(components)), box);
}

std::optional<ShapeGeometry> ShapeGeometry::with_approximation_error(double error) const {
    if (!std::isfinite(error) || error < 0.0) {
        return std::nullopt;
    }
    ShapeGeometry copy = *this;
    copy.approximation_error_ = error;
    return copy;
}

std::optional<ShapeGeometry> ShapeGeometry::from_bounds(const Bounds& box) {
    auto component = ShapeComponent::make(std::make_shared<const ShapePrimitive>(box), ShapeTransform::identity());
    if (!component) {
        return std::nullopt;
    }
    return make(std::move(*component));
}

void flatten_quadratic(int depth, std::vector<Point>& points, Point p0, Point p1, Point p2) {
    while (depth > 0) {
        const double cx = p2.x - p0.x;
        const double cy = p2.y - p0.y;
        const double length2 = std::fma(cx, cx, cy * cy);
        bool flat = false;
        if (length2 <= kEpsilon) {
            flat = std::hypot(p1.x - p0.x, p1.y - p0.y) <= kFlatness;
        } else {
            flat = std::fabs(cy * (p1.x - p0.x) - (p1.y - p0.y) * cx) / std::sqrt(length2) <= kFlatness;
        }
        if (flat) {
            break;
        }
        const Point m01 = midpoint(p0, p1);
        const Point m12 = midpoint(p1, p2);
        const Point mid = midpoint(m01, m12);
        flatten_quadratic(depth - 1, points, p0, m01, mid);
        p0 = mid;
        p1 = m12;
        --depth;
    }
    append_distinct(points, p2);
}

void flatten_cubic(int depth, std::vector<Point>& points, Point p0, Point p1, Point p2, Point p3) {
    while (depth > 0) {
        const double cx = p3.x - p0.x;
        const double cy = p3.y - p0.y;
        const double length2 = std::fma(cx, cx, cy * cy);
        double measure = 0.0;
        if (length2 <= kEpsilon) {
            measure = std::max(std::hypot(p1.x - p0.x, p1.y - p0.y), std::hypot(p2.x - p0.x, p2.y - p0.y));
        } else {
            const double root = std::sqrt(length2);
            const double d1 = std::fabs(cy * (p1.x - p0.x) - cx * (p1.y - p0.y)) / root;
            const double d2 = std::fabs(cy * (p2.x - p0.x) - cx * (p2.y - p0.y)) / root;
            measure = std::max(d1, d2);
        }
        if (measure <= kFlatness) {
            break;
        }
        const Point m01 = midpoint(p0, p1);
        const Point m12 = midpoint(p1, p2);
        const Point m23 = midpoint(p2, p3);
        const Point m012 = midpoint(m01, m12);
        const Point m123 = midpoint(m12, m23);
        const Point mid = midpoint(m012, m123);
        flatten_cubic(depth - 1, points, p0, m01, m012, mid);
        p0 = mid;
        p1 = m123;
        p2 = m23;
        --depth;
    }
    append_distinct(points, p3);
}

std::optional<ShapeGeometry> ShapeGeometry::from_glyph_outline(const metrics::GlyphOutline& outline) {
    std::vector<OutlineContour> finished;
    std::vector<Point> open;
    Point current;
    Point start;
    bool pen = false;
    bool is_open = false;

    // A lone point left open is kept, so that it fails as a contour instead of vanishing.
    auto drop_closing_point = [&] {
        if (is_open && open.size() > 1 && open.back() == start) {
            open.pop_back();
        }
    };

    for (const metrics::GlyphOutlineCommand& command : outline.commands) {
        if (const auto* move = std::get_if<metrics::MoveTo>(&command)) {
            if (!finish_flattened_contour(finished, open)) {
                return std::nullopt;
            }
            open.assign(1, move->to);
            start = move->to;
            is_open = true;
            current = move->to;
        } else if (const auto* line = std::get_if<metrics::LineTo>(&command)) {
            if (!pen) {
                return std::nullopt;
            }
            append_distinct(open, line->to);
            current = line->to;
        } else if (const auto* quad = std::get_if<metrics::QuadTo>(&command)) {
            if (!pen) {
                return std::nullopt;
            }
            flatten_quadratic(kFlattenDepth, open, current, quad->control, quad->to);
            current = quad->to;
        } else if (const auto* cubic = std::get_if<metrics::CubicTo>(&command)) {
            if (!pen) {
                return std::nullopt;
            }
            flatten_cubic(kFlattenDepth, open, current, cubic->control1, cubic->control2, cubic->to);
            current = cubic->to;
        } else {
            if (!is_open) {
                return std::nullopt;
            }
            drop_closing_point();
            if (!finish_flattened_contour(finished, open)) {
                return std::nullopt;
            }
            pen = false;
            is_open = false;
            continue;
        }
        pen = true;
    }
    if (!outline.commands.empty() && !std::holds_alternative<metrics::Close>(outline.commands.back())) {
        drop_closing_point();
        if (!finish_flattened_contour(finished, open)) {
            return std::nullopt;
        }
    }
    auto flattened = FlattenedOutline::make(share(std::move(finished)));
    if (!flattened) {
        return std::nullopt;
    }
    auto component =
        ShapeComponent::make(std::make_shared<const ShapePrimitive>(std::move(*flattened)), ShapeTransform::identity());
    if (!component) {
        return std::nullopt;
    }
    return make(std::move(*component));
}

std::optional<ShapeGeometry> ShapeGeometry::from_cutout_bounds(const Bounds& box,
                                                               const metrics::GlyphCutouts& cutouts) {
    if (!std::isfinite(box.min_x) || !std::isfinite(box.min_y) || !std::isfinite(box.max_x) ||
        !std::isfinite(box.max_y) || !(box.max_x - box.min_x > 0.0) || !(box.max_y - box.min_y > 0.0)) {
        return std::nullopt;
    }
    auto usable = [&](const std::optional<Point>& p) -> std::optional<Point> {
        if (p && std::isfinite(p->x) && std::isfinite(p->y) && p->x >= box.min_x && p->x <= box.max_x &&
            p->y >= box.min_y && p->y <= box.max_y) {
            return p;
        }
        return std::nullopt;
    };
    const auto nw = usable(cutouts.north_west);
    const auto ne = usable(cutouts.north_east);
    const auto sw = usable(cutouts.south_west);
    const auto se = usable(cutouts.south_east);

    std::vector<double> edges{box.min_y, box.max_y};
    for (const auto& p : {nw, ne, sw, se}) {
        if (p) {
            edges.push_back(p->y);
        }
    }
    std::ranges::sort(edges, total_less);
    std::vector<double> kept;
    for (double y : edges) {
        if (kept.empty() || !(std::fabs(y - kept.back()) <= kEpsilon)) {
            kept.push_back(y);
        }
    }

    std::vector<ShapeComponent> bands;
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const double y0 = kept[i];
        const double y1 = kept[i + 1];
        if (!(y1 - y0 > kEpsilon)) {
            continue;
        }
        const double m = (y0 + y1) * 0.5;
        double left = box.min_x;
        double right = box.max_x;
        if (nw && m < nw->y) {
            left = std::max(box.min_x, nw->x);
        }
        if (ne && m < ne->y) {
            right = std::min(box.max_x, ne->x);
        }
        if (sw && m > sw->y) {
            left = std::max(left, sw->x);
        }
        if (se && m > se->y) {
            right = std::min(right, se->x);
        }
        if (right - left > kEpsilon) {
            auto band = ShapeComponent::make(std::make_shared<const ShapePrimitive>(Bounds{left, y0, right, y1}),
                                             ShapeTransform::identity());
            base::invariant(band.has_value(), "validated cut-out band");
            bands.push_back(std::move(*band));
        }
    }
    if (bands.empty()) {
        return from_bounds(box);
    }
    return make(std::move(bands));
}

}  // namespace stavel_layout::shape
