/*
 * Paints controls, tabs, tracks and panel edges in layers, with later calls covering earlier ones.
 * Most painters first ask whether the active palette is light: if so they lay gradients, then
 * draw_metal_bands, then edge lines; otherwise they use flat fills or fewer layers. Colours stay
 * 0xRRGGBB words while they are mixed and become toolkit colours only when drawn. Nothing is kept
 * between calls, so a palette change shows at the next paint.
 */
#include "quova/app/support/chrome.h"

#include <algorithm>
#include <cmath>

#include "quova/ui/chrome.h"
#include "quova/ui/fonts.h"

namespace quova_app_support::chrome {

using gui::Color;
using gui::CornerRadius;
using gui::Rect;
using gui::Stroke;

namespace {

const theme::Palette& pal() {
    return theme::active_palette();
}
bool light() {
    return theme::active_is_light();
}

std::uint8_t radius_byte(float r) {
    return std::uint8_t(std::clamp(std::lround(r), 0L, 255L));
}

// The height of a band: a share of the face, at least one point and at most half of it.
float band(float h, float share, float cap) {
    // The half-height limit is applied last and so wins over the one-point minimum. With share
    // 0.45 and cap 18, a height of 24 gives 10.8, 60 gives 18 and 1 gives 0.5.
    return std::min(std::max(std::min(share * h, cap), 1.0f), 0.5f * h);
}

}  // namespace

Color word_alpha(std::uint32_t rgb, std::uint8_t alpha) {
    // The narrowing casts keep the low eight bits after each shift, so anything above the 24
    // colour bits is dropped.
    return Color::unmultiplied(std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), alpha);
}

std::uint32_t mix_words(std::uint32_t c, std::uint32_t d, float t) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        float a = float((c >> shift) & 0xff);
        float b = float((d >> shift) & 0xff);
        // From 0x00 to 0xff at t 0.28 this is 71.4, so 71. A t outside 0 to 1 overshoots and is
        // clamped per channel below, so it cannot spill into the neighbouring channel.
        long v = std::lround(a + (b - a) * t);
        out |= std::uint32_t(std::clamp(v, 0L, 255L)) << shift;
    }
    return out;
}

void draw_vertical_gradient_rounded(gui::Painter& p, const Rect& r, std::uint32_t top, std::uint32_t bottom,
                                    std::size_t steps, float top_radius, float bottom_radius) {
    // Only turns the palette words into colours; the shared UI painter does the drawing.
    quova_ui::chrome::draw_vertical_gradient_rounded(p, r, theme::color(top), theme::color(bottom), steps, top_radius,
                                                     bottom_radius);
}

void draw_vertical_fade(gui::Painter& p, const Rect& r, std::uint32_t rgb, std::uint8_t top_alpha,
                        std::uint8_t bottom_alpha) {
    quova_ui::chrome::draw_vertical_fade(p, r, theme::color(rgb), top_alpha, bottom_alpha);
}

void draw_metal_bands(gui::Painter& p, const Rect& r, std::uint32_t face_top, std::uint32_t face_bottom, float radius,
                      float hh, float sh) {
    const auto& w = pal();
    float h = r.height();
    // Does nothing on dark palettes, when both strengths are 0, or on faces too low to hold two
    // bands. Callers can therefore call it without checking first.
    if ((w.metal_highlight_permille == 0 && w.metal_shadow_permille == 0) || h <= 2 || !light()) {
        return;
    }
    // Strengths are in thousandths, capped so that a mix never goes past the highlight or shadow
    // colour.
    float hi_t = std::min(float(w.metal_highlight_permille) / 1000.0f, 1.0f);
    float sh_t = std::min(float(w.metal_shadow_permille) / 1000.0f, 1.0f);
    float band_bottom = r.top() + std::min(hh, h);
    Rect hi{r.min, {r.right(), band_bottom}};
    std::uint32_t hi_top = mix_words(face_top, w.highlight, hi_t);
    // The band ends in the colour an even face gradient has at that depth, so it melts into the
    // face without a seam: 10 points into a height of 40 is a quarter of the way from face_top to
    // face_bottom. The caller must pass the colours the face was painted with.
    std::uint32_t hi_bottom = mix_words(face_top, face_bottom, std::clamp((band_bottom - r.top()) / h, 0.0f, 1.0f));
    draw_vertical_gradient_rounded(p, hi, hi_top, hi_bottom, 8, radius, 0);
    float band_top = r.bottom() - std::min(sh, h);
    Rect lo{{r.left(), band_top}, r.max};
    // The same match from below: a 10-point band on a height of 40 starts three quarters of the
    // way down the gradient, then darkens toward the shadow.
    std::uint32_t lo_top = mix_words(face_top, face_bottom, std::clamp(1.0f - (r.bottom() - band_top) / h, 0.0f, 1.0f));
    std::uint32_t lo_bottom = mix_words(face_bottom, w.shadow, sh_t);
    draw_vertical_gradient_rounded(p, lo, lo_top, lo_bottom, 8, 0, radius);
}

void draw_beveled_control(gui::Painter& p, const Rect& r, std::uint32_t face_top, std::uint32_t face_bottom,
                          std::uint32_t edge, float radius) {
    const auto& w = pal();
    float h = r.height();
    if (light()) {
        // Two stacked translucent rectangles, the second wider and fainter, imitate a soft shadow.
        // They reach up to 3 points past the sides and 6 below, so the caller's clip and spacing
        // must leave room. They come first because the face has to cover their middle.
        p.rect_filled(Rect{{r.left() - 1, r.top() + 0.5f}, {r.right() + 1, r.bottom() + 2.5f}},
                      CornerRadius::same(radius_byte(radius + 1)), word_alpha(w.shadow, 58));
        p.rect_filled(Rect{{r.left() - 3, r.top()}, {r.right() + 3, r.bottom() + 6}},
                      CornerRadius::same(radius_byte(radius + 3)), word_alpha(w.shadow, 28));
    } else {
        p.rect_filled(Rect{{r.left() - 1, r.top() + 0.5f}, {r.right() + 1, r.bottom() + 2.5f}},
                      CornerRadius::same(radius_byte(radius + 1)), Color::black_alpha(72));
    }
    draw_vertical_gradient_rounded(p, r, face_top, face_bottom, 10, radius, radius);
    // The bands go over the face but under the outline and edge lines, which would otherwise be
    // painted over.
    draw_metal_bands(p, r, face_top, face_bottom, radius, band(h, 0.45f, 18), band(h, 0.3f, 7));
    p.rect_stroke(r, CornerRadius::same(radius_byte(radius)), Stroke{1, word_alpha(edge, 210)});
    Color top_line, bottom_line;
    if (light()) {
        top_line = theme::color(w.highlight);
        bottom_line =
            theme::color(mix_words(face_bottom, w.shadow, std::min(float(w.metal_shadow_permille) / 1000.0f, 1.0f)));
    } else {
        // The strength scales a small top alpha: 500 thousandths of 26 gives 13. The cap at 255
        // keeps a large strength from wrapping in the byte.
        top_line =
            word_alpha(w.highlight, std::uint8_t(std::min<std::uint32_t>(w.bevel_highlight_permille * 26 / 1000, 255)));
        bottom_line =
            word_alpha(w.shadow, std::uint8_t(std::min<std::uint32_t>(w.bevel_shadow_permille * 110 / 1000, 255)));
    }
    // Both lines stop a radius short of each side, so they stay out of the rounded corners.
    p.line_segment({r.left() + radius, r.top() + 1}, {r.right() - radius, r.top() + 1}, Stroke{1, top_line});
    p.line_segment({r.left() + radius, r.bottom() - 1}, {r.right() - radius, r.bottom() - 1}, Stroke{1, bottom_line});
}

Color bevel_hilight_stroke(std::uint8_t alpha) {
    const auto& w = pal();
    // Scales the given alpha by the palette's strength: alpha 200 at 500 thousandths gives 100.
    // The cap comes before the narrowing, so strengths above 1000 saturate rather than wrap.
    return word_alpha(w.highlight,
                      std::uint8_t(std::min<std::uint32_t>(w.bevel_highlight_permille * alpha / 1000, 255)));
}

Color bevel_shadow_stroke(std::uint8_t alpha) {
    const auto& w = pal();
    return word_alpha(w.shadow, std::uint8_t(std::min<std::uint32_t>(w.bevel_shadow_permille * alpha / 1000, 255)));
}

void draw_chrome_sheen(gui::Painter& p, const Rect& r, std::uint32_t top, std::uint32_t bottom) {
    if (!light()) {
        return;
    }
    const auto& w = pal();
    float h = r.height();
    // Paints no face of its own: between the bands, whatever was drawn before shows through, so
    // top and bottom should be that face's colours. At height 40 the bands are 6.4 and 4.8 points
    // high.
    draw_metal_bands(p, r, top, bottom, 0, band(h, 0.16f, 14), band(h, 0.12f, 9));
    p.line_segment({r.left(), r.top() + 0.5f}, {r.right(), r.top() + 0.5f}, Stroke{1, theme::color(w.highlight)});
    p.line_segment({r.left(), r.bottom() - 0.5f}, {r.right(), r.bottom() - 0.5f}, Stroke{1, word_alpha(w.shadow, 210)});
}

void draw_tab_chip(gui::Painter& p, const Rect& r, bool selected, Color fill, Stroke stroke) {
    if (!light()) {
        // Only this branch uses fill; light palettes take the chip's colours from the palette and
        // keep just the caller's stroke.
        p.rect(r, CornerRadius::same(0), fill, stroke);
        return;
    }
    const auto& w = pal();
    float h = r.height();
    std::uint32_t top = selected ? w.control_face : w.chrome_tone_28;
    std::uint32_t bottom = selected ? w.control_fill : w.panel_deep;
    // Only the top corners are rounded; the square bottom lets the chip stand flush on what lies
    // below it.
    draw_vertical_gradient_rounded(p, r, top, bottom, 10, 4, 0);
    draw_metal_bands(p, r, top, bottom, 4, band(h, 0.4f, 12), band(h, 0.22f, 5));
    if (selected) {
        p.line_segment({r.left() + 4, r.top() + 1}, {r.right() - 4, r.top() + 1}, Stroke{1, theme::color(w.highlight)});
    }
    p.rect_stroke(r, CornerRadius{4, 4, 0, 0}, stroke);
}

void draw_track_fill(gui::Painter& p, const Rect& r, std::uint32_t rgb, std::uint8_t alpha, float fill_end_x,
                     float radius) {
    // On light palettes the fill runs one radius past the end point, never past the track. With a
    // track from 0 to 100 and radius 4, an end of 50 fills to 54 and an end of 98 to 100; dark
    // palettes stop at 50 and 98.
    float end = std::min(light() ? fill_end_x + radius : fill_end_x, r.right());
    if (end <= r.left()) {
        return;
    }
    Rect fill{r.min, {end, r.bottom()}};
    if (!light()) {
        p.rect_filled(fill, CornerRadius::same(radius_byte(radius)), word_alpha(rgb, alpha));
        return;
    }
    // The gradient is opaque, so alpha counts only on dark palettes.
    draw_vertical_gradient_rounded(p, fill, mix_words(rgb, pal().highlight, 0.28f), rgb, 10, radius, radius);
}

void draw_panel_borders(gui::Painter& p, const Rect& r, BorderSides sides) {
    const auto& w = pal();
    Stroke dark{1, theme::color(w.divider)};
    // The right and bottom sides get this second, fainter line just inside the dark one; top and
    // left have the dark line alone. The half-point offsets keep each one-point stroke within its
    // own row or column inside the rectangle.
    Stroke inner{1, word_alpha(w.lcd_edge, 70)};
    if (sides.top) {
        p.line_segment({r.left(), r.top() + 0.5f}, {r.right(), r.top() + 0.5f}, dark);
    }
    if (sides.right) {
        p.line_segment({r.right() - 0.5f, r.top()}, {r.right() - 0.5f, r.bottom()}, dark);
        p.line_segment({r.right() - 1.5f, r.top()}, {r.right() - 1.5f, r.bottom()}, inner);
    }
    if (sides.bottom) {
        p.line_segment({r.left(), r.bottom() - 0.5f}, {r.right(), r.bottom() - 0.5f}, dark);
        p.line_segment({r.left(), r.bottom() - 1.5f}, {r.right(), r.bottom() - 1.5f}, inner);
    }
    if (sides.left) {
        p.line_segment({r.left() + 0.5f, r.top()}, {r.left() + 0.5f, r.bottom()}, dark);
    }
}

bool debug_panel(gui::Painter& p, const Rect& r, theme::DebugRegion region) {
    if (!theme::debug_layout()) {
        return false;
    }
    struct Colors {
        std::uint32_t fill, stroke;
    };
    static constexpr Colors kColors[] = {
        {0x7a1f2b, 0xff5a6e}, {0x1f5a36, 0x5cffa0}, {0x155e63, 0x4ff7ff}, {0x1f3a6e, 0x5aa0ff},
        {0x4a2370, 0xc77dff}, {0x7a4410, 0xffb24f}, {0x244a7a, 0x7dc4ff}, {0x2d6a4f, 0x7dffb8},
        {0x8a1d5c, 0xff5ab0}, {0xb8b0a0, 0xff2d2d}, {0x0f6b6b, 0x2dffff},
    };
    // The region's enum value is the index, with no bounds check, so the rows must follow the
    // enum's order and a new region needs a row here.
    const Colors& c = kColors[std::size_t(region)];
    Rect inner = r.shrink(0.5f);
    p.rect_filled(inner, CornerRadius::same(0), theme::color(c.fill));
    p.rect_stroke(inner, CornerRadius::same(0), Stroke{1.5f, theme::color(c.stroke)});
    p.text({inner.left() + 3, inner.top() + 2}, gui::Align2::LeftTop, std::string(theme::debug_region_name(region)),
           quova_ui::fonts::mono_font(9), Color::white());
    return true;
}

}  // namespace quova_app_support::chrome
