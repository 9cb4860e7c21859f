/*
 * Turns pictograms given in coordinates of a 16-unit square into painter shapes at the size and
 * colour asked for. Icons are first collected as a shape list, which can be used without a
 * painter, while glyphs and readout digits are painted directly. Icons and glyphs share one
 * mapping from grid to screen, so their stroke widths, radii and letter sizes scale with the
 * rectangle. The toolbar key adds layout, pointer response and a hover animation around an icon.
 * The readout has its own cell geometry, scaled from the digit height.
 */
#include "quova/ui/icons.h"

#include <cmath>
#include <numbers>

#include "faderly/form.h"
#include "quova/ui/daw.h"
#include "quova/ui/shade.h"

namespace quova_ui::icons {

using gui::Color;
using gui::Rect;
using gui::Shape;
using gui::Vec2;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// Maps grid units to screen points: origin is where grid (0, 0) lands and u is the length of one
// unit. Lengths such as radii and stroke widths must be multiplied by u separately, since at()
// converts positions only.
struct Grid {
    Vec2 origin;
    float u;
    Vec2 at(float x, float y) const { return origin + Vec2{x * u, y * u}; }
};

// The shorter side sets the scale and the square is centred along the longer one. A 32 × 20
// rectangle at (0, 0) gives u = 1.25 and origin (6, 0), so the drawing is not stretched.
Grid grid_for(const Rect& rect) {
    float side = std::min(rect.width(), rect.height());
    float u = side / 16;
    Vec2 origin = rect.center() - Vec2::splat(side / 2);
    return {origin, u};
}
}  // namespace

gui::ShapeList icon_shapes(IconKind kind, const Rect& rect, Color color) {
    Grid g = grid_for(rect);
    gui::Stroke s{1.5f * g.u, color};
    // With a zero-width stroke or a transparent colour, the line, poly and circle helpers below
    // add no shapes.
    bool empty = s.width <= 0 || color.is_transparent();
    gui::ShapeList out;
    // Coordinates are in grid units but w is in points, so a caller passing a width multiplies it
    // by g.u itself. Zero selects the common stroke width.
    auto line = [&](float x0, float y0, float x1, float y1, float w = 0) {
        if (!empty) {
            out.push_back(Shape::line_segment(g.at(x0, y0), g.at(x1, y1), {w > 0 ? w : s.width, color}));
        }
    };
    // The path is left open; an outline that must close repeats its first point at the end, as the
    // frame of the Image icon does.
    auto poly = [&](std::initializer_list<Vec2> pts) {
        std::vector<Vec2> v;
        for (Vec2 p : pts) {
            v.push_back(g.at(p.x, p.y));
        }
        if (!empty) {
            out.push_back(Shape::line(std::move(v), s));
        }
    };
    auto circle = [&](float x, float y, float r) {
        if (!empty) {
            out.push_back(Shape::circle_stroke(g.at(x, y), r * g.u, s));
        }
    };
    switch (kind) {
        case IconKind::Close:
            line(4, 4, 12, 12);
            line(12, 4, 4, 12);
            break;
        case IconKind::ChevronUp:
            poly({{4, 10}, {8, 6}, {12, 10}});
            break;
        case IconKind::ChevronDown:
            poly({{4, 6}, {8, 10}, {12, 6}});
            break;
        case IconKind::Gear:
            circle(8, 8, 1.8f);
            circle(8, 8, 4.4f);
            // Eight teeth stand 45° apart, reaching from radius 4.6 to 6.4 outside the 4.4 ring;
            // the first runs from (12.6, 8) to (14.4, 8).
            for (int i = 0; i < 8; ++i) {
                float a = float(i) * kPi / 4;
                line(8 + 4.6f * std::cos(a), 8 + 4.6f * std::sin(a), 8 + 6.4f * std::cos(a), 8 + 6.4f * std::sin(a),
                     2.4f * g.u);
            }
            break;
        case IconKind::PopOut:
            poly({{8, 4}, {3, 4}, {3, 13}, {12, 13}, {12, 8}});
            line(7, 9, 13, 3);
            poly({{9, 3}, {13, 3}, {13, 7}});
            break;
        case IconKind::DockIn:
            poly({{8, 4}, {3, 4}, {3, 13}, {12, 13}, {12, 8}});
            line(13, 3, 7.5f, 8.5f);
            poly({{7.5f, 4.5f}, {7.5f, 8.5f}, {11.5f, 8.5f}});
            break;
        case IconKind::ChevronLeft:
            poly({{10, 4}, {6, 8}, {10, 12}});
            break;
        case IconKind::ChevronRight:
            poly({{6, 4}, {10, 8}, {6, 12}});
            break;
        case IconKind::ChevronDownSmall:
            poly({{5, 6.5f}, {8, 9.5f}, {11, 6.5f}});
            break;
        case IconKind::Image:
            poly({{2.5f, 3.5f}, {13.5f, 3.5f}, {13.5f, 12.5f}, {2.5f, 12.5f}, {2.5f, 3.5f}});
            poly({{3.5f, 11.5f}, {6.5f, 8}, {9, 10.5f}, {10.5f, 9}, {12.5f, 11.5f}});
            circle(10.5f, 6.2f, 1.2f);
            break;
        // The braces give the vector its own scope, as a later case label may not jump past its
        // initialisation.
        case IconKind::Globe: {
            circle(8, 8, 5.6f);
            std::vector<Vec2> m;
            // The meridian is an ellipse 5.2 units wide and 11.2 high. Counting to 24 inclusive
            // yields 25 points, the last back at the starting angle, which closes the open path.
            for (int i = 0; i <= 24; ++i) {
                float t = float(i) / 24 * 2 * kPi;
                m.push_back(g.at(8 + 2.6f * std::cos(t), 8 + 5.6f * std::sin(t)));
            }
            if (!empty) {
                out.push_back(Shape::line(std::move(m), s));
            }
            line(2.6f, 8, 13.4f, 8);
            break;
        }
        // Both kinds share the lens, the handle and the horizontal bar; the upright that turns the
        // minus into a plus is added for ZoomIn alone.
        case IconKind::ZoomIn:
        case IconKind::ZoomOut:
            circle(6.5f, 6.5f, 4);
            line(9.5f, 9.5f, 13.5f, 13.5f);
            line(4.5f, 6.5f, 8.5f, 6.5f);
            if (kind == IconKind::ZoomIn) {
                line(6.5f, 4.5f, 6.5f, 8.5f);
            }
            break;
        case IconKind::Fit:
            poly({{6, 3}, {3, 3}, {3, 6}});
            poly({{10, 3}, {13, 3}, {13, 6}});
            poly({{6, 13}, {3, 13}, {3, 10}});
            poly({{10, 13}, {13, 13}, {13, 10}});
            out.push_back(Shape::circle_filled(g.at(8, 8), g.u, color));
            break;
        case IconKind::FitHeight:
            line(2.5f, 2, 13.5f, 2);
            line(2.5f, 14, 13.5f, 14);
            line(8, 4, 8, 12);
            poly({{5.5f, 6.5f}, {8, 4}, {10.5f, 6.5f}});
            poly({{5.5f, 9.5f}, {8, 12}, {10.5f, 9.5f}});
            break;
        // A corner radius of 4 units is half the 8-unit width, so the two ends become semicircles.
        case IconKind::Capsule:
            if (!empty) {
                out.push_back(
                    Shape::rect_stroke(Rect{g.at(4, 1.5f), g.at(12, 14.5f)}, gui::CornerRadius::rounded(4 * g.u), s));
            }
            line(8, 4, 8, 6.5f);
            break;
        case IconKind::TwoBarBox:
            if (!empty) {
                out.push_back(Shape::rect_stroke(Rect{g.at(1.5f, 3), g.at(14.5f, 13.5f)},
                                                 gui::CornerRadius::rounded(2 * g.u), s));
            }
            line(6, 5.5f, 6, 9.5f);
            line(10, 5.5f, 10, 9.5f);
            break;
    }
    return out;
}

void paint_icon(gui::Painter& p, const Rect& rect, IconKind kind, Color color) {
    p.extend(icon_shapes(kind, rect, color));
}

// The space is allocated and the response answered even when the key is out of view; only the
// painting is skipped then.
gui::Response icon_key(gui::Ui& ui, const theme::Theme& t, IconKind kind, float size) {
    // NaN is tested first because std::max(NaN, 18) would return the NaN. Sizes below 18 are
    // raised to 18.
    float s = std::isnan(size) ? 18 : std::max(size, 18.0f);
    Rect r;
    gui::Response resp = ui.allocate_exact_size({s, s}, gui::Sense::click(), &r);
    if (ui.is_rect_visible(r)) {
        // The animation id derives from the key's own id, so keys do not share a fade. The value a
        // drives both the backdrop's opacity and the ink's move from muted to full text colour.
        float a = ui.ctx().animate_bool_responsive(resp.id.with("icon_key_hover"), resp.hovered());
        if (a > 0) {
            ui.painter().rect_filled(r, gui::CornerRadius::same(4), shade::scaled(t.control_face_hi, 0.6f * a));
        }
        Color ink = !resp.enabled ? shade::scaled(t.text_muted, 0.5f) : theme::lerp_color(t.text_muted, t.text, a);
        // The icon takes 60% of the key, 10.8 points on an 18-point key, and sits half a point
        // lower while pressed.
        Rect inner = Rect::from_center_size(r.center() + Vec2{0, resp.is_pointer_button_down_on() ? 0.5f : 0},
                                            Vec2::splat(0.6f * s));
        paint_icon(ui.painter(), inner, kind, ink);
    }
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    return resp;
}

// Glyphs are mostly filled shapes, unlike the stroked icons, and go to the painter in drawing
// order, so later parts lie on top.
void paint_glyph(gui::Painter& p, const Rect& rect, Glyph glyph, Color color) {
    Grid g = grid_for(rect);
    gui::Stroke s{1.5f * g.u, color};
    // The outline must be convex, because it is filled as a convex polygon; a shape with a notch
    // has to be split into several calls.
    auto fill = [&](std::initializer_list<Vec2> pts) {
        std::vector<Vec2> v;
        for (Vec2 q : pts) {
            v.push_back(g.at(q.x, q.y));
        }
        p.add(Shape::convex_polygon(std::move(v), color, {}));
    };
    auto box = [&](float x0, float y0, float x1, float y1, float r = 0.6f) {
        p.rect_filled(Rect{g.at(x0, y0), g.at(x1, y1)}, gui::CornerRadius::rounded(r * g.u), color);
    };
    // The font size follows the grid, so the letter is 11 points high in a 16-point square. It is
    // centred on the rectangle itself.
    auto letter = [&](const char* text) {
        p.text(rect.center(), gui::Align2::CenterCenter, text, gui::FontId::proportional(11 * g.u), color);
    };
    switch (glyph) {
        case Glyph::Play:
            fill({{4.5f, 2.5f}, {13.5f, 8}, {4.5f, 13.5f}});
            break;
        case Glyph::Pause:
            box(4, 3, 7, 13);
            box(9, 3, 12, 13);
            break;
        case Glyph::Stop:
            box(3.5f, 3.5f, 12.5f, 12.5f, 1);
            break;
        case Glyph::Rewind:
            box(2.5f, 3, 4.5f, 13);
            fill({{13.5f, 3}, {5, 8}, {13.5f, 13}});
            break;
        case Glyph::Loop: {
            // Two arcs chasing each other, each ending in an arrow head.
            std::vector<Vec2> top, bottom;
            for (int i = 0; i <= 12; ++i) {
                // Angles from π to 2π trace the upper half, from (3, 8) over (8, 3.8) to (13, 8);
                // adding π to the same angle gives the lower half in the same loop.
                float a = kPi + kPi * float(i) / 12;
                top.push_back(g.at(8 + 5 * std::cos(a), 8 + 4.2f * std::sin(a)));
                bottom.push_back(g.at(8 + 5 * std::cos(a + kPi), 8 + 4.2f * std::sin(a + kPi)));
            }
            p.line(std::move(top), s);
            p.line(std::move(bottom), s);
            fill({{13, 5.5f}, {15, 9}, {11, 9}});
            fill({{3, 10.5f}, {1, 7}, {5, 7}});
            break;
        }
        case Glyph::Metronome:
            fill({{5.5f, 2.5f}, {10.5f, 2.5f}, {13, 13.5f}, {3, 13.5f}});
            // The arm has the same colour as the body behind it, so a wider translucent black line
            // goes down first to keep it visible.
            p.line_segment(g.at(8, 11), g.at(12.5f, 4), {1.3f * g.u, Color::black_alpha(150)});
            p.line_segment(g.at(8, 11), g.at(12.5f, 4), {0.8f * g.u, color});
            box(2.5f, 13, 13.5f, 14.5f, 0.4f);
            break;
        case Glyph::Mute:
            letter("M");
            break;
        case Glyph::Solo:
            letter("S");
            break;
    }
}

namespace {
// Segments a..g of a seven-segment digit, as (x0, y0, x1, y1) on a 6 × 10 cell.
constexpr float kSegments[7][4] = {
    {1, 0.5f, 5, 0.5f},     // a
    {5.5f, 1, 5.5f, 4.5f},  // b
    {5.5f, 5.5f, 5.5f, 9},  // c
    {1, 9.5f, 5, 9.5f},     // d
    {0.5f, 5.5f, 0.5f, 9},  // e
    {0.5f, 1, 0.5f, 4.5f},  // f
    {1, 5, 5, 5},           // g
};
// Indexed by digit. Bit i lights row i of kSegments, so the order of the two tables must change
// together.
constexpr std::uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
// The advance to the next character. A digit takes 7.2 units of its height's tenth, against a cell
// 6 units wide, and the rest is the gap. At height 20 "12.5" measures 3 × 14.4 + 6 = 49.2.
float char_width(char c, float h) {
    return c == '.' || c == ':' ? h * 0.3f : h * 0.72f;
}
}  // namespace

float paint_lcd_text(gui::Painter& p, Vec2 lt, std::string_view text, float h, Color color) {
    float u = h / 10;
    float x = lt.x;
    // The stroke is kept at one point or more, which matters for digit heights below about 9.
    gui::Stroke s{std::max(1.0f, 1.1f * u), color};
    Color ghost = color.gamma_multiply(0.09f);
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            std::uint8_t bits = kDigitSegments[c - '0'];
            for (int i = 0; i < 7; ++i) {
                const auto& sg = kSegments[i];
                // The shift of 0.6 units splits the 1.2-unit gap evenly on both sides of the
                // digit.
                Vec2 a{x + (sg[0] + 0.6f) * u, lt.y + sg[1] * u}, b{x + (sg[2] + 0.6f) * u, lt.y + sg[3] * u};
                // Unlit segments show faintly, as on a real readout.
                p.line_segment(a, b, {s.width, (bits >> i) & 1 ? color : ghost});
            }
        } else if (c == '.') {
            p.circle_filled({x + 1.2f * u, lt.y + 9.4f * u}, 0.75f * u, color);
        } else if (c == ':') {
            p.circle_filled({x + 1.2f * u, lt.y + 3 * u}, 0.7f * u, color);
            p.circle_filled({x + 1.2f * u, lt.y + 7 * u}, 0.7f * u, color);
        }
        // Characters that draw nothing still advance, so a space keeps the following digits in
        // their columns.
        x += char_width(c, h);
    }
    return x - lt.x;
}

}  // namespace quova_ui::icons
