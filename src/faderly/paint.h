// Geometry and shape builders of the hardware look: gradient rounded rectangles as meshes, radial gradients,
// glows, soft shadows and colour-interpolated arc bands.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/painter.h"
#include "gui/shape.h"

namespace faderly::paint {

/// The gradient colour at height y of a rectangle: the top colour above it, the bottom colour below.
gui::Color color_at_y(const gui::Rect& rect, gui::Color top, gui::Color bottom, float y);
/// Four corner arcs of n + 1 points each, clockwise on screen from the right end of the top edge.
std::vector<gui::Vec2> rounded_rect_perimeter(const gui::Rect& rect, unsigned segments, float radius);
/// A vertical gradient over a rounded rectangle: one mesh of 397 vertices.
gui::Shape gradient_rect_shape(const gui::Rect& rect, std::uint8_t radius, gui::Color top, gui::Color bottom);
/// The same with a float radius, rounded to the nearest whole number and clamped to 0..255.
gui::Shape gradient_rect_shape(const gui::Rect& rect, float radius, gui::Color top, gui::Color bottom);
gui::ShapeIdx radial_gradient(gui::Painter& painter, gui::Vec2 center, float radius, gui::Color inner,
                              gui::Color outer);
gui::ShapeIdx glow(gui::Painter& painter, gui::Vec2 center, float radius, gui::Color color);
void soft_shadow_circle(gui::Painter& painter, gui::Vec2 center, float radius, float strength);
gui::Shape soft_shadow_rect_shape(const gui::Rect& rect, float corner_radius, float strength);
/// A band between two radii over an angle range (0 straight up, clockwise), shading from one colour to another.
void arc_band(gui::Painter& painter, gui::Vec2 center, float r0, float r1, float start, float end, gui::Color c0,
              gui::Color c1);

}  // namespace faderly::paint
