/*
 * Translates the application's theme into the form kit's palette, then uses that palette to
 * restyle menus while keeping the caller's own widget fills.
 */
#include "quova/ui/daw.h"

#include <cmath>

#include "faderly/menu.h"

namespace quova_ui::daw {

faderly::theme::DawTheme daw_theme(const theme::Theme& t) {
    faderly::theme::DawTheme d;
    const auto& c = t.chrome;
    d.shadow = c.shadow;
    d.panel = t.panel;
    d.well = c.well;
    d.edge = c.edge;
    d.highlight = c.highlight;
    d.text_dim = c.text_dim;
    d.text_faint = c.text_faint;
    d.accent = t.accent;
    d.amber = t.warn;
    d.danger = t.danger;
    d.ok = c.led_green;
    d.text = t.text;
    d.text_secondary = t.text_muted;
    d.lcd_text = gui::Color::hex(0xfff2d8);
    d.lcd_bg = gui::Color::hex(0x1a2028);
    d.cap_top = c.cap_light;
    // The midpoint is worked in float and rounded half up, so 10 and 13 give 11.5 and then 12.
    auto avg = [](std::uint8_t a, std::uint8_t b) { return std::uint8_t(std::round((float(a) + float(b)) / 2)); };
    d.cap_mid = gui::Color::rgb(avg(c.cap_light.r, c.cap_shade.r), avg(c.cap_light.g, c.cap_shade.g),
                                avg(c.cap_light.b, c.cap_shade.b));
    d.cap_bottom = c.cap_base;
    d.led_green = c.led_green;
    d.led_amber = c.led_amber;
    d.led_red = c.led_red;
    d.led_off = c.cap_base;
    return d;
}

void apply_menu_style(gui::Style& style, const theme::Theme& t) {
    auto& w = style.visuals.widgets;
    // These fills are read before the kit restyles and written back afterwards, so hovered, active
    // and open widgets keep the caller's backgrounds whatever the kit sets.
    gui::Color hovered = w.hovered.bg_fill, active = w.active.bg_fill, open = w.open.bg_fill;
    faderly::menu::apply_menu_style(style, daw_theme(t));
    w.hovered.bg_fill = hovered;
    w.active.bg_fill = active;
    w.open.bg_fill = open;
}

}  // namespace quova_ui::daw
