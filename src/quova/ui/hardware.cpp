/*
 * Paints shaded controls by computing colours per vertex and handing finished meshes to the
 * painter. The meter segment and the dome build their own triangles, while the fader cap layers a
 * gradient, grooves and a centre band. Nothing is kept between calls, so what is drawn depends on
 * the arguments alone, and later shapes cover earlier ones.
 */
#include "quova/ui/hardware.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "faderly/paint.h"
#include "faderly/theme.h"
#include "quova/ui/chrome.h"

namespace quova_ui::hardware {

using gui::Color;
using gui::Rect;

namespace {
// Moves each channel the fraction p of its way to 255: 55 at 0.3 gains 60 and becomes 115.
Color lighten(Color c, float p) {
    auto f = [p](std::uint8_t x) {
        return std::uint8_t(std::min(255.0f, std::round(float(x) + (255.0f - float(x)) * p)));
    };
    return Color::rgb(f(c.r), f(c.g), f(c.b));
}
Color darken(Color c, float p) {
    auto f = [p](std::uint8_t x) { return std::uint8_t(std::round(float(x) * (1 - p))); };
    return Color::rgb(f(c.r), f(c.g), f(c.b));
}
}  // namespace

void meter_segment(gui::Painter& p, const Rect& r, Color color, bool lit) {
    // Written as a negated test so that NaN sizes are refused too; it also keeps the division by
    // the width in shade away from zero.
    if (!(r.width() > 0) || !(r.height() > 0)) {
        return;
    }
    if (!lit) {
        p.rect_filled(r, gui::CornerRadius::same(1), chrome::translucent(color, 45));
        return;
    }
    Color light = lighten(color, 0.3f);
    auto pts = faderly::paint::rounded_rect_perimeter(r, 6, 1);
    gui::Mesh m;
    auto shade = [&](gui::Vec2 pt) { return faderly::theme::lerp_color(light, color, (pt.x - r.left()) / r.width()); };
    // The centre is vertex 0 and the perimeter follows from 1 to n, which the triangle fan below
    // relies on; its last triangle wraps back to vertex 1 to close the outline.
    m.colored_vertex(r.center(), shade(r.center()));
    for (auto pt : pts) {
        m.colored_vertex(pt, shade(pt));
    }
    auto n = std::uint32_t(pts.size());
    for (std::uint32_t i = 1; i <= n; ++i) {
        m.add_triangle(0, i, i == n ? 1 : i + 1);
    }
    p.mesh(std::move(m));
    if (r.height() > 3) {
        p.hline(r.left(), r.right(), r.bottom() - 0.5f, {0.7f, darken(color, 0.4f)});
    }
}

void dome(gui::Painter& p, const theme::Chrome& c, float cx, float cy, float r) {
    auto toward = [](Color a, Color b, float t) {
        auto f = [t](std::uint8_t x, std::uint8_t y) {
            return std::uint8_t(std::round(float(x) + (float(y) - float(x)) * t));
        };
        return Color::rgb(f(a.r, b.r), f(a.g, b.g), f(a.b, b.b));
    };
    Color upper = toward(c.cap_base, c.cap_light, 0.65f), lower = toward(c.cap_base, c.cap_shade, 0.55f);
    gui::Mesh m;
    constexpr int kRings = 9, kPer = 48;
    for (int ring = 0; ring < kRings; ++ring) {
        // f runs from 0 at the centre to 1 at the rim, so ring 0 is 48 coincident points.
        float f = float(ring) / 8;
        for (int j = 0; j < kPer; ++j) {
            float a = float(j) * 2 * std::numbers::pi_v<float> / kPer;
            float s = std::sin(a), k = std::cos(a);
            float v = std::clamp((f * s + 1) / 2, 0.0f, 1.0f);
            Color base = toward(upper, lower, v);
            // The highlight is centred up and to the left, at (-0.3, -0.35) radii, and is gone
            // 0.95 radii away. Its weight peaks at 0.55; at the dome's centre d is about 0.46,
            // giving about 0.15.
            float d = std::sqrt((f * k + 0.3f) * (f * k + 0.3f) + (f * s + 0.35f) * (f * s + 0.35f));
            float w = std::clamp(1 - d / 0.95f, 0.0f, 1.0f);
            w = std::min(w * w * 0.55f, 1.0f);
            m.colored_vertex({cx + r * f * k, cy + r * f * s}, toward(base, c.cap_highlight, w));
        }
    }
    for (int ring = 1; ring < kRings; ++ring) {
        for (int j = 0; j < kPer; ++j) {
            auto pj = std::uint32_t((ring - 1) * kPer + j), cj = std::uint32_t(ring * kPer + j);
            // The modulo joins point 47 to point 0 of the same ring; without it the seam would
            // reach into the next ring.
            auto cj1 = std::uint32_t(ring * kPer + (j + 1) % kPer),
                 pj1 = std::uint32_t((ring - 1) * kPer + (j + 1) % kPer);
            m.add_triangle(pj, cj, cj1);
            m.add_triangle(pj, cj1, pj1);
        }
    }
    p.mesh(std::move(m));
    // With y growing downwards, angles from π to 2π cover the upper half of the rim.
    faderly::paint::arc_band(p, {cx, cy}, r - 0.8f, r, std::numbers::pi_v<float>, 2 * std::numbers::pi_v<float>,
                             c.cap_shade, c.cap_highlight);
}

void fader_cap(gui::Painter& p, const theme::Chrome& c, const Rect& r, bool active) {
    Color light = chrome::mix(c.cap_base, c.cap_light, 0.3f);
    Color dark = darken(c.cap_base, 0.55f);
    p.add(faderly::paint::gradient_rect_shape(r, std::uint8_t(3), light, dark));
    p.rect_stroke(r, gui::CornerRadius::same(3), {1, active ? c.cap_highlight : c.cap_base});
    float centre = r.center().y;
    // Grooves near the centre are skipped to leave room for the band. On a cap from 0 to 40 they
    // fall at 5, 9, 13, 29 and 33, and the band covers 17 to 23.
    for (float y = r.top() + 5; y < r.bottom() - 3; y += 4) {
        if (std::abs(y - centre) <= 5) {
            continue;
        }
        p.hline(r.left() + 3, r.right() - 3, y, {1, dark});
        p.hline(r.left() + 3, r.right() - 3, y + 1, {0.5f, light});
    }
    p.rect_filled(Rect::ltrb(r.left(), centre - 3, r.right(), centre + 3), gui::CornerRadius::same(1),
                  darken(dark, 0.65f));
}

}  // namespace quova_ui::hardware
