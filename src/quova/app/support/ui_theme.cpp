/*
 * Derives the widget kit's theme from a palette. active() passes the palette in force to
 * from_palette, which fills the general colours first and the chrome record after them. The text
 * colour on accent faces is computed from the accent by readable_text_on. Nothing is cached here,
 * so each call builds the whole theme again.
 */
#include "quova/app/support/ui_theme.h"

#include <algorithm>
#include <cmath>

namespace quova_app_support::ui_theme {

using gui::Color;
using theme::color;

namespace {
// Undoes the sRGB transfer curve, so that luminance is summed over linear light: 0 gives 0, 255
// gives 1, and 128 gives about 0.216.
float linear_channel(std::uint8_t byte) {
    float x = float(byte) / 255.0f;
    return x <= 0.03928f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
}  // namespace

// Compares the WCAG contrast ratios, (lighter + 0.05) / (darker + 0.05), against white at
// luminance 1 and black at 0. Grey 128 has l near 0.216, so white scores about 3.9 and black about
// 5.3, and black wins. Alpha plays no part.
Color readable_text_on(Color c) {
    float l = 0.2126f * linear_channel(c.r) + 0.7152f * linear_channel(c.g) + 0.0722f * linear_channel(c.b);
    float with_white = (std::max(l, 1.0f) + 0.05f) / (std::min(l, 1.0f) + 0.05f);
    float with_black = (std::max(l, 0.0f) + 0.05f) / (std::min(l, 0.0f) + 0.05f);
    return with_white >= with_black ? Color::white() : Color::black();
}

quova_ui::theme::Theme from_palette(const theme::Palette& p) {
    quova_ui::theme::Theme t{};
    t.bg = color(p.bg);
    t.panel = color(p.panel);
    t.panel_raised = color(p.panel_raised);
    t.text = color(p.text);
    t.text_muted = color(p.text_muted);
    t.accent = color(p.accent);
    t.warn = color(p.warn);
    t.border = color(p.border);
    t.outline = color(p.outline);
    t.track = color(p.track);
    t.control_face = color(p.control_face);
    t.control_face_hi = color(p.control_face_hi);
    t.primary = color(p.accent);
    // Needs t.primary, set just above. on_accent can reuse the result because primary and accent
    // both come from p.accent.
    t.on_primary = readable_text_on(t.primary);
    t.danger = color(p.danger);
    t.on_accent = t.on_primary;

    // The fields after tone_42 keep the dark set's values in every palette.
    auto& c = t.chrome;
    // Replaces the whole record, so it must come before the assignments below or it would wipe
    // them.
    c = quova_ui::theme::Chrome::dark();
    c.highlight = color(p.highlight);
    c.shadow = color(p.shadow);
    c.bevel_highlight_permille = p.bevel_highlight_permille;
    c.bevel_shadow_permille = p.bevel_shadow_permille;
    c.metal_highlight_permille = p.metal_highlight_permille;
    c.metal_shadow_permille = p.metal_shadow_permille;
    // Clamped before narrowing: a depth of 300 becomes 255 instead of wrapping to 44.
    c.depth = std::uint8_t(std::min<std::uint32_t>(p.depth, 255));
    c.tone_07 = color(p.divider);
    c.lcd_edge = color(p.lcd_edge);
    c.fader_track_top = color(p.fader_track_top);
    c.fader_track_bottom = color(p.fader_track_bottom);
    c.fader_slot = color(p.fader_slot);
    c.cap_base = color(p.cap_base);
    c.knob_socket = color(p.knob_socket);
    c.tone_14 = color(p.thumb_face);
    c.tone_15 = color(p.chrome_tone_15);
    c.knob_hover = color(p.knob_hover);
    c.key_face_top = color(p.control_face);
    c.key_face_bottom = color(p.key_face_bottom);
    c.key_hover_top = color(p.control_face_hi);
    c.key_hover_bottom = color(p.key_hover_bottom);
    c.key_pressed_top = color(p.key_pressed_top);
    c.key_pressed_bottom = color(p.key_pressed_bottom);
    c.key_primary_top = color(p.key_primary_top);
    c.key_primary_bottom = color(p.key_primary_bottom);
    c.segment_well = color(p.panel_deep);
    c.tone_26 = color(p.control_fill);
    c.segment_hover = color(p.hover_fill);
    c.tone_28 = color(p.chrome_tone_28);
    c.tone_29 = color(p.canvas_bg);
    c.input_fill = color(p.extreme_bg);
    c.meter_bezel = color(p.track);
    c.rim = color(p.rim);
    c.key_edge = color(p.border);
    c.key_label = color(p.text_secondary);
    c.edge = color(p.edge);
    c.tone_36 = color(p.button_edge);
    c.accent_edge = color(p.accent);
    c.peak_marker = color(p.warn);
    c.segment_selected_edge = color(p.violet);
    c.well = color(p.lcd_face);
    c.tone_41 = color(p.lcd_text);
    c.tone_42 = color(p.lcd_caption);
    return t;
}

quova_ui::theme::Theme active() {
    return from_palette(theme::active_palette());
}

}  // namespace quova_app_support::ui_theme
