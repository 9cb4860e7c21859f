/*
 * Draws and runs the controls of a hardware-styled panel. Painters turn a theme, a rectangle and a
 * ControlState into layered gradients, lines and rims, and the ui and show methods combine them
 * with interactive widgets. Space is reserved before the visibility test, so layout does not
 * depend on what is visible. Numbers are held by pointer and written in place during the pass that
 * edits them. The slider embeds the value field on a copy of its number, and the combo field takes
 * its popup's look from the menu code.
 */
#include "faderly/form.h"

#include <cmath>

#include "faderly/menu.h"
#include "faderly/paint.h"
#include "gui/popup.h"
#include "gui/widgets.h"

namespace faderly::form {

using gui::Color;
using gui::Rect;
using gui::Vec2;
using theme::fade;
using theme::lerp_color;

namespace {
// Lower limit for steps, speeds and spans, which keeps the divisions by step and span away from
// zero. It is also the difference a new value must exceed to count as a change.
constexpr double kEpsilon = 2.220446049250313e-16;
Color x_color(const DawTheme& t) {
    return t.is_light() ? t.highlight : t.text;
}
float pick(const DawTheme& t, float light, float dark) {
    return t.is_light() ? light : dark;
}
gui::Shape line(Vec2 a, Vec2 b, float w, Color c) {
    return gui::Shape::line_segment(a, b, {w, c});
}
gui::Shape outline(const Rect& r, float radius, Color c, float w = 1, gui::StrokeKind k = gui::StrokeKind::Inside) {
    return gui::Shape::rect_stroke(r, gui::CornerRadius::rounded(radius), {w, c}, k);
}
}  // namespace

// The braces fill the four bools by position, so this order must match the fields of ControlState;
// a swap would still compile.
ControlState ControlState::of(const gui::Response& r) {
    return {r.hovered(), r.has_focus(), r.is_pointer_button_down_on(), !r.enabled};
}

// Builds the recess from back to front, as later shapes cover earlier ones: fill, dark top line,
// light bottom line, rim, and an outer ring when focused. For the rim colour disabled wins over
// focused, and focused over hovered.
gui::Shape well_shape(const DawTheme& t, const Rect& r, ControlState s, float radius) {
    gui::ShapeList list;
    bool light = t.is_light();
    Color top = light ? lerp_color(t.panel, t.shadow, 0.17f) : lerp_color(t.well, t.panel, 0.22f);
    Color bottom = light ? lerp_color(t.panel, t.shadow, 0.07f) : lerp_color(t.well, t.panel, 0.52f);
    // The cast selects the byte overload of gradient_rect_shape, so the radius is truncated: the
    // slider groove's 2.5 becomes 2, where the float overload would round it to 3. The clamp keeps
    // the conversion in range.
    list.push_back(paint::gradient_rect_shape(r, std::uint8_t(std::clamp(int(radius), 0, 255)), top, bottom));
    float inset = std::max(radius, 2.0f);
    list.push_back(line({r.left() + inset, r.top() + 1}, {r.right() - inset, r.top() + 1}, 1,
                        fade(t.shadow, pick(t, 0.3f, 0.85f))));
    list.push_back(line({r.left() + inset, r.bottom() - 0.5f}, {r.right() - inset, r.bottom() - 0.5f}, 1,
                        fade(x_color(t), pick(t, 0.8f, 0.07f))));
    Color rim = s.disabled  ? fade(t.edge, 0.6f)
                : s.focused ? fade(t.accent, 0.9f)
                : s.hovered ? lerp_color(t.edge, t.text_secondary, 0.35f)
                            : t.edge;
    list.push_back(outline(r, radius, rim));
    if (s.focused) {
        list.push_back(outline(r.expand(1), radius + 1, fade(t.accent, 0.22f), 2, gui::StrokeKind::Outside));
    }
    return list;
}

gui::ShapeIdx paint_well(gui::Painter& p, const DawTheme& t, const Rect& r, ControlState s) {
    return p.add(well_shape(t, r, s, 4));
}

gui::Shape lcd_slab_shape(const DawTheme& t, const Rect& r, ControlState s) {
    gui::ShapeList list;
    Color x = x_color(t);
    list.push_back(paint::gradient_rect_shape(r, std::uint8_t(4), lerp_color(t.well, t.shadow, 0.55f), t.well));
    list.push_back(
        gui::Shape::rect_filled(Rect::ltrb(r.left() + 3, r.top() + 2, r.right() - 3, r.top() + 0.42f * r.height()),
                                gui::CornerRadius::same(2), fade(x, 0.025f)));
    list.push_back(line({r.left() + 4, r.top() + 1}, {r.right() - 4, r.top() + 1}, 1, Color::black_alpha(153)));
    list.push_back(
        line({r.left() + 4, r.bottom() - 0.5f}, {r.right() - 4, r.bottom() - 0.5f}, 1, fade(x, pick(t, 0.8f, 0.07f))));
    Color rim = s.focused   ? fade(t.accent, 0.9f)
                : s.hovered ? lerp_color(t.edge, t.text_secondary, 0.3f)
                            : lerp_color(t.edge, t.shadow, 0.3f);
    list.push_back(outline(r, 4, rim));
    return list;
}

Color lcd_ink(const DawTheme& t) {
    return lerp_color(t.accent, x_color(t), 0.3f);
}
Color led_unlit(const DawTheme& t) {
    return t.is_light() ? lerp_color(t.led_off, t.panel, 0.45f) : t.led_off;
}

// At rest the light tint is on top and the shadow tint below; pressing swaps them and drops the
// shadow and top highlight, so the key looks pushed in. The shadow has to be added before the
// face, or it would darken it.
void paint_cap(gui::Painter& p, const DawTheme& t, const Rect& r, ControlState s, float radius) {
    bool light = t.is_light();
    Color x = x_color(t);
    Color top, bottom;
    if (s.pressed) {
        top = lerp_color(t.panel, t.shadow, pick(t, 0.16f, 0.3f));
        bottom = lerp_color(t.panel, x, pick(t, 0.3f, 0.05f));
    } else {
        float f = s.hovered && !s.disabled ? 0.14f : 0.09f;
        top = lerp_color(t.panel, x, light ? 5 * f : f);
        bottom = lerp_color(t.panel, t.shadow, pick(t, 0.14f, 0.32f));
    }
    if (!s.pressed && !s.disabled) {
        p.add(paint::soft_shadow_rect_shape(r, radius, 0.45f));
    }
    p.add(paint::gradient_rect_shape(r, std::uint8_t(std::clamp(int(radius), 0, 255)), top, bottom));
    p.add(outline(r, radius, s.focused ? fade(t.accent, 0.9f) : lerp_color(t.edge, t.shadow, 0.25f)));
    if (!s.pressed) {
        if (light) {
            p.line_segment({r.left() + radius, r.top() + 1.5f}, {r.right() - radius, r.top() + 1.5f},
                           {1, fade(x, 0.9f)});
        } else if (r.width() > 2 * (radius + 2)) {
            // The line is inset by radius + 2 on both sides, so a cap no wider than twice that
            // would make its ends cross; a radius of 4 needs more than 12.
            p.line_segment({r.left() + radius + 2, r.top() + 0.5f}, {r.right() - radius - 2, r.top() + 0.5f},
                           {1, fade(x, 0.13f)});
        }
    }
}

// Draws the slider's thumb. Unlike paint_cap it keeps a shadow while pressed, at half strength,
// and its face gradient is the same in every state.
void paint_mini_cap(gui::Painter& p, const DawTheme& t, const Rect& r, ControlState s) {
    p.add(paint::soft_shadow_rect_shape(r, 2.5f, s.pressed ? 0.35f : 0.7f));
    p.add(paint::gradient_rect_shape(r, std::uint8_t(2), lerp_color(t.cap_mid, t.panel, pick(t, 0.55f, 0.35f)),
                                     lerp_color(t.cap_bottom, t.shadow, 0.35f)));
    Color rim = s.focused   ? fade(t.accent, 0.9f)
                : s.hovered ? lerp_color(t.cap_top, t.panel, 0.35f)
                            : lerp_color(t.shadow, t.edge, 0.4f);
    p.add(outline(r, 3, rim));
    float c = r.center().y;
    for (float dy : {-4.5f, -2.5f, 2.5f, 4.5f}) {
        p.line_segment({r.left() + 2, c + dy}, {r.right() - 2, c + dy}, {1, fade(t.shadow, 0.55f)});
    }
    p.line_segment({r.left() + 1.5f, c}, {r.right() - 1.5f, c}, {1, fade(t.text, 0.85f)});
    if (r.width() > 6) {
        p.line_segment({r.left() + 3, r.top() + 0.5f}, {r.right() - 3, r.top() + 0.5f}, {1, fade(t.text, 0.18f)});
    }
}

// Returns the whole cap size, not only a width: the text plus 8, at least 16, by 16 high. Text 20
// wide gives 28, text 6 wide gives 16. The font must match paint_keycap, or labels would not fit
// the measured cap.
Vec2 keycap_width(gui::Painter& p, std::string_view text) {
    auto l = p.layout_no_wrap(std::string(text), gui::FontId::proportional(10.5f), Color::white());
    return {std::max(l->size().x + 8, 16.0f), 16};
}

void paint_keycap(gui::Painter& p, const DawTheme& t, const Rect& r, std::string_view text) {
    Color x = x_color(t);
    p.add(paint::gradient_rect_shape(r, std::uint8_t(3), lerp_color(t.panel, x, pick(t, 0.4f, 0.07f)),
                                     lerp_color(t.panel, t.shadow, pick(t, 0.08f, 0.25f))));
    p.add(
        outline(r, 3, t.is_light() ? lerp_color(t.edge, t.shadow, 0.2f) : lerp_color(t.edge, t.text_secondary, 0.18f)));
    p.line_segment({r.left() + 3, r.bottom() - 1.5f}, {r.right() - 3, r.bottom() - 1.5f},
                   {1, fade(t.shadow, pick(t, 0.3f, 0.7f))});
    p.text(r.center() - Vec2{0, 0.5f}, gui::Align2::CenterCenter, std::string(text), gui::FontId::proportional(10.5f),
           t.text_secondary);
}

void paint_chevron(gui::Painter& p, Color color, bool down, Vec2 c, float h) {
    float e = down ? 0.55f * h : -0.55f * h;
    p.line({{c.x - h, c.y - e}, {c.x, c.y + e}, {c.x + h, c.y - e}}, {1.5f, color});
}

void paint_etched_hline(gui::Painter& p, const DawTheme& t, float left, float right, float y) {
    // Aims at the middle of a pixel row so that one-unit lines stay sharp at a scale of one: y
    // 10.3 gives a dark line at 10.5 and a light one at 11.5, read together as a groove.
    float yy = std::round(y) + 0.5f;
    p.hline(left, right, yy, {1, fade(t.shadow, pick(t, 0.28f, 0.75f))});
    p.hline(left, right, yy + 1, {1, fade(x_color(t), pick(t, 0.8f, 0.06f))});
}

gui::Response etched_separator(gui::Ui& ui, const DawTheme& t) {
    Rect r;
    gui::Response resp = ui.allocate_exact_size({ui.available_width(), 6}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r)) {
        // Subtracting 1 makes the pair straddle the middle of the strip: with its top at 20 the
        // centre is 23 and the lines fall at 22.5 and 23.5.
        float y = std::round(r.center().y - 1) + 0.5f;
        ui.painter().hline(r.left(), r.right(), y, {1, fade(t.shadow, pick(t, 0.28f, 0.75f))});
        ui.painter().hline(r.left(), r.right(), y + 1, {1, fade(x_color(t), pick(t, 0.8f, 0.06f))});
    }
    return resp;
}

std::shared_ptr<const gui::TextLayout> truncated_galley(gui::Painter& p, std::string_view text, const gui::FontId& font,
                                                        Color color, float max_width) {
    gui::LayoutJob job = gui::LayoutJob::single_section(std::string(text), gui::TextFormat::simple(font, color));
    job.wrap = gui::TextWrapping::truncate_at(std::max(max_width, 1.0f));
    return p.layout_job(std::move(job));
}

Rect ink_rect(const gui::TextLayout& layout) {
    return layout.ink_rect();
}

// ---- field label and action key

gui::Response FieldLabel::ui(gui::Ui& ui) const {
    Rect r;
    gui::Response resp = ui.allocate_exact_size({width, 24}, gui::Sense::hover(), &r);
    if (ui.is_rect_visible(r) && !text.empty()) {
        auto l = truncated_galley(ui.painter(), text, gui::FontId::proportional(12.5f), theme.text_secondary, width);
        ui.painter().galley({r.right() - l->size().x, r.center().y - l->size().y / 2}, l, theme.text_secondary);
    }
    if (!text.empty()) {
        resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Label, true, std::string(text)));
    }
    return resp;
}

// The key is as wide as its text plus 28, plus 14 for an LED, but at least min_width: text 40 wide
// gives 82 with an LED, while a plain key's 68 is raised to the default 72.
gui::Response ActionKey::ui(gui::Ui& ui) const {
    auto l = ui.fonts().layout_no_wrap(std::string(text), gui::FontId::proportional(13), Color{});
    float g = tone != KeyTone::Plain ? 14 : 0;
    Rect r;
    gui::Response resp =
        ui.allocate_exact_size({std::max(l->size().x + g + 28, min_width), 26}, gui::Sense::click(), &r);
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::Button, resp.enabled, std::string(text)));
    if (ui.is_rect_visible(r)) {
        ControlState s = ControlState::of(resp);
        paint_cap(ui.painter(), theme, r, s, 4);
        // LED and text are centred as one group. The LED takes 6 and a gap of 8 follows, which
        // makes up the 14 added to x0 before the text.
        float x0 = r.center().x - (l->size().x + g) / 2;
        float y = r.center().y + (s.pressed ? 0.5f : 0);
        if (tone != KeyTone::Plain) {
            bool lit = tone == KeyTone::Primary ? resp.enabled : resp.hovered();
            Color c = tone == KeyTone::Primary ? theme.accent : theme.danger;
            Vec2 led{x0 + 3, y};
            if (lit) {
                paint::glow(ui.painter(), led, 7, fade(c, 0.45f));
                ui.painter().circle_filled(led, 3, lerp_color(c, x_color(theme), 0.25f));
            } else {
                ui.painter().circle_filled(led, 3, led_unlit(theme));
                ui.painter().circle_stroke(led, 3, {1, fade(theme.shadow, pick(theme, 0.3f, 0.6f))});
            }
            x0 += 14;
        }
        if (!text.empty()) {
            Color tc = resp.enabled ? theme.text : fade(theme.text_secondary, 0.7f);
            ui.painter().galley({x0, y - l->size().y / 2}, l, tc);
        }
    }
    return resp;
}

// ---- value field

ValueField::ValueField(double& v, double lo, double hi)
    : value(&v), min(lo), max(hi), speed(std::max((hi - lo) / 200.0, kEpsilon)) {}

gui::Response ValueField::ui(gui::Ui& ui) const {
    Rect r;
    ui.allocate_exact_size({width, 24}, gui::Sense::hover(), &r);
    // The slab must lie behind the number, yet its rim depends on hover and focus that are known
    // only once the number has been added. The placeholder holds its position in the paint order;
    // adding the slab last would cover the digits.
    gui::ShapeIdx slab = ui.painter().add_placeholder();
    Color ink = lcd_ink(theme);
    gui::UiBuilder b;
    b.max_rect = r;
    b.layout = gui::Layout::centered_and_justified(gui::Direction::LeftToRight);
    gui::Ui child = ui.new_child(b);
    gui::Visuals& v = child.visuals_mut();
    v.text_cursor.stroke = {1.5f, ink};
    v.selection = {fade(theme.accent, 0.35f), {1, theme.text}};
    v.extreme_bg_color = Color::transparent();
    gui::DragValue dv(*value);
    dv.range(min, max).speed(speed).fixed_decimals(int(decimals)).suffix(suffix).frameless(true);
    dv.font(gui::FontId::monospace(12)).text_color(ink);
    gui::Response resp = child.add(dv);
    if (ui.is_rect_visible(r)) {
        ControlState s;
        s.hovered = resp.hovered();
        // Typing happens under a separate id derived from the number's own, so focus is checked
        // there too; otherwise the rim would lose its accent while the user types.
        s.focused = resp.has_focus() || resp.dragged() || ui.ctx().memory().has_focus(resp.id.with("drag_value_edit"));
        ui.painter().set(slab, lcd_slab_shape(theme, r, s));
    }
    return resp;
}

// ---- form slider

FormSlider::FormSlider(double& v, double lo, double hi)
    : min(lo), max(hi), value(&v), step(std::max((hi - lo) / 100.0, kEpsilon)) {}

// show divides by the step when it snaps, so zero and negative steps must not be stored.
FormSlider& FormSlider::set_step(double s) {
    step = std::max(s, kEpsilon);
    return *this;
}

// Handles one pass in a fixed order: pointer, keys, painting, then the value field. The thumb
// therefore shows pointer and key changes at once, whereas an edit made in the field reaches it in
// the next pass. changed reports an edit, committed the end of one.
FormSliderOutput FormSlider::show(gui::Ui& ui) const {
    FormSliderOutput out;
    double& V = *value;
    float total = width.value_or(ui.available_width());
    float saved_spacing = ui.spacing().item_spacing.x;
    // The gap must equal the 8 subtracted from the track's width below: a total of 300 with a
    // field of 60 leaves a track of 232. The caller's spacing is restored near the end, so a
    // return in between would leave it altered.
    ui.spacing_mut().item_spacing.x = 8;
    Rect T;
    gui::Id id = id_salt ? ui.make_persistent_id(*id_salt) : ui.next_auto_id();
    ui.allocate_exact_size({std::max(total - value_width - 8, 40.0f), 24}, gui::Sense::hover(), &T);
    gui::Response track = ui.interact(T, id, gui::Sense::click_and_drag());
    if (track.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::ResizeHorizontal);
    }
    double span = std::max(max - min, kEpsilon);
    // Travel is inset by 6 so that the thumb, 10 wide and centred on the value, stays inside the
    // track at both ends. The smallest track, 40 wide, still leaves 28 to divide by.
    float xl = T.left() + 6, xr = T.right() - 6;
    bool pointer_changed = false;
    if (track.enabled && (track.dragged() || track.clicked() || track.is_pointer_button_down_on())) {
        if (auto px = track.interact_pointer_pos()) {
            double t = std::clamp(double((px->x - xl) / (xr - xl)), 0.0, 1.0);
            double raw = min + span * t;
            // Steps count from min, not from zero: with min 1 and step 2 the stops are 1, 3, 5.
            // Rounding can pass the end, hence the second clamp: on 0 to 10 with step 4, raw 10
            // becomes 12 and is brought back to 10.
            double snapped = min + step * std::round((raw - min) / step);
            snapped = std::clamp(snapped, min, max);
            if (std::abs(snapped - V) > kEpsilon) {
                V = snapped;
                pointer_changed = true;
            }
        }
    }
    if (track.clicked() || track.drag_started() ||
        (track.is_pointer_button_down_on() && ui.input().primary_pressed())) {
        track.request_focus();
    }
    bool key_step = false;
    if (track.enabled && track.has_focus()) {
        ui.ctx().memory().set_focus_lock_filter(id, {false, true, true, false});
        const gui::InputState& in = ui.input();
        // Opposite presses in one pass cancel out and repeated ones add up. Keys do not snap: at
        // 37.4 with step 1, Right gives 38.4 and Shift+Right 37.5.
        int d = in.num_presses(gui::Key::ArrowRight) + in.num_presses(gui::Key::ArrowUp) -
                in.num_presses(gui::Key::ArrowLeft) - in.num_presses(gui::Key::ArrowDown);
        double s = in.modifiers.shift ? step / 10 : step;
        double n = std::clamp(V + double(d) * s, min, max);
        if (in.key_pressed(gui::Key::Home)) {
            n = min;
        }
        if (in.key_pressed(gui::Key::End)) {
            n = max;
        }
        if (std::abs(n - V) > kEpsilon) {
            V = n;
            track.mark_changed();
            key_step = true;
        }
    }
    if (pointer_changed) {
        track.mark_changed();
    }
    out.changed = pointer_changed || key_step;
    // A stopped drag commits even without a change in this pass, as its moves were reported
    // earlier; a click commits only together with a change.
    bool pointer_commit = track.drag_stopped() || (track.clicked() && out.changed);
    std::string shown = gui::format_fixed(V, int(decimals)) + std::string(suffix);
    gui::WidgetInfo info = gui::WidgetInfo::labeled(gui::WidgetRole::Slider, track.enabled, shown);
    info.value = V;
    track.widget_info(info);
    if (ui.is_rect_visible(T)) {
        gui::Painter& p = ui.painter();
        float c = T.center().y;
        ControlState gs;
        gs.hovered = track.hovered();
        gs.focused = track.has_focus();
        p.add(well_shape(theme, Rect::ltrb(T.left() + 1, c - 2.5f, T.right() - 1, c + 2.5f), gs, 2.5f));
        float q = float(std::clamp((V - min) / span, 0.0, 1.0));
        float xf = xl + (xr - xl) * q;
        if (xf - (T.left() + 2) > 1) {
            Color base = track.enabled ? theme.accent : fade(theme.text_secondary, 0.6f);
            Color top = lerp_color(base, theme.is_light() ? theme.highlight : theme.text, 0.18f);
            p.add(paint::gradient_rect_shape(Rect::ltrb(T.left() + 2, c - 1.5f, xf, c + 1.5f), std::uint8_t(2), top,
                                             lerp_color(base, theme.shadow, 0.25f)));
        }
        for (int i = 0; i <= 4; ++i) {
            float x = xl + (xr - xl) * float(i) / 4;
            p.vline(x, c + 5.5f, i == 2 ? c + 9 : c + 8, {1, fade(theme.text_secondary, 0.35f)});
        }
        paint_mini_cap(p, theme, Rect::from_center_size({xf, c}, {10, 16}), ControlState::of(track));
    }
    // The field edits a copy, so that its edits can be told apart from the pointer and key changes
    // already stored in V.
    double copy = V;
    ValueField vf(copy, min, max);
    vf.theme = theme;
    vf.decimals = decimals;
    vf.suffix = suffix;
    vf.speed = step;
    vf.width = value_width;
    out.value_response = vf.ui(ui);
    // Field edits set out.changed but do not mark the track's response, so callers should read
    // out.changed to catch them all.
    if (std::abs(copy - V) > kEpsilon) {
        V = copy;
        out.changed = true;
    }
    bool value_commit = out.value_response.drag_stopped() || out.value_response.lost_focus();
    ui.spacing_mut().item_spacing.x = saved_spacing;
    out.response = track;
    // A key step commits at once, having no release to wait for. The field commits when its drag
    // stops or its focus is lost.
    out.committed = key_step || pointer_commit || value_commit;
    return out;
}

// ---- combo field

gui::Id ComboField::popup_id(const gui::Ui& ui) const {
    // Callers must pass the same region that show receives, since another region gives an id that
    // is not this field's popup.
    return ui.make_persistent_id(id_salt).with("popup");
}

// Paints the closed field, then lets body fill the popup if it is open. body must hold a callable,
// since invoking an empty std::function throws std::bad_function_call.
ComboOutput ComboField::show(gui::Ui& ui, const std::function<void(gui::Ui&)>& body) const {
    float w = width.value_or(ui.available_width());
    // Written as a negated comparison so that NaN also becomes 48; w < 48 would let it through.
    if (!(w >= 48)) {
        w = 48;
    }
    Rect r;
    ui.allocate_exact_size({w, 24}, gui::Sense::hover(), &r);
    gui::Id id = ui.make_persistent_id(id_salt);
    gui::Response resp = ui.interact(r, id, gui::Sense::click());
    if (resp.hovered()) {
        ui.ctx().set_cursor_icon(gui::CursorIcon::PointingHand);
    }
    resp.widget_info(gui::WidgetInfo::labeled(gui::WidgetRole::ComboBox, resp.enabled, std::string(text)));
    gui::Id pid = popup_id(ui);
    // Read before the popup below is set up, so a click in this pass does not yet alter how the
    // field is painted.
    bool open = gui::Popup::is_open(ui.ctx(), pid);
    if (ui.is_rect_visible(r)) {
        gui::Painter& p = ui.painter();
        ControlState ws = ControlState::of(resp);
        ws.focused = ws.focused || open;
        paint_well(p, theme, r, ws);
        Rect cap = Rect::ltrb(r.right() - 21, r.top() + 3, r.right() - 3, r.bottom() - 3);
        ControlState cs;
        cs.hovered = resp.hovered();
        cs.pressed = resp.is_pointer_button_down_on() || open;
        paint_cap(p, theme, cap, cs, 3);
        paint_chevron(p, open ? theme.accent : theme.text_secondary, !open, cap.center() + Vec2{0, 0.5f}, 3.5f);
        if (!text.empty()) {
            Color tc = resp.enabled ? theme.text : fade(theme.text_secondary, 0.7f);
            auto l = truncated_galley(p, text, gui::FontId::proportional(13), tc, cap.left() - r.left() - 14);
            p.galley({r.left() + 8, r.center().y - l->size().y / 2}, l, tc);
        }
    }
    float pw = popup_width ? std::max(*popup_width, w) : w;
    gui::Popup popup(pid, resp, gui::PopupKind::Menu);
    popup.toggle_on_click().gap(3).width(pw).frame(menu::menu_frame(theme));
    DawTheme t = theme;
    bool ran = false;
    popup.show([&](gui::Ui& inner) {
        menu::apply_menu_style(inner.style_mut(), t);
        // The 8 is the frame's inner margin of 4 on both sides, set in menu_frame; the two have to
        // change together.
        inner.set_min_width(pw - 8);
        inner.spacing_mut().item_spacing.y = 0;
        body(inner);
        ran = true;
    });
    return {resp, ran};
}

}  // namespace faderly::form
