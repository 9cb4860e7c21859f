/*
 * Paints the surfaces of controls: gradients, metal bands, bevels, display wells and domes. The
 * drawing functions keep no state and hand shapes to the painter back to front, so the order of
 * calls decides what covers what. mix supplies opaque blends and translucent supplies
 * premultiplied colours for shadows, fades and thin lines. draw_beveled_control is the most
 * layered one and gets its bands from draw_metal_bands, which in turn uses the strip gradient.
 */
#include "quova/ui/chrome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "faderly/paint.h"

namespace quova_ui::chrome {

using gui::Color;
using gui::Rect;

namespace {
float round_half(float x) {
    return std::round(x);
}
std::uint8_t radius_byte(float r) {
    // Clamped before the cast, because converting a float outside the range of the byte type is
    // undefined.
    return std::uint8_t(std::clamp(round_half(r), 0.0f, 255.0f));
}
Color lighten(Color c, float p) {
    auto f = [p](std::uint8_t x) {
        return std::uint8_t(std::min(255.0f, round_half(float(x) + (255.0f - float(x)) * p)));
    };
    return Color::rgb(f(c.r), f(c.g), f(c.b));
}
}  // namespace

// Scales the channels by a, as a premultiplied colour needs; the alpha of c itself is ignored. The
// two end values skip the multiplication.
Color translucent(Color c, std::uint8_t a) {
    if (a == 0) {
        return {};
    }
    if (a == 255) {
        return Color::rgb(c.r, c.g, c.b);
    }
    return Color::premultiplied(Color::multiply_byte(c.r, a), Color::multiply_byte(c.g, a),
                                Color::multiply_byte(c.b, a), a);
}

// t is clamped, so 0 and below give a, 1 and above give b. The alphas of both inputs are dropped:
// channels 100 and 200 at t = 0.25 give an opaque 125.
Color mix(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    auto f = [t](std::uint8_t x, std::uint8_t y) {
        return std::uint8_t(std::min(255.0f, round_half(float(x) + (float(y) - float(x)) * t)));
    };
    return Color::rgb(f(a.r, b.r), f(a.g, b.g), f(a.b, b.b));
}

void draw_vertical_gradient_rounded(gui::Painter& p, const Rect& r, Color top, Color bottom, std::size_t steps,
                                    float rt, float rb) {
    // Two flat halves with rounded outer corners go down first. The strips drawn over them have
    // square corners and step inwards near the ends, so these fills show through where the strips
    // leave the curve uncovered.
    float mid = (r.top() + r.bottom()) / 2;
    std::uint8_t brt = radius_byte(rt), brb = radius_byte(rb);
    p.rect_filled(Rect::ltrb(r.left(), r.top(), r.right(), mid), {brt, brt, 0, 0}, top);
    p.rect_filled(Rect::ltrb(r.left(), mid, r.right(), r.bottom()), {0, 0, brb, brb}, bottom);
    float h = r.height();
    // Aims at one strip per unit of height, with at least steps and at most 64: a height of 20
    // with 8 steps gives 20 strips, a height of 200 gives 64. The inner max keeps a negative
    // height from being cast to an unsigned type.
    std::size_t n = std::max<std::size_t>(steps, std::size_t(std::max(0.0f, std::ceil(h))));
    if (n == 0) {
        return;
    }
    n = std::min<std::size_t>(n, 64);
    for (std::size_t i = 0; i < n; ++i) {
        float y0 = r.top() + float(i) * h / float(n);
        // The last strip ends exactly on the bottom edge, so rounding in the sums cannot leave a
        // gap.
        float y1 = i + 1 == n ? r.bottom() : y0 + h / float(n);
        // Reaches 1 on the last strip, which thus has the full bottom colour; a single strip would
        // divide by zero.
        float u = n == 1 ? 0 : float(i) / float(n - 1);
        auto ch = [u](std::uint8_t a, std::uint8_t b) {
            return std::uint8_t(round_half(float(a) + (float(b) - float(a)) * u));
        };
        Color c = Color::rgb(ch(top.r, bottom.r), ch(top.g, bottom.g), ch(top.b, bottom.b));
        // Takes the strip's edge farther from the middle, where the corner cuts in deepest, so the
        // whole strip stays within the curve.
        float e = (y0 + y1) / 2 < mid ? y0 : y1;
        float inset = 0;
        if (rt > 0 && e - r.top() < rt) {
            // Distance from the side to the corner circle at this height: with radius 5 and an
            // edge 2 below the top, 5 - sqrt(25 - 9) = 1. The max guards the root against a
            // slightly negative value.
            inset = rt - std::sqrt(std::max(0.0f, rt * rt - (rt - (e - r.top())) * (rt - (e - r.top()))));
        } else if (rb > 0 && r.bottom() - e < rb) {
            inset = rb - std::sqrt(std::max(0.0f, rb * rb - (rb - (r.bottom() - e)) * (rb - (r.bottom() - e))));
        }
        p.rect_filled(Rect::ltrb(r.left() + inset, y0, r.right() - inset, y1), {}, c);
    }
}

void draw_rounded_vertical_gradient(gui::Painter& p, const Rect& r, Color top, Color bottom, std::size_t steps,
                                    float radius) {
    draw_vertical_gradient_rounded(p, r, top, bottom, steps, radius, radius);
}

void draw_vertical_fade(gui::Painter& p, const Rect& r, Color c, std::uint8_t ta, std::uint8_t ba) {
    // Written as negated comparisons so that a NaN size is rejected along with zero and negative
    // ones.
    if ((ta == 0 && ba == 0) || !(r.width() > 0) || !(r.height() > 0)) {
        return;
    }
    gui::Mesh m;
    m.colored_vertex(r.left_top(), translucent(c, ta));
    m.colored_vertex(r.right_top(), translucent(c, ta));
    m.colored_vertex(r.left_bottom(), translucent(c, ba));
    m.colored_vertex(r.right_bottom(), translucent(c, ba));
    // The two triangles share the diagonal from top right to bottom left, and the vertex colours
    // make the fade between them.
    m.add_triangle(0, 1, 2);
    m.add_triangle(1, 3, 2);
    p.mesh(std::move(m));
}

void draw_metal_bands(gui::Painter& p, const theme::Chrome& c, const Rect& r, Color ft, Color fb, float radius,
                      float hh, float sh) {
    if (c.metal_highlight_permille == 0 && c.metal_shadow_permille == 0) {
        return;
    }
    float h = r.height();
    // Faces this thin get no bands.
    if (h <= 2) {
        return;
    }
    if (c.metal_highlight_permille != 0) {
        Rect band = Rect::ltrb(r.left(), r.top(), r.right(), r.top() + std::min(hh, h));
        Color top = mix(ft, c.highlight, std::min(float(c.metal_highlight_permille) / 1000.0f, 1.0f));
        // The inner end of the band takes the colour an ft-to-fb gradient has at that height, so
        // the band runs into the face: 18 of 60 units gives a mix of 0.3. The shadow band does the
        // same from below.
        Color bottom = mix(ft, fb, std::clamp((band.bottom() - r.top()) / h, 0.0f, 1.0f));
        // Only the outer corners are rounded; the inner edge lies across the face.
        draw_vertical_gradient_rounded(p, band, top, bottom, 8, radius, 0);
    }
    if (c.metal_shadow_permille != 0) {
        Rect band = Rect::ltrb(r.left(), r.bottom() - std::min(sh, h), r.right(), r.bottom());
        Color top = mix(ft, fb, std::clamp(1 - (r.bottom() - band.top()) / h, 0.0f, 1.0f));
        Color bottom = mix(fb, c.shadow, std::min(float(c.metal_shadow_permille) / 1000.0f, 1.0f));
        draw_vertical_gradient_rounded(p, band, top, bottom, 8, 0, radius);
    }
}

void draw_beveled_control(gui::Painter& p, const theme::Chrome& c, const Rect& r, Color ft, Color fb, Color edge,
                          bool drop_shadow, float radius) {
    float h = r.height();
    if (drop_shadow) {
        // Must come before the face, which covers the middle of the shadow. With a depth, a
        // second, wider and fainter layer softens it.
        Rect s1 = Rect::ltrb(r.left() - 1, r.top() + 0.5f, r.right() + 1, r.bottom() + 2.5f);
        if (c.depth == 0) {
            p.rect_filled(s1, gui::CornerRadius::same(radius_byte(radius + 1)), Color::black_alpha(72));
        } else {
            p.rect_filled(s1, gui::CornerRadius::same(radius_byte(radius + 1)), translucent(c.shadow, 58));
            p.rect_filled(Rect::ltrb(r.left() - 3, r.top(), r.right() + 3, r.bottom() + 6),
                          gui::CornerRadius::same(radius_byte(radius + 3)), translucent(c.shadow, 28));
        }
    }
    p.add(faderly::paint::gradient_rect_shape(r, radius, lighten(ft, 0.08f), fb));
    // Each band is limited to half the height, so the two cannot overlap. At a height of 60 the
    // highlight is 18, cut from 27, and the shadow 7, cut from 18.
    float hh = std::min(std::max(std::min(0.45f * h, 18.0f), 1.0f), 0.5f * h);
    float sh = std::min(std::max(std::min(0.3f * h, 7.0f), 1.0f), 0.5f * h);
    draw_metal_bands(p, c, r, ft, fb, radius, hh, sh);
    p.rect_stroke(r, gui::CornerRadius::same(radius_byte(radius)), {1, translucent(edge, 210)});
    Color top_line, bottom_line;
    // Without a metal highlight the bevel lines are faint overlays: 1000 permille gives alpha 26
    // at the top and 110 at the bottom. With one they are opaque.
    if (c.metal_highlight_permille == 0) {
        top_line = translucent(c.highlight,
                               std::uint8_t(std::min<std::uint32_t>(c.bevel_highlight_permille * 26 / 1000, 255)));
        bottom_line =
            translucent(c.shadow, std::uint8_t(std::min<std::uint32_t>(c.bevel_shadow_permille * 110 / 1000, 255)));
    } else {
        top_line = c.highlight;
        bottom_line = mix(fb, c.shadow, std::min(float(c.metal_shadow_permille) / 1000.0f, 1.0f));
    }
    // Shortened by the radius at both ends to keep the lines off the rounded corners.
    p.hline(r.left() + radius, r.right() - radius, r.top() + 1, {1, top_line});
    p.hline(r.left() + radius, r.right() - radius, r.bottom() - 1, {1, bottom_line});
}

void draw_lcd_surface(gui::Painter& p, const theme::Chrome& c, const Rect& r) {
    if (c.depth != 0) {
        // A stroke 3 wide inside a rectangle grown by 3 fills just the ring around the well; its
        // radius 9 is the well's 6 plus 3.
        p.rect_stroke(r.expand(3), gui::CornerRadius::same(9), {3, translucent(c.shadow, 190)},
                      gui::StrokeKind::Inside);
    }
    p.rect_filled(r, gui::CornerRadius::same(6), c.well);
    p.rect_stroke(r, gui::CornerRadius::same(6), {1, Color::black_alpha(200)}, gui::StrokeKind::Outside);
    if (c.depth != 0) {
        draw_vertical_fade(p, Rect::ltrb(r.left() + 3, r.top() + 1, r.right() - 3, r.top() + 9), Color::black(), 200,
                           0);
        // A faint sheen over the dark fade above; a depth of 60 gives alpha 20. On a surface so
        // low that 0.36 of its height is 2 or less, draw_vertical_fade draws nothing.
        draw_vertical_fade(p, Rect::ltrb(r.left() + 3, r.top() + 2, r.right() - 3, r.top() + 0.36f * r.height()),
                           Color::white(), std::uint8_t(c.depth / 3), 0);
    }
    p.hline(r.left() + 6, r.right() - 6, r.top() + 1, {1, Color::black_alpha(150)});
    p.hline(r.left() + 6, r.right() - 6, r.bottom() - 1, {1, translucent(c.lcd_edge, 90)});
}

// Expects r above zero, since the rim colours divide by 2 * r.
gui::Mesh dome_mesh(Color top, Color bottom, float cx, float cy, float r) {
    gui::Mesh m;
    m.colored_vertex({cx, cy}, mix(top, bottom, 0.5f));
    // Vertex 0 is the centre and 1 to 33 are the rim. The last repeats the position of the first,
    // so the fan closes without wrapping an index.
    for (int k = 0; k <= 32; ++k) {
        float a = float(k) / 32 * 2 * std::numbers::pi_v<float>;
        float y = cy + r * std::sin(a);
        // Colour follows height, not angle: the highest rim point gets top, the lowest bottom, and
        // points level with the centre share its half mix.
        m.colored_vertex({cx + r * std::cos(a), y},
                         mix(top, bottom, std::clamp((y - cy) / (2 * r) + 0.5f, 0.0f, 1.0f)));
    }
    for (std::uint32_t k = 1; k <= 32; ++k) {
        m.add_triangle(0, k, k + 1);
    }
    return m;
}

}  // namespace quova_ui::chrome
