// The colours of the hardware look, and the two colour operations every painter of both widget kits uses.
#pragma once

#include "gui/color.h"

namespace faderly::theme {

/// The form kit's colour record; a palette-driven caller builds it from its own theme.
struct DawTheme {
    gui::Color shadow = gui::Color::hex(0x0A0B0E);
    gui::Color panel = gui::Color::hex(0x181A1F);
    gui::Color well = gui::Color::hex(0x08090C);
    gui::Color edge = gui::Color::hex(0x343840);
    gui::Color highlight = gui::Color::hex(0xD6DBE2);
    gui::Color text_dim = gui::Color::hex(0x8C939E);
    gui::Color text_faint = gui::Color::hex(0x484D56);
    gui::Color accent = gui::Color::hex(0x38D9F5);
    gui::Color amber = gui::Color::hex(0xFFB02E);
    gui::Color danger = gui::Color::hex(0xFF403A);
    gui::Color ok = gui::Color::hex(0x48E082);
    gui::Color text = gui::Color::hex(0xE2E7EE);
    gui::Color text_secondary = gui::Color::hex(0x99A3B3);
    gui::Color lcd_text = gui::Color::hex(0xF0D9A8);
    gui::Color lcd_bg = gui::Color::hex(0x2E2216);
    gui::Color cap_top = gui::Color::hex(0x9FA8B3);
    gui::Color cap_mid = gui::Color::hex(0x6F7681);
    gui::Color cap_bottom = gui::Color::hex(0x23262C);
    gui::Color led_green = gui::Color::hex(0x3AE878);
    gui::Color led_amber = gui::Color::hex(0xFFB224);
    gui::Color led_red = gui::Color::hex(0xFF3630);
    gui::Color led_off = gui::Color::hex(0x1C2024);

    /// Painters draw their light variant when the luminance of `panel` exceeds 128.
    [[nodiscard]] bool is_light() const;
};

/// Channel-wise interpolation of the stored (premultiplied) bytes, t clamped to 0..1, truncated, then
/// premultiplied again by the new alpha.
gui::Color lerp_color(gui::Color a, gui::Color b, float t);
/// The colour at a fraction of its opacity (factor clamped to 0..1).
gui::Color fade(gui::Color c, float factor);

}  // namespace faderly::theme
