#include "stavel/layout/curves/ribbons.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "base/invariant.h"
#include "stavel/layout/geometry/rounding.h"

namespace stavel_layout::curves {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::size_t kSegmentsPerCubic = 4096;
constexpr std::size_t kSegmentsPerShape = std::size_t{1} << 19;
constexpr int kMaxDepth = 12;
// 3/4 · 4^−k for k = 0..12: each halving of a cubic quarters its second differences, so k halvings leave a piece
// within this share of the larger one of the whole. Powers of two, so each entry is exact.
constexpr auto kHalvedCurvatureShare = [] {
    std::array<double, kMaxDepth + 1> share{};
    double s = 0.75;
    for (double& entry : share) {
        entry = s;
        s /= 4.0;
    }
    return share;
}();
// Four units in the last place below (1/192)², the squared offset of an inner control from the third of its chord
// that a single segment still covers within the precision.
constexpr double kSingleSegmentOffsetSquared = 2.7126736111111096e-05;

struct DashDefaults {
    double dash;
    double space;
};
constexpr DashDefaults kDashedDefaults{0.65, 0.35};
constexpr DashDefaults kDottedDefaults{0.12, 0.24};
constexpr double kWavelength = 0.8;

bool counts(const std::optional<double>& length) {
    return length && std::isfinite(*length) && *length > 0.0;
}

Point lerp(Point a, Point b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

CubicRibbon ribbon_over(const Cubic& q, Point n, double e, double m) {
    const auto off = [&](Point p, double k) { return Point{p.x + k * n.x, p.y + k * n.y}; };
    return {{off(q[0], e), off(q[1], m), off(q[2], m), off(q[3], e), off(q[3], -e), off(q[2], -m), off(q[1], -m),
             off(q[0], -e)}};
}

// Conservative arithmetic: every result is an interval that holds the exact value. The neighbours of a double are
// those of `std::nextafter` towards the infinities, found on its bits.
double up(double v) {
    if (std::isnan(v) || v == kInf) {
        return v;
    }
    if (v == 0.0) {
        return std::numeric_limits<double>::denorm_min();
    }
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return std::bit_cast<double>(v > 0.0 ? bits + 1 : bits - 1);
}
double down(double v) {
    return -up(-v);
}

struct Interval {
    double lo = 0.0;
    double hi = 0.0;
    [[nodiscard]] double magnitude() const { return shape::max_as_fmax(std::fabs(lo), std::fabs(hi)); }
};

Interval difference(Interval a, Interval b) {
    if (b.lo == 0.0 && b.hi == 0.0) {
        return a;
    }
    return {down(a.lo - b.hi), up(a.hi - b.lo)};
}
Interval difference(double a, double b) {
    return difference(Interval{a, a}, Interval{b, b});
}
Interval sum(Interval a, Interval b) {
    return {down(a.lo + b.lo), up(a.hi + b.hi)};
}
Interval third(Interval a) {
    return {down(a.lo / 3.0), up(a.hi / 3.0)};
}

double square_up(double v) {
    return up(v * v);
}
double length_up(double x, double y) {
    return up(std::sqrt(up(square_up(x) + square_up(y))));
}

// The larger gap from the value to its neighbouring doubles.
double spacing(double v) {
    return shape::max_as_fmax(v - down(v), up(v) - v);
}

// The gap between neighbouring doubles never shrinks as their magnitude grows, so the largest spacing of a few
// finite values is the spacing of the largest magnitude among them.
double largest_spacing(double a, double b, double c, double d) {
    using shape::max_as_fmax;
    return spacing(max_as_fmax(max_as_fmax(std::fabs(a), std::fabs(b)), max_as_fmax(std::fabs(c), std::fabs(d))));
}

bool cubic_supports_collision_precision(const Cubic& c) {
    for (const Point& p : c) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
    }
    return largest_spacing(c[0].x, c[1].x, c[2].x, c[3].x) < kCurvePrecision &&
           largest_spacing(c[0].y, c[1].y, c[2].y, c[3].y) < kCurvePrecision;
}

// Squared distance bound of an inner control from the third of its chord: (P1 − P0) − (P3 − P0)/3.
double third_offset_squared(Point p0, Point p1, Point p3) {
    const Interval dx = difference(difference(p1.x, p0.x), third(difference(p3.x, p0.x)));
    const Interval dy = difference(difference(p1.y, p0.y), third(difference(p3.y, p0.y)));
    return up(square_up(dx.magnitude()) + square_up(dy.magnitude()));
}

// Bound on |a − 2b + c| for one coordinate.
double second_difference(double a, double b, double c) {
    return sum(difference(a, 2.0 * b), Interval{c, c}).magnitude();
}

std::optional<int> subdivision_depth(const Cubic& c) {
    if (third_offset_squared(c[0], c[1], c[3]) <= kSingleSegmentOffsetSquared &&
        third_offset_squared(c[3], c[2], c[0]) <= kSingleSegmentOffsetSquared) {
        return 0;
    }
    const double gx = largest_spacing(c[0].x, c[1].x, c[2].x, c[3].x);
    const double gy = largest_spacing(c[0].y, c[1].y, c[2].y, c[3].y);
    const double rounding = up(36.0 * length_up(gx, gy));
    if (!(rounding < kCurvePrecision)) {
        return std::nullopt;
    }
    const double m1 = length_up(second_difference(c[0].x, c[1].x, c[2].x), second_difference(c[0].y, c[1].y, c[2].y));
    const double m2 = length_up(second_difference(c[1].x, c[2].x, c[3].x), second_difference(c[1].y, c[2].y, c[3].y));
    const double m = shape::max_as_fmax(m1, m2);
    for (int k = 1; k <= kMaxDepth; ++k) {
        const double bound = up(up(kHalvedCurvatureShare[static_cast<std::size_t>(k)] * m) + rounding);
        if (bound <= kCurvePrecision) {
            return k;
        }
    }
    return std::nullopt;
}

// The eight points lie on one straight line, tested exactly on normalised offsets from point 0.
bool collinear(const std::array<Point, 8>& p) {
    const auto scale_of = [](std::initializer_list<double> values) {
        double s = 1.0;
        for (double v : values) {
            s = shape::max_as_fmax(s, std::fabs(v));
        }
        return s;
    };
    std::size_t first = 1;
    while (first < 8 && p[first] == p[0]) {
        ++first;
    }
    if (first == 8) {
        return true;
    }
    const double ds = scale_of({p[0].x, p[0].y, p[first].x, p[first].y});
    const double dx = p[first].x / ds - p[0].x / ds;
    const double dy = p[first].y / ds - p[0].y / ds;
    for (std::size_t k = 1; k < 8; ++k) {
        if (k == first) {
            continue;
        }
        const double ks = scale_of({p[0].x, p[0].y, p[k].x, p[k].y});
        const double ox = p[k].x / ks - p[0].x / ks;
        const double oy = p[k].y / ks - p[0].y / ks;
        if (dx * oy - dy * ox != 0.0) {
            return false;
        }
    }
    return true;
}

std::optional<shape::ShapeComponent> bounding_component(const CubicRibbon& ribbon) {
    const auto& p = ribbon.points;
    bool thick = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y)) {
            return std::nullopt;
        }
        thick = thick || p[i] != p[7 - i];
    }
    if (!thick || collinear(p)) {
        return std::nullopt;
    }
    const auto box = shape::Bounds::of_points(p);
    if (!box || !(box->max_x - box->min_x > 1e-9) || !(box->max_y - box->min_y > 1e-9)) {
        return std::nullopt;
    }
    return shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(*box),
                                       shape::ShapeTransform::identity());
}

/// The depth of halving that flattens the cubic within the collision precision in at most `budget` segments (and
/// the most a cubic may take); absent when it cannot.
std::optional<int> collision_flattening_depth(const Cubic& cubic, std::size_t budget) {
    if (budget == 0 || !cubic_supports_collision_precision(cubic)) {
        return std::nullopt;
    }
    const auto depth = subdivision_depth(cubic);
    if (!depth || (std::size_t{1} << *depth) > std::min(budget, kSegmentsPerCubic)) {
        return std::nullopt;
    }
    return depth;
}

/// Writes the point at `end` unless it repeats the one before, and answers one past the last point written.
Point* add_distinct(Point* end, Point p) {
    if (end[-1] != p) {
        *end++ = p;
    }
    return end;
}

/// Halves each of the `pieces` cubics of a control polygon at its middle by de Casteljau's construction, in place:
/// piece i is points 3i to 3i + 3, its end the next piece's start, and `p` has room for the 6·pieces + 1 points of
/// the halves. Taken from the last piece back, each piece read whole before its halves are written, so no halving
/// overwrites a piece not yet read.
void halve_pieces(Point* p, std::size_t pieces) {
    for (std::size_t i = pieces; i-- > 0;) {
        const Point* c = p + 3 * i;
        const Point c0 = c[0];
        const Point c1 = c[1];
        const Point c2 = c[2];
        const Point c3 = c[3];
        const Point a = lerp(c0, c1, 0.5);
        const Point b = lerp(c1, c2, 0.5);
        const Point d = lerp(c2, c3, 0.5);
        const Point ab = lerp(a, b, 0.5);
        const Point bd = lerp(b, d, 0.5);
        Point* halves = p + 6 * i;
        halves[0] = c0;
        halves[1] = a;
        halves[2] = ab;
        halves[3] = lerp(ab, bd, 0.5);
        halves[4] = bd;
        halves[5] = d;
        halves[6] = c3;
    }
}

/// Writes from `end` on the far ends of the 2^`depth` pieces of `c`, left to right, each point that repeats the one
/// before it dropped, and answers one past the last point written. The pieces are halved level by level in one
/// control polygon that the thread keeps; the last level works out only each piece's midpoint.
Point* append_piece_ends(const Cubic& c, int depth, Point* end) {
    if (depth == 0) {
        return add_distinct(end, c[3]);
    }
    thread_local std::vector<Point> polygon;
    const std::size_t last_pieces = std::size_t{1} << (depth - 1);
    if (polygon.size() < 3 * last_pieces + 1) {
        polygon.resize(3 * last_pieces + 1);
    }
    std::ranges::copy(c, polygon.begin());
    for (std::size_t pieces = 1; pieces < last_pieces; pieces *= 2) {
        halve_pieces(polygon.data(), pieces);
    }
    for (std::size_t i = 0; i < last_pieces; ++i) {
        const Point* q = polygon.data() + 3 * i;
        const Point b = lerp(q[1], q[2], 0.5);
        const Point ab = lerp(lerp(q[0], q[1], 0.5), b, 0.5);
        const Point bd = lerp(b, lerp(q[2], q[3], 0.5), 0.5);
        end = add_distinct(end, lerp(ab, bd, 0.5));
        end = add_distinct(end, q[3]);
    }
    return end;
}

/// The closed outline of the ribbon's upper side followed by its lower side, each flattened to its depth, repeated
/// points dropped.
std::optional<shape::ShapeComponent> outline_component(const CubicRibbon& ribbon, int upper_depth, int lower_depth) {
    const auto& p = ribbon.points;
    // Written in place into room for every end of both sides, then cut to the points kept.
    std::vector<Point> points((std::size_t{1} << upper_depth) + (std::size_t{1} << lower_depth) + 2);
    Point* end = points.data();
    *end++ = p[0];
    end = append_piece_ends({p[0], p[1], p[2], p[3]}, upper_depth, end);
    end = add_distinct(end, p[4]);
    end = append_piece_ends({p[4], p[5], p[6], p[7]}, lower_depth, end);
    points.resize(static_cast<std::size_t>(end - points.data()));
    if (points.size() > 1 && points.back() == points.front()) {
        points.pop_back();
    }
    auto contour = shape::OutlineContour::make(shape::share(std::move(points)));
    if (!contour) {
        return std::nullopt;
    }
    auto outline = shape::FlattenedOutline::make(shape::share(std::vector<shape::OutlineContour>{*contour}));
    if (!outline) {
        return std::nullopt;
    }
    return shape::ShapeComponent::make(std::make_shared<const shape::ShapePrimitive>(*outline),
                                       shape::ShapeTransform::identity());
}

}  // namespace

Point cubic_point(const Cubic& c, double t) {
    const double u = 1.0 - t;
    const double b0 = u * u * u;
    const double b1 = 3.0 * u * u * t;
    const double b2 = 3.0 * u * t * t;
    const double b3 = t * t * t;
    return {b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x,
            b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y};
}

SharedList<CubicRibbon> styled_ribbons(const Cubic& c, const CurveLineStyle& style, double sign, double end_thickness,
                                       double mid_thickness, bool chord_normal) {
    Point n{0.0, 1.0};
    if (chord_normal) {
        const double dx = c[3].x - c[0].x;
        const double dy = c[3].y - c[0].y;
        const double len = std::hypot(dx, dy);
        if (std::isfinite(len) && len > 1e-9) {
            n = {-dy / len, dx / len};
        }
    }
    const double e = sign * end_thickness / 2.0;
    const double m = sign * mid_thickness / 2.0;
    std::vector<CubicRibbon> out;
    const double span = c[3].x - c[0].x;
    switch (style.kind) {
        case CurveLineKind::Solid:
            out.push_back(ribbon_over(c, n, e, m));
            break;
        case CurveLineKind::Dashed:
        case CurveLineKind::Dotted: {
            const DashDefaults defaults = style.kind == CurveLineKind::Dashed ? kDashedDefaults : kDottedDefaults;
            const double dash =
                counts(style.dash_length) ? shape::max_as_fmax(*style.dash_length, 0.0001) : defaults.dash;
            const double space =
                counts(style.space_length) ? shape::max_as_fmax(*style.space_length, 0.0001) : defaults.space;
            const double period = dash + space;
            const double step = shape::max_as_fmax(period, span / 4096.0);
            const double raw = std::ceil(span / step);
            const std::size_t count =
                std::isfinite(raw) ? static_cast<std::size_t>(std::clamp(raw, 1.0, 4096.0)) : std::size_t{1};
            for (std::size_t i = 0; i < count; ++i) {
                const double x0 = step * static_cast<double>(i);
                if (x0 >= span - 1e-9) {
                    break;
                }
                const double u0 = x0 / span;
                const double u1 = shape::min_as_fmin((x0 + dash * step / period) / span, 1.0);
                if (!(u1 > u0 + 1e-9)) {
                    continue;
                }
                const Point a = cubic_point(c, u0);
                const Point b = cubic_point(c, u1);
                const double d = b.x - a.x;
                out.push_back(ribbon_over({a, {a.x + d / 3.0, a.y}, {b.x - d / 3.0, b.y}, b}, n, e, m));
            }
            break;
        }
        case CurveLineKind::Wavy: {
            if (!(span > 1e-9)) {
                break;
            }
            const double w = counts(style.dash_length) ? shape::max_as_fmax(*style.dash_length, 0.2) : kWavelength;
            const double amplitude = shape::max_as_fmax(0.9 * mid_thickness, 0.1);
            const double raw = std::ceil(span / (w / 2.0));
            const std::size_t count =
                std::isfinite(raw) ? static_cast<std::size_t>(std::clamp(raw, 2.0, 4096.0)) : std::size_t{2};
            const auto wave = [&](double u) {
                Point p = cubic_point(c, u);
                p.y += amplitude * std::sin(2.0 * std::numbers::pi * u * span / w);
                return p;
            };
            for (std::size_t i = 0; i < count; ++i) {
                const double u0 = static_cast<double>(i) / static_cast<double>(count);
                const double u1 = static_cast<double>(i + 1) / static_cast<double>(count);
                const double du = (u1 - u0) / 3.0;
                out.push_back(ribbon_over({wave(u0), wave(u0 + du), wave(u0 + 2.0 * du), wave(u1)}, n, e, m));
            }
            break;
        }
    }
    return shape::share(std::move(out));
}

FlattenResult flatten_collision_cubic(const Cubic& cubic, std::size_t budget, std::vector<Point>& points) {
    points.clear();
    const auto depth = collision_flattening_depth(cubic, budget);
    if (!depth) {
        return {.failed = true};
    }
    const std::size_t segments = std::size_t{1} << *depth;
    points.resize(segments + 1);
    points[0] = cubic[0];
    const Point* end = append_piece_ends(cubic, *depth, points.data() + 1);
    points.resize(static_cast<std::size_t>(end - points.data()));
    return {.failed = false, .points = points.size(), .segments = segments};
}

std::optional<EngravingShape> paint_ribbon_shape(std::span<const CubicRibbon> ribbons) {
    if (ribbons.empty()) {
        return std::nullopt;
    }
    std::size_t used = 0;
    bool previous_was_box = false;
    bool any_flattened = false;
    // Each band flattened while the shape's budget lasts, else its box; a band after a box is boxed too.
    const auto component_of = [&](const CubicRibbon& ribbon) -> std::optional<shape::ShapeComponent> {
        std::optional<shape::ShapeComponent> component;
        const auto& p = ribbon.points;
        if (kSegmentsPerShape - used >= 2 && !previous_was_box) {
            const auto upper = collision_flattening_depth({p[0], p[1], p[2], p[3]}, kSegmentsPerShape - used);
            if (upper) {
                used += std::size_t{1} << *upper;
                const auto lower = collision_flattening_depth({p[4], p[5], p[6], p[7]}, kSegmentsPerShape - used);
                if (lower) {
                    used += std::size_t{1} << *lower;
                    component = outline_component(ribbon, *upper, *lower);
                }
            }
        }
        if (component) {
            any_flattened = true;
            previous_was_box = false;
            return component;
        }
        previous_was_box = true;
        return bounding_component(ribbon);
    };
    std::optional<shape::ShapeGeometry> geometry;
    if (ribbons.size() == 1) {
        // A solid line is one band, and a geometry of one component keeps it without a list.
        auto component = component_of(ribbons.front());
        if (!component) {
            return std::nullopt;
        }
        geometry = shape::ShapeGeometry::make(std::move(*component));
    } else {
        std::vector<shape::ShapeComponent> components;
        components.reserve(ribbons.size());
        for (const CubicRibbon& ribbon : ribbons) {
            auto component = component_of(ribbon);
            if (!component) {
                return std::nullopt;
            }
            components.push_back(std::move(*component));
        }
        geometry = shape::ShapeGeometry::make(std::move(components));
    }
    if (geometry && any_flattened) {
        geometry = geometry->with_approximation_error(kCurvePrecision);
    }
    base::invariant(geometry.has_value(), "validated local geometry");
    return EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry)));
}

double cubic_normal_depth(double a, double b) {
    const double qa = 3.0 * (a - b);
    const double qb = 2.0 * (b - 2.0 * a);
    double best = 0.0;
    const auto offer = [&](double t) {
        if (t >= 0.0 && t < 1.0) {
            const double d = 3.0 * t * (1.0 - t) * ((1.0 - t) * a + t * b);
            best = shape::max_as_fmax(best, std::fabs(d));
        }
    };
    if (std::fabs(qa) > 1e-9) {
        const double disc = qb * qb - 4.0 * qa * a;
        if (disc >= 0.0) {
            const double root = std::sqrt(disc);
            offer((-qb + root) / (2.0 * qa));
            offer((-qb - root) / (2.0 * qa));
        }
    } else if (std::fabs(qb) > 1e-9) {
        offer(-a / qb);
    }
    return best;
}

double cubic_chord_depth(const Cubic& c) {
    const double dx = c[3].x - c[0].x;
    const double dy = c[3].y - c[0].y;
    const double len = std::hypot(dx, dy);
    const double a = (dx * (c[1].y - c[0].y) - dy * (c[1].x - c[0].x)) / len;
    const double b = (dx * (c[2].y - c[0].y) - dy * (c[2].x - c[0].x)) / len;
    return cubic_normal_depth(a, b);
}

Cubic capped_to_chord_depth(const Cubic& c) {
    const double len = std::hypot(c[3].x - c[0].x, c[3].y - c[0].y);
    if (!(len > 1e-9) || !std::isfinite(len)) {
        return c;
    }
    const Point n{-(c[3].y - c[0].y) / len, (c[3].x - c[0].x) / len};
    const double a = (c[1].x - c[0].x) * n.x + (c[1].y - c[0].y) * n.y;
    const double b = (c[2].x - c[0].x) * n.x + (c[2].y - c[0].y) * n.y;
    const double depth = cubic_normal_depth(a, b);
    if (!(depth > len) || !std::isfinite(depth)) {
        return c;
    }
    const double k = len / depth - 1.0;
    Cubic out = c;
    out[1] = {c[1].x + n.x * a * k, c[1].y + n.y * a * k};
    out[2] = {c[2].x + n.x * b * k, c[2].y + n.y * b * k};
    return out;
}

std::optional<PaintedCurve> paint_curve(const Cubic& centre, const CurveLineStyle& style, double sign,
                                        double end_thickness, double mid_thickness, bool chord_normal) {
    const auto ribbons = styled_ribbons(centre, style, sign, end_thickness, mid_thickness, chord_normal);
    auto painted = paint_ribbon_shape(*ribbons);
    if (!painted) {
        return std::nullopt;
    }
    const auto solid = style.kind == CurveLineKind::Solid
                           ? ribbons
                           : styled_ribbons(centre, CurveLineStyle{}, sign, end_thickness, mid_thickness, chord_normal);
    return PaintedCurve{solid->front(), ribbons, std::move(*painted)};
}

}  // namespace stavel_layout::curves
