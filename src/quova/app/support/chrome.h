// The shell's own hardware-look painters. Colours are palette words (0xRRGGBB) and the hardware strengths are
// read from the active palette: the light palettes get brushed-metal bands, highlights and soft shadows, the
// dark ones flat fills. Also the layout debugging overlay.
#pragma once

#include <array>
#include <cstdint>

#include "gui/painter.h"
#include "quova/app/support/palettes.h"

namespace quova_app_support::chrome {

/// A palette word at an alpha, premultiplied.
[[nodiscard]] gui::Color word_alpha(std::uint32_t rgb, std::uint8_t alpha);
/// Each channel moved from `c` toward `d` by t, rounded half away from zero; opaque.
[[nodiscard]] std::uint32_t mix_words(std::uint32_t c, std::uint32_t d, float t);

void draw_vertical_gradient_rounded(gui::Painter& p, const gui::Rect& r, std::uint32_t top, std::uint32_t bottom,
                                    std::size_t steps, float top_radius, float bottom_radius);
void draw_vertical_fade(gui::Painter& p, const gui::Rect& r, std::uint32_t rgb, std::uint8_t top_alpha,
                        std::uint8_t bottom_alpha);
void draw_metal_bands(gui::Painter& p, const gui::Rect& r, std::uint32_t face_top, std::uint32_t face_bottom,
                      float radius, float highlight_height, float shadow_height);
void draw_beveled_control(gui::Painter& p, const gui::Rect& r, std::uint32_t face_top, std::uint32_t face_bottom,
                          std::uint32_t edge, float radius);
[[nodiscard]] gui::Color bevel_hilight_stroke(std::uint8_t alpha);
[[nodiscard]] gui::Color bevel_shadow_stroke(std::uint8_t alpha);
void draw_chrome_sheen(gui::Painter& p, const gui::Rect& r, std::uint32_t top, std::uint32_t bottom);
void draw_tab_chip(gui::Painter& p, const gui::Rect& r, bool selected, gui::Color fill, gui::Stroke stroke);
void draw_track_fill(gui::Painter& p, const gui::Rect& r, std::uint32_t rgb, std::uint8_t alpha, float fill_end_x,
                     float radius);

struct BorderSides {
    bool top = true;
    bool right = true;
    bool bottom = true;
    bool left = true;
};
void draw_panel_borders(gui::Painter& p, const gui::Rect& r, BorderSides sides);

/// Paints the region in its overlay colours with its name when the layout overlay is on; answers whether.
bool debug_panel(gui::Painter& p, const gui::Rect& r, theme::DebugRegion region);

}  // namespace quova_app_support::chrome
