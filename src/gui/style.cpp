/*
 * Supplies the built-in dark and light palettes and answers which text colour or font applies. A
 * new Style starts with five text styles and the dark palette; callers can then change single
 * fields. Text colours are resolved on each call, so a later change to an override or to the
 * non-interactive widget colours takes effect at once.
 */
#include "gui/style.h"

namespace gui {

Color Visuals::text_color() const {
    return override_text_color.value_or(widgets.noninteractive.fg_stroke.color);
}

Color Visuals::weak_text() const {
    // An explicit weak colour wins. Otherwise it derives from text_color(), so an override of the
    // text colour also reaches weak text.
    if (weak_text_color) {
        return *weak_text_color;
    }
    return text_color().gamma_multiply(0.6f);
}

namespace {
// Both strokes have the same type, so swapping background and foreground still compiles; the
// border comes first. Every state gets corner radius 2.
WidgetVisuals widget(Color bg, Color weak_bg, Stroke bg_stroke, Stroke fg, float expansion) {
    WidgetVisuals w;
    w.bg_fill = bg;
    w.weak_bg_fill = weak_bg;
    w.bg_stroke = bg_stroke;
    w.fg_stroke = fg;
    w.corner_radius = CornerRadius::same(2);
    w.expansion = expansion;
    return w;
}
}  // namespace

// Fields not assigned here, such as the window corner radius and disabled_alpha, keep the defaults
// of the struct. light() assigns the same set of fields, so a colour added to one belongs in the
// other too.
Visuals Visuals::dark() {
    Visuals v;
    v.dark_mode = true;
    // The fill equals panel_fill, so these widgets blend into a panel. The foreground here is also
    // the default text colour, and the border is what noninteractive_stroke() answers.
    v.widgets.noninteractive =
        widget(Color::hex(0x1b1b1b), Color::hex(0x1b1b1b), {1, Color::hex(0x3c3c3c)}, {1, Color::hex(0x8c8c8c)}, 0);
    // The empty stroke has width 0, so a resting widget has no border until it is hovered or
    // pressed.
    v.widgets.inactive = widget(Color::hex(0x3c3c3c), Color::hex(0x3c3c3c), {}, {1, Color::hex(0xb4b4b4)}, 0);
    // Expansion 1 makes the background grow by a point under the pointer; the active state keeps
    // that growth, so a press does not shrink it back.
    v.widgets.hovered =
        widget(Color::hex(0x464646), Color::hex(0x464646), {1, Color::hex(0x969696)}, {1.5f, Color::hex(0xf0f0f0)}, 1);
    v.widgets.active = widget(Color::hex(0x373737), Color::hex(0x373737), {1, Color::white()}, {2, Color::white()}, 1);
    v.widgets.open =
        widget(Color::hex(0x1b1b1b), Color::hex(0x2d2d2d), {1, Color::hex(0x3c3c3c)}, {1, Color::hex(0xd2d2d2)}, 0);
    v.selection = {Color::rgb(0, 92, 128), {1, Color::rgb(192, 222, 255)}};
    v.hyperlink_color = Color::rgb(90, 170, 255);
    // Alpha 0 with non-zero channels adds light under premultiplied blending instead of covering:
    // over the panel's 27 it gives 32.
    v.faint_bg_color = Color::premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = Color::hex(0x0a0a0a);
    v.code_bg_color = Color::hex(0x404040);
    v.warn_fg_color = Color::rgb(255, 143, 0);
    v.error_fg_color = Color::rgb(255, 0, 0);
    // The fields are offset, blur, spread and colour. The light palette uses the same geometry
    // with alpha 25 instead of 96.
    v.window_shadow = {{10, 20}, 15, 0, Color::black_alpha(96)};
    v.window_fill = Color::hex(0x1b1b1b);
    v.window_stroke = {1, Color::hex(0x3c3c3c)};
    v.panel_fill = Color::hex(0x1b1b1b);
    v.popup_shadow = {{6, 10}, 8, 0, Color::black_alpha(96)};
    v.text_cursor.stroke = {2, Color::rgb(192, 222, 255)};
    return v;
}

Visuals Visuals::light() {
    Visuals v;
    v.dark_mode = false;
    v.widgets.noninteractive =
        widget(Color::hex(0xf8f8f8), Color::hex(0xf8f8f8), {1, Color::hex(0xbebebe)}, {1, Color::hex(0x505050)}, 0);
    v.widgets.inactive = widget(Color::hex(0xe6e6e6), Color::hex(0xe6e6e6), {}, {1, Color::hex(0x3c3c3c)}, 0);
    v.widgets.hovered =
        widget(Color::hex(0xdcdcdc), Color::hex(0xdcdcdc), {1, Color::hex(0x696969)}, {1.5f, Color::black()}, 1);
    v.widgets.active = widget(Color::hex(0xa5a5a5), Color::hex(0xa5a5a5), {1, Color::black()}, {2, Color::black()}, 1);
    v.widgets.open =
        widget(Color::hex(0xdcdcdc), Color::hex(0xdcdcdc), {1, Color::hex(0xa0a0a0)}, {1, Color::black()}, 0);
    v.selection = {Color::rgb(144, 209, 255), {1, Color::rgb(0, 83, 125)}};
    v.hyperlink_color = Color::rgb(0, 155, 255);
    v.faint_bg_color = Color::premultiplied(5, 5, 5, 0);
    v.extreme_bg_color = Color::hex(0xffffff);
    v.code_bg_color = Color::hex(0xe6e6e6);
    v.warn_fg_color = Color::rgb(255, 100, 0);
    v.error_fg_color = Color::rgb(255, 0, 0);
    v.window_shadow = {{10, 20}, 15, 0, Color::black_alpha(25)};
    v.window_fill = Color::hex(0xf8f8f8);
    v.window_stroke = {1, Color::hex(0xbebebe)};
    v.panel_fill = Color::hex(0xf8f8f8);
    v.popup_shadow = {{6, 10}, 8, 0, Color::black_alpha(25)};
    v.text_cursor.stroke = {2, Color::rgb(0, 83, 125)};
    return v;
}

Style::Style() {
    text_styles = {
        {TextStyle::Small, FontId::proportional(9)},    {TextStyle::Body, FontId::proportional(12.5f)},
        {TextStyle::Monospace, FontId::monospace(12)},  {TextStyle::Button, FontId::proportional(12.5f)},
        {TextStyle::Heading, FontId::proportional(18)},
    };
    visuals = Visuals::dark();
}

// A style missing from the map falls back to the size that Body starts with, so erasing an entry
// is harmless. override_text_style is not consulted here; the caller has to apply it.
FontId Style::font(TextStyle s) const {
    if (auto it = text_styles.find(s); it != text_styles.end()) {
        return it->second;
    }
    return FontId::proportional(12.5f);
}

}  // namespace gui
