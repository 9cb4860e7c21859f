// Painters of the hardware look drawn from the theme: bevelled faces, metal bands, the LCD surface, vertical
// fades, rounded vertical gradients and the dome mesh.
#pragma once

#include <cstddef>

#include "gui/painter.h"
#include "quova/ui/theme.h"

namespace quova_ui::chrome {

/// The colour at the given alpha, premultiplied.
gui::Color translucent(gui::Color c, std::uint8_t alpha);
/// An opaque mix of the red, green and blue bytes.
gui::Color mix(gui::Color a, gui::Color b, float t);

void draw_vertical_gradient_rounded(gui::Painter& p, const gui::Rect& r, gui::Color top, gui::Color bottom,
                                    std::size_t steps, float top_radius, float bottom_radius);
void draw_rounded_vertical_gradient(gui::Painter& p, const gui::Rect& r, gui::Color top, gui::Color bottom,
                                    std::size_t steps, float radius);
void draw_vertical_fade(gui::Painter& p, const gui::Rect& r, gui::Color c, std::uint8_t top_alpha,
                        std::uint8_t bottom_alpha);
void draw_metal_bands(gui::Painter& p, const theme::Chrome& c, const gui::Rect& r, gui::Color face_top,
                      gui::Color face_bottom, float radius, float highlight_height, float shadow_height);
void draw_beveled_control(gui::Painter& p, const theme::Chrome& c, const gui::Rect& r, gui::Color face_top,
                          gui::Color face_bottom, gui::Color edge, bool drop_shadow, float radius);
void draw_lcd_surface(gui::Painter& p, const theme::Chrome& c, const gui::Rect& r);
gui::Mesh dome_mesh(gui::Color top, gui::Color bottom, float cx, float cy, float radius);

}  // namespace quova_ui::chrome
