/*
 * Runs an immediate-mode rotary knob and paints it in one of two looks. Each frame knob takes its
 * space, applies drag, wheel and double-click to the caller's value in that order, snaps a bipolar
 * value to the centre, reports it for accessibility and hands it to paint_flat or paint_dome. Both
 * painters aim the pointer through angle_for, and paint_flat repeats its 3π/4 start and 3π/2 range
 * for the arcs, so these must change together. The only state kept between frames is the drag
 * position that drag_value stores.
 */
#include "quova/ui/widgets/knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "faderly/paint.h"
#include "quova/ui/chrome.h"
#include "quova/ui/hardware.h"

namespace quova_ui::widgets::knob {

using gui::Color;
using gui::Vec2;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
Vec2 dir(float a) {
    return {std::cos(a), std::sin(a)};
}

// Approximates the arc with 32 straight pieces. A negative sweep runs anticlockwise on screen from
// start.
void arc(gui::Painter& p, Vec2 c, float r, float start, float sweep, float width, Color color) {
    std::vector<Vec2> pts;
    for (int i = 0; i <= 32; ++i) {
        pts.push_back(c + dir(start + sweep * float(i) / 32) * r);
    }
    p.line(std::move(pts), {color.is_transparent() ? 0.0f : width, color});
}
}  // namespace

// Values outside 0..1 stop at the ends. With y down a growing angle turns clockwise: 0.25 gives
// 135° + 67.5° = 202.5°, left and a little up.
float angle_for(float v) {
    return 3 * kPi / 4 + std::clamp(v, 0.0f, 1.0f) * 3 * kPi / 2;
}

// Keeps the position from before knob's centre snap. Continuing from the snapped value would trap
// slow drags at 0.5: 2 points up add only 0.016, which snaps back, while the stored 0.516 reaches
// 0.532 on the next such frame and leaves. Full travel takes 125 points, or 1250 with fine.
float drag_value(gui::Ui& ui, const gui::Response& r, bool fine, float current) {
    gui::Id key = r.id.with("unsnapped_drag");
    auto& data = ui.ctx().data();
    std::optional<float> stored = data.get_temp<float>(key);
    float v = (r.drag_started() || !stored) ? current : *stored;
    float dy = ui.input().pointer.delta.y;
    v = std::clamp(v - dy * (fine ? 0.0008f : 0.008f), 0.0f, 1.0f);
    data.insert_temp(key, v);
    return v;
}

gui::Response knob(gui::Ui& ui, const theme::Theme& t, const KnobStyle& style, float& value) {
    gui::Rect r;
    gui::Response resp = ui.allocate_exact_size({44, 44}, gui::Sense::click_and_drag(), &r);
    if (ui.is_enabled()) {
        if (resp.dragged()) {
            value = drag_value(ui, resp, ui.input().modifiers.shift, value);
            resp.mark_changed();
        }
        float dy = ui.input().raw_scroll_delta.y;
        // Only the direction of the wheel counts, one 0.02 step per frame. NaN needs its own test
        // because it passes dy != 0 and would then step down.
        if (resp.hovered() && dy != 0 && !std::isnan(dy)) {
            value = std::clamp(value + (dy > 0 ? 0.02f : -0.02f), 0.0f, 1.0f);
            resp.mark_changed();
        }
        // Handled last, so the default wins over a drag or scroll in the same frame.
        if (resp.double_clicked()) {
            value = style.default_value;
            resp.mark_changed();
        }
    }
    if (style.bipolar && std::abs(value - 0.5f) <= 0.03f) {
        value = 0.5f;
    }
    gui::WidgetInfo info = gui::WidgetInfo::labeled(gui::WidgetRole::Slider, true, "");
    info.value = value;
    resp.widget_info(info);
    if (ui.is_rect_visible(r)) {
        bool active = resp.hovered() || resp.dragged();
        if (style.flat) {
            paint_flat(ui.painter(), t, style, r, active, value);
        } else {
            paint_dome(ui.painter(), t, style, r, active, value);
        }
    }
    return resp;
}

void paint_dome(gui::Painter& p, const theme::Theme& t, const KnobStyle& style, const gui::Rect& rect, bool active,
                float value) {
    const auto& c = t.chrome;
    Vec2 ctr = rect.center();
    float r = std::min(rect.width(), rect.height()) / 2;
    if (active) {
        p.circle_filled(ctr, r + 2, chrome::translucent(c.highlight, 24));
    }
    faderly::paint::radial_gradient(p, ctr, r, c.knob_socket, c.cap_base);
    p.circle_stroke(ctr, r - 0.5f, {0.8f, c.rim});
    if (style.show_scale) {
        for (int i = 0; i <= 24; ++i) {
            float tt = float(i) / 24;
            // A bipolar scale lights the ticks on the value's side of the centre, up to the value:
            // 0.75 lights ticks 12 to 18.
            bool lit = style.bipolar
                           ? ((tt - 0.5f) * (value - 0.5f) >= 0 && std::abs(tt - 0.5f) <= std::abs(value - 0.5f))
                           : tt <= value;
            Vec2 d = dir(angle_for(tt));
            p.line_segment(ctr + d * (r - 4), ctr + d * (r - 1.5f), {1, lit ? c.cap_highlight : c.cap_shade});
        }
    }
    float rc = r * 15.0f / 22.0f;
    if (style.shadow) {
        faderly::paint::soft_shadow_circle(p, ctr, rc, 1);
    }
    hardware::dome(p, c, ctr.x, ctr.y, rc);
    Vec2 d = dir(angle_for(value));
    // The wider dark line goes first and stays visible as an edge around the narrower bright one.
    p.line_segment(ctr + d * (0.68f * rc), ctr + d * (rc - 2), {3, c.cap_base});
    p.line_segment(ctr + d * (0.68f * rc), ctr + d * (rc - 2), {1.8f, c.cap_highlight});
    if (style.bipolar) {
        p.line_segment({ctr.x, rect.top() + 1}, {ctr.x, rect.top() + 4}, {1.5f, c.cap_highlight});
    }
}

void paint_flat(gui::Painter& p, const theme::Theme& t, const KnobStyle& style, const gui::Rect& rect, bool active,
                float value) {
    Vec2 ctr = rect.center();
    float v = std::clamp(value, 0.0f, 1.0f);
    float r = std::min(rect.width(), rect.height()) / 2 - 2;
    if (style.show_scale) {
        arc(p, ctr, r, 3 * kPi / 4, 3 * kPi / 2, 3, t.track);
        // The value arc grows from the centre when bipolar, otherwise from the start. A bipolar
        // 0.25 gives a sweep of -67.5°, back from the top.
        float s = style.bipolar ? 0.5f : 0.0f;
        float sweep = (v - s) * 3 * kPi / 2;
        if (std::abs(sweep) > 0.0001f) {
            arc(p, ctr, r, 3 * kPi / 4 + s * 3 * kPi / 2, sweep, 3, t.accent);
        }
        // Makes room for the ring: at 44 points the ring lies at radius 20 and the face shrinks to
        // 15.5.
        r -= 4.5f;
    }
    auto scale = [](Color c, float k) {
        auto f = [k](std::uint8_t x) { return std::uint8_t(std::round(float(x) * k)); };
        return Color::premultiplied(f(c.r), f(c.g), f(c.b), f(c.a));
    };
    Color top = t.control_face_hi;
    Color bottom = scale(t.control_face, 0.75f);
    if (active) {
        top = theme::lerp_color(t.control_face_hi, t.chrome.knob_hover, 0.25f);
        auto f = [](std::uint8_t a, std::uint8_t b, float k) {
            return std::uint8_t(std::round(float(a) + (float(b) - float(a)) * k));
        };
        Color kh = t.chrome.knob_hover;
        bottom = Color::rgb(f(bottom.r, kh.r, 0.15f), f(bottom.g, kh.g, 0.15f), f(bottom.b, kh.b, 0.15f));
    }
    // A triangle fan: vertex 0 is the centre and 1 to 49 the rim, whose last point repeats the
    // first to close the circle. Rim colours follow height, from top to bottom.
    gui::Mesh m;
    m.colored_vertex(ctr, theme::lerp_color(top, bottom, 0.5f));
    for (int i = 0; i <= 48; ++i) {
        Vec2 q = ctr + dir(float(i) * 2 * kPi / 48) * r;
        m.colored_vertex(q, theme::lerp_color(top, bottom, (q.y - (ctr.y - r)) / (2 * r)));
    }
    for (std::uint32_t i = 2; i <= 49; ++i) {
        m.add_triangle(0, i - 1, i);
    }
    p.mesh(std::move(m));
    p.circle_stroke(ctr, r, {1, t.outline});
    Vec2 d = dir(angle_for(v));
    p.line_segment(ctr + d * (0.25f * r), ctr + d * (0.85f * r), {2, t.text});
}

}  // namespace quova_ui::widgets::knob
