// Points, sizes and rectangles of the toolkit's coordinate space: logical points, y growing downwards.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace gui {

struct Vec2 {
    float x = 0;
    float y = 0;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    static constexpr Vec2 splat(float v) { return {v, v}; }
    static constexpr Vec2 infinity() {
        return {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    }

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float f) const { return {x * f, y * f}; }
    constexpr Vec2 operator/(float f) const { return {x / f, y / f}; }
    constexpr Vec2& operator+=(Vec2 o) { return *this = *this + o; }
    constexpr Vec2& operator-=(Vec2 o) { return *this = *this - o; }
    constexpr bool operator==(const Vec2&) const = default;

    [[nodiscard]] float length() const { return std::hypot(x, y); }
    // The zero vector has no direction and comes back as zero; the guard keeps the division from
    // producing NaN.
    [[nodiscard]] Vec2 normalized() const {
        float l = length();
        return l > 0 ? Vec2{x / l, y / l} : Vec2{};
    }
    // A quarter turn that keeps the length: (1, 0) becomes (0, -1), so right turns to up, because
    // y grows downwards.
    [[nodiscard]] constexpr Vec2 rot90() const { return {y, -x}; }
    // Works on each component separately, so the result may equal neither input: (1, 5) and (3, 2)
    // give (1, 2). Rect builds its intersections, unions and clamping from this and `max`.
    [[nodiscard]] constexpr Vec2 min(Vec2 o) const { return {std::min(x, o.x), std::min(y, o.y)}; }
    [[nodiscard]] constexpr Vec2 max(Vec2 o) const { return {std::max(x, o.x), std::max(y, o.y)}; }
    [[nodiscard]] bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }
    [[nodiscard]] Vec2 round() const { return {std::round(x), std::round(y)}; }
};

constexpr float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

/// Where along an axis something is placed: at its start, its centre or its end.
enum class Align : unsigned char { Min, Center, Max };

/// An alignment on both axes; also names the anchor of a rectangle ("the top-left corner").
struct Align2 {
    Align x = Align::Min;
    Align y = Align::Min;
    constexpr bool operator==(const Align2&) const = default;

    // Only declared here, because the type is still incomplete inside its own body; the values
    // follow below the struct.
    static const Align2 LeftTop, CenterTop, RightTop, LeftCenter, CenterCenter, RightCenter, LeftBottom, CenterBottom,
        RightBottom;
};
// `inline` lets every source file that includes this header share one definition, and `constexpr`
// keeps the constants usable at compile time.
inline constexpr Align2 Align2::LeftTop{Align::Min, Align::Min};
inline constexpr Align2 Align2::CenterTop{Align::Center, Align::Min};
inline constexpr Align2 Align2::RightTop{Align::Max, Align::Min};
inline constexpr Align2 Align2::LeftCenter{Align::Min, Align::Center};
inline constexpr Align2 Align2::CenterCenter{Align::Center, Align::Center};
inline constexpr Align2 Align2::RightCenter{Align::Max, Align::Center};
inline constexpr Align2 Align2::LeftBottom{Align::Min, Align::Max};
inline constexpr Align2 Align2::CenterBottom{Align::Center, Align::Max};
inline constexpr Align2 Align2::RightBottom{Align::Max, Align::Max};

// Two corners, stored as given: nothing sorts them, so a max below its min is a legal state that
// stands for an empty rectangle. Edges belong to the rectangle in the containment and intersection
// tests. Operations return new rectangles, except `extend_with`, which changes this one.
struct Rect {
    Vec2 min;
    Vec2 max;

    // A zero-sized rectangle at the origin, which still contains that point. To collect bounds
    // start from `nothing()`, or the origin ends up inside the result.
    constexpr Rect() = default;
    constexpr Rect(Vec2 min_, Vec2 max_) : min(min_), max(max_) {}
    static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
    static constexpr Rect from_center_size(Vec2 c, Vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }
    static constexpr Rect ltrb(float l, float t, float r, float b) { return {{l, t}, {r, b}}; }
    /// A rectangle placed so that its `anchor` point lies at `pos`.
    static Rect from_anchor(Vec2 pos, Align2 anchor, Vec2 size);
    // Neutral for `intersect`, which makes it a clip that cuts nothing. Its centre is NaN, since
    // the infinities cancel, so check `is_finite()` before calculating with it.
    static constexpr Rect everything() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {{-inf, -inf}, {inf, inf}};
    }
    /// The empty rectangle that any union replaces.
    static constexpr Rect nothing() {
        // The corners are inverted, so the first point wins every comparison: extending with (3,
        // 4) gives min and max both (3, 4).
        constexpr float inf = std::numeric_limits<float>::infinity();
        return {{inf, inf}, {-inf, -inf}};
    }

    constexpr bool operator==(const Rect&) const = default;

    [[nodiscard]] constexpr float left() const { return min.x; }
    [[nodiscard]] constexpr float right() const { return max.x; }
    [[nodiscard]] constexpr float top() const { return min.y; }
    [[nodiscard]] constexpr float bottom() const { return max.y; }
    [[nodiscard]] constexpr float width() const { return max.x - min.x; }
    [[nodiscard]] constexpr float height() const { return max.y - min.y; }
    [[nodiscard]] constexpr Vec2 size() const { return max - min; }
    [[nodiscard]] constexpr Vec2 center() const { return (min + max) * 0.5f; }
    [[nodiscard]] constexpr Vec2 left_top() const { return min; }
    [[nodiscard]] constexpr Vec2 right_top() const { return {max.x, min.y}; }
    [[nodiscard]] constexpr Vec2 left_bottom() const { return {min.x, max.y}; }
    [[nodiscard]] constexpr Vec2 right_bottom() const { return max; }
    /// The point of the rectangle named by an alignment.
    [[nodiscard]] Vec2 anchor(Align2 a) const;

    // Strict on both axes, so a rectangle of zero width or height is neither positive nor
    // negative.
    [[nodiscard]] constexpr bool is_positive() const { return min.x < max.x && min.y < max.y; }
    // One inverted axis is enough, which is how a failed intersection shows.
    [[nodiscard]] constexpr bool is_negative() const { return min.x > max.x || min.y > max.y; }
    [[nodiscard]] bool is_finite() const { return min.is_finite() && max.is_finite(); }
    // Both edges count, so a point on the border shared by two neighbouring rectangles lies in
    // both.
    [[nodiscard]] constexpr bool contains(Vec2 p) const {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
    [[nodiscard]] constexpr bool contains_rect(const Rect& o) const {
        return o.min.x >= min.x && o.min.y >= min.y && o.max.x <= max.x && o.max.y <= max.y;
    }
    // Touching counts: x ranges 0..10 and 10..20 intersect, although their common part has no
    // width. Test `intersect(o).is_positive()` where a real area is needed.
    [[nodiscard]] constexpr bool intersects(const Rect& o) const {
        return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
    }
    // Disjoint inputs give an inverted rectangle rather than an error: x ranges 0..10 and 20..30
    // give min 20 and max 10, a width of -10. Check the sign before using the size.
    [[nodiscard]] constexpr Rect intersect(const Rect& o) const { return {min.max(o.min), max.min(o.max)}; }
    // The bounding box of both, including any gap between them; `nothing()` leaves the other
    // operand unchanged.
    [[nodiscard]] constexpr Rect union_with(const Rect& o) const { return {min.min(o.min), max.max(o.max)}; }
    // Moves each side by `d`, so the width and the height grow by twice that.
    [[nodiscard]] constexpr Rect expand(float d) const { return {min - Vec2::splat(d), max + Vec2::splat(d)}; }
    [[nodiscard]] constexpr Rect expand2(Vec2 d) const { return {min - d, max + d}; }
    // Not limited by the size: shrinking an x range of 0..10 by 6 gives 6..4, which is negative.
    [[nodiscard]] constexpr Rect shrink(float d) const { return expand(-d); }
    [[nodiscard]] constexpr Rect translate(Vec2 d) const { return {min + d, max + d}; }
    // The nearest point inside: (15, -3) in a square of 0..10 becomes (10, 0). The order matters
    // only for an inverted rectangle, where the upper limit is applied last and wins.
    [[nodiscard]] Vec2 clamp(Vec2 p) const { return p.max(min).min(max); }
    // Rounds the corners, not the size, so neighbours that share an edge still share it. The width
    // can change: 0.4..1.6 becomes 0..2.
    [[nodiscard]] Rect round() const { return {min.round(), max.round()}; }
    /// Grows the rectangle so that it holds `p`.
    constexpr void extend_with(Vec2 p) {
        min = min.min(p);
        max = max.max(p);
    }
};

/// Space around a rectangle, side by side.
struct Margin {
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;

    static constexpr Margin same(float v) { return {v, v, v, v}; }
    // The values are per side, so `symmetric(4, 2)` takes 8 from the width and 4 from the height,
    // as `sum()` reports.
    static constexpr Margin symmetric(float x, float y) { return {x, x, y, y}; }
    [[nodiscard]] constexpr Vec2 sum() const { return {left + right, top + bottom}; }
    [[nodiscard]] constexpr Vec2 left_top() const { return {left, top}; }
    [[nodiscard]] constexpr Vec2 right_bottom() const { return {right, bottom}; }
    [[nodiscard]] constexpr Rect expand_rect(const Rect& r) const {
        return {r.min - left_top(), r.max + right_bottom()};
    }
    // Undoes `expand_rect` with the same margin, up to float rounding. Margins larger than the
    // rectangle invert it.
    [[nodiscard]] constexpr Rect shrink_rect(const Rect& r) const {
        return {r.min + left_top(), r.max - right_bottom()};
    }
    constexpr bool operator==(const Margin&) const = default;
};

/// A scalar that eases from one value to another; used for fades and the like.
inline float lerp(float a, float b, float t) {
    // `t` is not limited to 0..1: from 10 to 20, 0.25 gives 12.5 and 2 gives 30.
    return a + (b - a) * t;
}

}  // namespace gui
