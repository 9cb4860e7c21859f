// The skinned kit's colour set: sixteen colours of the active palette and the hardware-look record.
#pragma once

#include <cstdint>

#include "gui/color.h"

namespace quova_ui::theme {

/// Highlights and shadows with their strengths (thousandths), LCD, fader, knob-cap and meter colours.
struct Chrome {
    gui::Color highlight, shadow;
    std::uint32_t bevel_highlight_permille, bevel_shadow_permille, metal_highlight_permille, metal_shadow_permille;
    std::uint8_t depth;
    gui::Color tone_07, lcd_edge, fader_track_top, fader_track_bottom, fader_slot, cap_base, knob_socket, tone_14,
        tone_15, knob_hover, key_face_top, key_face_bottom, key_hover_top, key_hover_bottom, key_pressed_top,
        key_pressed_bottom, key_primary_top, key_primary_bottom, segment_well, tone_26, segment_hover, tone_28, tone_29,
        input_fill, meter_bezel, rim, key_edge, key_label, edge, tone_36, accent_edge, peak_marker,
        segment_selected_edge, well, tone_41, tone_42, tone_43, text_dim, text_faint, tone_46, tone_47, tone_48,
        cap_light, cap_highlight, cap_shade, tone_52, meter_low, led_green, led_amber, led_red;

    /// The dark set (the "Studio Dark" palette's chrome).
    static Chrome dark();
};

struct Theme {
    gui::Color bg, panel, panel_raised, text, text_muted, accent, warn, border, outline, track, control_face,
        control_face_hi, primary, on_primary, danger, on_accent;
    Chrome chrome;

    /// Relative luminance of `bg` below 0.5.
    [[nodiscard]] bool is_dark() const;
};

/// Channel interpolation of the stored bytes, t clamped to 0..1, premultiplied by the interpolated alpha.
gui::Color lerp_color(gui::Color a, gui::Color b, float t);

}  // namespace quova_ui::theme
