/*
 * Builds the soft-edged primitives the controls are drawn with, from coloured triangle meshes and
 * translucent rectangles: vertical and radial gradients, drop shadows and arc bands. Some
 * functions return a shape for the caller to add or collect, others add it to the painter at once.
 * Nothing is kept between calls, and later shapes cover earlier ones, so a shadow has to be added
 * before the body that casts it.
 */
#include "faderly/paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "faderly/theme.h"

namespace faderly::paint {

using gui::Color;
using gui::Rect;
using gui::Vec2;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
// The clamp comes before the cast because converting an out-of-range float to an integer type is
// undefined; 300 becomes 255.
std::uint8_t radius_byte(float r) {
    return std::uint8_t(std::clamp(std::round(r), 0.0f, 255.0f));
}
std::int8_t offset_byte(float v) {
    return std::int8_t(std::clamp(std::round(v), -128.0f, 127.0f));
}
}  // namespace

Color color_at_y(const Rect& rect, Color top, Color bottom, float y) {
    float h = rect.height();
    float t = h > 0 ? (y - rect.top()) / h : 0;
    return theme::lerp_color(top, bottom, t);
}

// Walks clockwise on screen from the top of the top-right corner and returns 4 * (n + 1) points,
// 36 for n = 8. A radius of 0 still yields n + 1 coinciding points per corner, so the count
// depends on n alone and outlines can be stitched index by index.
std::vector<Vec2> rounded_rect_perimeter(const Rect& rect, unsigned n, float radius) {
    float r = std::max(0.0f, std::min({radius, rect.width() / 2, rect.height() / 2}));
    struct Arc {
        Vec2 c;
        float start;
    };
    const Arc arcs[] = {{{rect.right() - r, rect.top() + r}, -90},
                        {{rect.right() - r, rect.bottom() - r}, 0},
                        {{rect.left() + r, rect.bottom() - r}, 90},
                        {{rect.left() + r, rect.top() + r}, 180}};
    std::vector<Vec2> pts;
    pts.reserve(4 * (std::size_t{n} + 1));
    for (const Arc& a : arcs) {
        for (unsigned i = 0; i <= n; ++i) {
            float theta = (a.start + float(i) * 90.0f / float(std::max(n, 1u))) * kPi / 180.0f;
            pts.push_back(a.c + Vec2{std::cos(theta), std::sin(theta)} * r);
        }
    }
    return pts;
}

// Stitches 11 nested outlines into bands and closes the middle with a fan around the centre. For a
// rectangle 24 high m is 10, so the innermost ring lies about 9.09 inside. At a height of 4 or
// less m is 0, all rings coincide and the fan alone covers the area.
gui::Shape gradient_rect_shape(const Rect& rect, std::uint8_t radius, Color top, Color bottom) {
    gui::Mesh mesh;
    float m = std::max(std::min(rect.width(), rect.height()) * 0.5f - 2.0f, 0.0f);
    constexpr int kRings = 11;
    std::size_t ring_size = 0;
    for (int k = 0; k < kRings; ++k) {
        float d = m * float(k) / float(kRings);
        Rect ring = rect.shrink(d);
        auto pts = rounded_rect_perimeter(ring, 8, std::max(float(radius) - d, 0.0f));
        ring_size = pts.size();
        for (Vec2 p : pts) {
            // Coloured by height within the full rect, not the ring, so that the gradient runs on
            // unbroken across the bands.
            mesh.colored_vertex(p, color_at_y(rect, top, bottom, p.y));
        }
        if (k > 0) {
            auto prev = std::uint32_t((k - 1) * int(ring_size)), cur = std::uint32_t(k * int(ring_size));
            for (std::uint32_t i = 0; i < ring_size; ++i) {
                std::uint32_t j = (i + 1) % std::uint32_t(ring_size);
                mesh.add_triangle(prev + i, cur + i, prev + j);
                mesh.add_triangle(prev + j, cur + i, cur + j);
            }
        }
    }
    std::uint32_t center = mesh.colored_vertex(rect.center(), color_at_y(rect, top, bottom, rect.center().y));
    auto inner = std::uint32_t((kRings - 1) * int(ring_size));
    for (std::uint32_t i = 0; i < ring_size; ++i) {
        std::uint32_t j = (i + 1) % std::uint32_t(ring_size);
        mesh.add_triangle(inner + i, center, inner + j);
    }
    return gui::Shape(std::move(mesh));
}

// An int radius would be ambiguous between the two overloads, so callers pass exactly a float or a
// std::uint8_t.
gui::Shape gradient_rect_shape(const Rect& rect, float radius, Color top, Color bottom) {
    return gradient_rect_shape(rect, radius_byte(radius), top, bottom);
}

gui::ShapeIdx radial_gradient(gui::Painter& painter, Vec2 center, float radius, Color inner, Color outer) {
    gui::Mesh mesh;
    std::uint32_t c = mesh.colored_vertex(center, inner);
    // Rim points 0 and 48 coincide, so the triangles below can use k + 1 up to index 49 without
    // wrapping; index 0 is the centre.
    for (int k = 0; k <= 48; ++k) {
        float a = float(k) * 2 * kPi / 48;
        mesh.colored_vertex(center + Vec2{std::cos(a), std::sin(a)} * radius, outer);
    }
    for (std::uint32_t k = 1; k <= 48; ++k) {
        mesh.add_triangle(c, k, k + 1);
    }
    return painter.add(gui::Shape(std::move(mesh)));
}

gui::ShapeIdx glow(gui::Painter& painter, Vec2 center, float radius, Color color) {
    return radial_gradient(painter, center, radius, color, Color::transparent());
}

void soft_shadow_circle(gui::Painter& painter, Vec2 center, float radius, float strength) {
    float s = std::clamp(strength, 0.0f, 2.0f);
    if (s <= 0.001f) {
        return;
    }
    Rect body = Rect::from_center_size(center, Vec2::splat(1.94f * radius));
    gui::CornerRadius cr = gui::CornerRadius::same(radius_byte(radius));
    // The offset grows with the circle within limits: radius 40 at strength 1 gives l = 2.2, an
    // offset of (1, 2) after rounding, and a last argument of 10.
    float l = std::clamp(0.055f * radius, 1.5f, 3.5f) * s;
    Vec2 off{float(offset_byte(0.55f * l)), float(offset_byte(l))};
    auto a1 = std::uint8_t(std::min(60.0f * s, 95.0f));
    painter.add(gui::shape::Rect{
        body.translate(off), cr, Color::black_alpha(a1), {}, gui::StrokeKind::Inside, float(radius_byte(l + 8))});
    auto a2 = std::uint8_t(std::min(45.0f * s, 70.0f));
    painter.add(gui::shape::Rect{body.translate({0, 1}), cr, Color::black_alpha(a2), {}, gui::StrokeKind::Inside, 4});
}

// Returns a Noop for negligible strength, so callers can add the result without testing it.
gui::Shape soft_shadow_rect_shape(const Rect& rect, float corner_radius, float strength) {
    float s = std::clamp(strength, 0.0f, 2.0f);
    if (s <= 0.001f) {
        return gui::shape::Noop{};
    }
    gui::CornerRadius cr = gui::CornerRadius::same(radius_byte(corner_radius));
    gui::ShapeList list;
    Vec2 off{float(offset_byte(s)), float(offset_byte(2.5f * s))};
    list.push_back(gui::shape::Rect{rect.translate(off),
                                    cr,
                                    Color::black_alpha(std::uint8_t(std::min(48.0f * s, 80.0f))),
                                    {},
                                    gui::StrokeKind::Inside,
                                    float(radius_byte(9 * s))});
    list.push_back(gui::shape::Rect{rect.translate({0, 1}),
                                    cr,
                                    Color::black_alpha(std::uint8_t(std::min(35.0f * s, 60.0f))),
                                    {},
                                    gui::StrokeKind::Inside,
                                    3});
    return list;
}

// Angles are in radians, with 0 pointing up and growing clockwise; end may be less than start.
// Segments span about 0.06 each, between 2 and 96 of them: a sweep of 4.71 gives 78, while a full
// turn is held at 96.
void arc_band(gui::Painter& painter, Vec2 center, float r0, float r1, float start, float end, Color c0, Color c1) {
    float sweep = std::abs(end - start);
    if (sweep < 0.0001f) {
        return;
    }
    int n = std::clamp(int(sweep / 0.06f), 2, 96);
    gui::Mesh mesh;
    for (int k = 0; k <= n; ++k) {
        float t = float(k) / float(n);
        Color c = theme::lerp_color(c0, c1, t);
        float th = start + (end - start) * t;
        Vec2 dir{std::sin(th), -std::cos(th)};
        // Each step adds an r0 vertex at an even index and an r1 vertex at the next odd one, the
        // layout the triangles below rely on.
        mesh.colored_vertex(center + dir * r0, c);
        mesh.colored_vertex(center + dir * r1, c);
    }
    for (std::uint32_t k = 0; k < std::uint32_t(n); ++k) {
        mesh.add_triangle(2 * k, 2 * k + 1, 2 * k + 2);
        mesh.add_triangle(2 * k + 1, 2 * k + 3, 2 * k + 2);
    }
    painter.add(gui::Shape(std::move(mesh)));
}

}  // namespace faderly::paint
