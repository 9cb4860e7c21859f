/*
 * Holds the dark hardware colours and two pieces of colour arithmetic: a test for dark backgrounds
 * and a blend of two colours. The test converts bytes to linear light before weighing them, while
 * the blend works directly on the stored bytes. None of them keeps state, so they can be called in
 * any order.
 */
#include "quova/ui/theme.h"

#include <algorithm>
#include <cmath>

#include "faderly/theme.h"

namespace quova_ui::theme {

using gui::Color;

Chrome Chrome::dark() {
    auto h = Color::hex;
    Chrome c{};
    c.highlight = h(0xffffff);
    c.shadow = h(0x000000);
    // Strengths are in thousandths: 1000 leaves the bevel at full strength and 0 gives the metal
    // highlight and shadow none.
    c.bevel_highlight_permille = 1000;
    c.bevel_shadow_permille = 1000;
    c.metal_highlight_permille = 0;
    c.metal_shadow_permille = 0;
    c.depth = 0;
    c.tone_07 = h(0x222b37);
    c.lcd_edge = h(0x323d4c);
    c.fader_track_top = h(0x04070c);
    c.fader_track_bottom = h(0x0b1118);
    c.fader_slot = h(0x01030a);
    c.cap_base = h(0x060a10);
    c.knob_socket = h(0x1a2536);
    c.tone_14 = h(0xedf1f7);
    c.tone_15 = h(0xd7deea);
    c.knob_hover = h(0xedf1f7);
    c.key_face_top = h(0x303b4d);
    c.key_face_bottom = h(0x111925);
    // Hovering keeps the resting top colour and lightens only the bottom; the pressed pair below
    // runs from dark to light, the reverse of the resting face, so the key looks pushed in.
    c.key_hover_top = h(0x303b4d);
    c.key_hover_bottom = h(0x141c29);
    c.key_pressed_top = h(0x10161f);
    c.key_pressed_bottom = h(0x1c2430);
    c.key_primary_top = h(0x2f6fb2);
    c.key_primary_bottom = h(0x142945);
    c.segment_well = h(0x080d14);
    c.tone_26 = h(0x192331);
    c.segment_hover = h(0x263142);
    c.tone_28 = h(0x141d2a);
    c.tone_29 = h(0x121820);
    c.input_fill = h(0x05080d);
    c.meter_bezel = h(0x060a10);
    c.rim = h(0x223047);
    c.key_edge = h(0x2f3945);
    c.key_label = h(0x8793a6);
    c.edge = h(0x273348);
    c.tone_36 = h(0x53627f);
    c.accent_edge = h(0x4da3ff);
    c.peak_marker = h(0xffd04d);
    c.segment_selected_edge = h(0xa78bfa);
    c.well = h(0x04070c);
    c.tone_41 = h(0xedf1f7);
    c.tone_42 = h(0x5f6b7d);
    c.tone_43 = h(0xeef1f5);
    c.text_dim = h(0xc5ccd4);
    c.text_faint = h(0x6f7a86);
    c.tone_46 = h(0xcbd2d9);
    c.tone_47 = h(0x454f5a);
    c.tone_48 = h(0x1d242c);
    c.cap_light = h(0xb9c2cc);
    c.cap_highlight = h(0xf2f5f8);
    c.cap_shade = h(0x5c6772);
    c.tone_52 = h(0x2c3540);
    c.meter_low = h(0x1c9850);
    c.led_green = h(0x3fd06e);
    c.led_amber = h(0xffd23c);
    c.led_red = h(0xff4538);
    return c;
}

bool Theme::is_dark() const {
    auto lin = [](std::uint8_t c) {
        double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double l = 0.2126 * lin(bg.r) + 0.7152 * lin(bg.g) + 0.0722 * lin(bg.b);
    return l < 0.5;
}

Color lerp_color(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    // The conversion to int drops the fraction: from 10 to 13 at t = 0.5 gives 11.5, stored as 11.
    auto ch = [t](std::uint8_t x, std::uint8_t y) { return std::min(255, int(float(x) + (float(y) - float(x)) * t)); };
    int r = ch(a.r, b.r), g = ch(a.g, b.g), bl = ch(a.b, b.b), al = ch(a.a, b.a);
    if (al == 0) {
        return {};
    }
    // Two opaque inputs end here at every t, because their interpolated alpha stays 255, so no
    // channel is multiplied.
    if (al == 255) {
        return Color::rgb(std::uint8_t(r), std::uint8_t(g), std::uint8_t(bl));
    }
    auto m = [al](int c) { return Color::multiply_byte(std::uint8_t(c), std::uint8_t(al)); };
    return Color::premultiplied(m(r), m(g), m(bl), std::uint8_t(al));
}

}  // namespace quova_ui::theme
