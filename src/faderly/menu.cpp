/*
 * Lays out and paints menu rows, and supplies the frame and style of the popup around them. A row
 * measures its label, key caps and chevron to choose a width, reserves the space, reports itself,
 * and then paints, cutting the label to what the right-hand parts leave. Rows keep no state: the
 * caller passes the check state in and acts on the returned response. apply_menu_style takes its
 * fill, stroke and shadow from menu_frame, so popups styled by either look alike.
 */
#include "faderly/menu.h"

#include <cmath>

#include "faderly/form.h"
#include "faderly/paint.h"

namespace faderly::menu {

using gui::Color;
using gui::Rect;
using gui::Vec2;
using theme::fade;
using theme::lerp_color;

// Paints a tinted plate with an accent bar at its left. The bar is 2 wide and lies over two
// fainter ones, 3 and 5 wide, all centred 3 from the edge, so it seems to glow; it must come last
// to stay crisp.
void paint_row_highlight(gui::Painter& p, const theme::DawTheme& t, const Rect& r, bool pressed) {
    bool light = t.is_light();
    // apply_menu_style uses the same four fractions for ordinary widgets, so change both together
    // to keep rows and widgets matching.
    float f = pressed ? (light ? 0.16f : 0.60f) : (light ? 0.10f : 0.42f);
    p.rect_filled(r, gui::CornerRadius::same(4), fade(t.well, f));
    p.hline(r.left() + 4, r.right() - 4, r.top() + 0.5f, {1, fade(t.shadow, light ? 0.22f : 0.55f)});
    p.hline(r.left() + 4, r.right() - 4, r.bottom() - 0.5f,
            {1, light ? fade(t.highlight, 0.55f) : fade(t.text, 0.05f)});
    p.rect_filled(Rect::ltrb(r.left() + 0.5f, r.top() + 3.5f, r.left() + 5.5f, r.bottom() - 3.5f),
                  gui::CornerRadius::same(3), fade(t.accent, 0.16f));
    p.rect_filled(Rect::ltrb(r.left() + 1.5f, r.top() + 4.5f, r.left() + 4.5f, r.bottom() - 4.5f),
                  gui::CornerRadius::same(2), fade(t.accent, 0.35f));
    p.rect_filled(Rect::ltrb(r.left() + 2, r.top() + 5, r.left() + 4, r.bottom() - 5), gui::CornerRadius::same(1),
                  lerp_color(t.accent, light ? t.highlight : t.text, 0.2f));
}

// An unchecked lamp looks the same whether enabled or not; only a checked one fades when disabled,
// losing its glow and glint.
void paint_row_indicator(gui::Painter& p, const theme::DawTheme& t, Vec2 c, bool checked, bool enabled) {
    bool light = t.is_light();
    if (!checked) {
        p.circle_filled(c, 3, form::led_unlit(t));
        p.circle_stroke(c, 3, {1, light ? fade(t.shadow, 0.3f) : fade(t.edge, 0.9f)});
    } else if (enabled) {
        paint::glow(p, c, 8, fade(t.accent, 0.32f));
        p.circle_filled(c, 3, t.accent);
        p.circle_filled({c.x - 0.6f, c.y - 0.8f}, 1.3f, lerp_color(t.accent, light ? t.highlight : t.text, 0.6f));
    } else {
        p.circle_filled(c, 3, fade(t.accent, 0.4f));
    }
}

void paint_chevron_right(gui::Painter& p, Color color, float x, float y, float s) {
    p.line({{x - 0.55f * s, y - s}, {x + 0.55f * s, y}, {x - 0.55f * s, y + s}}, {1.5f, color});
}

gui::Response MenuItem::ui(gui::Ui& ui) const {
    auto label_l = ui.fonts().layout_no_wrap(label, gui::FontId::proportional(13), Color{});
    float w_keys = 0;
    for (const auto& k : shortcut) {
        w_keys += form::keycap_width(ui.painter(), k).x + 3;
    }
    if (!shortcut.empty()) {
        w_keys -= 3;
    }
    float chevron = submenu ? 12 : 0;
    float gap = submenu && w_keys > 0 ? 6 : 0;
    // Left inset 28, 18 before the keys, right padding 8. A label of 60 with keys of 16 and 28,
    // joined by a gap of 3, needs 60 + 28 + 18 + 47 + 8 = 161, which leaves the label 63 when it
    // is painted.
    float width = std::ceil(label_l->size().x + 28 + 18 + w_keys + chevron + gap + 8);
    // A row spans its column, so that it answers the pointer along its whole width; only while a justified menu
    // measures itself does it ask for no more than it needs.
    if (!ui.layout().horizontal_justify() || !ui.is_sizing_pass()) {
        width = std::max(width, ui.available_width());
    }
    Rect r;
    // A disabled row senses hover only, so it takes up its space but does not answer clicks.
    gui::Response resp = ui.allocate_exact_size({width, 24}, enabled ? gui::Sense::click() : gui::Sense::hover(), &r);
    gui::WidgetInfo info = gui::WidgetInfo::labeled(
        check_state ? (radio ? gui::WidgetRole::RadioButton : gui::WidgetRole::Checkbox) : gui::WidgetRole::Button,
        enabled && resp.enabled, label);
    info.selected = check_state;
    resp.widget_info(info);
    if (!ui.is_rect_visible(r)) {
        return resp;
    }
    gui::Painter& p = ui.painter();
    float cy = r.center().y;
    if (enabled && resp.hovered()) {
        paint_row_highlight(p, theme, r, resp.is_pointer_button_down_on());
    }
    if (check_state) {
        // The label starts at 28 with or without this lamp, so checkable and plain rows line up.
        paint_row_indicator(p, theme, {r.left() + 15, cy}, *check_state, enabled);
    }
    Color label_color =
        !enabled ? fade(theme.text_secondary, 0.6f) : (danger && resp.hovered() ? theme.danger : theme.text);
    float x = r.right() - 8;
    if (submenu) {
        // Moves the centre left by half the chevron's width, 0.55 * 3.5 = 1.925, and half its 1.5
        // stroke, so that the tip ends at x.
        paint_chevron_right(p, resp.hovered() ? theme.text : theme.text_secondary, x - 1.925f - 0.75f, cy, 3.5f);
        x -= shortcut.empty() ? 12 : 18;
    }
    // Caps are placed from the right edge inwards, so the list is walked backwards to read in its
    // own order.
    for (auto it = shortcut.rbegin(); it != shortcut.rend(); ++it) {
        float w = form::keycap_width(p, *it).x;
        form::paint_keycap(p, theme, Rect::ltrb(x - w, cy - 8, x, cy + 8), *it);
        x -= w + 3;
    }
    auto l = form::truncated_galley(p, label, gui::FontId::proportional(13), label_color,
                                    std::max(x - 12 - (r.left() + 28), 1.0f));
    p.galley({r.left() + 28, cy - l->size().y / 2}, l, label_color);
    return resp;
}

// Draws the row as a radio button but does not change the selection; the caller does that when the
// response reports a click.
gui::Response option(gui::Ui& ui, const theme::DawTheme& t, bool selected, std::string_view label) {
    MenuItem item;
    item.label = std::string(label);
    item.theme = t;
    item.check_state = selected;
    item.radio = true;
    return item.ui(ui);
}

gui::Frame menu_frame(const theme::DawTheme& t) {
    gui::Frame f;
    f.inner_margin = gui::Margin::same(4);
    f.corner_radius = gui::CornerRadius::same(7);
    f.fill = lerp_color(t.panel, t.is_light() ? t.highlight : t.text, 0.05f);
    f.stroke = {1, lerp_color(t.edge, t.text, 0.1f)};
    f.shadow = {{0, 6}, 18, 0, Color::black_alpha(110)};
    return f;
}

void apply_menu_style(gui::Style& s, const theme::DawTheme& t) {
    gui::Frame f = menu_frame(t);
    bool light = t.is_light();
    s.visuals.window_fill = f.fill;
    s.visuals.window_stroke = f.stroke;
    s.visuals.menu_corner_radius = gui::CornerRadius::same(7);
    s.visuals.popup_shadow = f.shadow;
    s.spacing.menu_margin = gui::Margin::same(4);
    auto set = [&](gui::WidgetVisuals& w, float frac) {
        w.bg_stroke = {0, Color{}};
        w.fg_stroke = {1, t.text};
        w.corner_radius = gui::CornerRadius::same(4);
        w.bg_fill = fade(t.well, frac);
        w.weak_bg_fill = fade(t.well, frac);
    };
    set(s.visuals.widgets.hovered, light ? 0.10f : 0.42f);
    set(s.visuals.widgets.open, light ? 0.10f : 0.42f);
    set(s.visuals.widgets.active, light ? 0.16f : 0.60f);
    s.visuals.selection = {fade(t.accent, 0.22f), {1, t.text}};
}

}  // namespace faderly::menu
