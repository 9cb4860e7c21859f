// The pieces every console strip shares, painted the same on part, return and master strips: the group frames
// behind the strips, a strip's accent lines, the dB scale beside a fader, the gain readout, the name plate and a
// return's caption. Each reads the active palette on every call, so a theme change shows on the next frame.
#pragma once

#include <cstdint>
#include <string_view>

#include "gui/painter.h"
#include "quova/app/views/mixer/strip_geometry.h"

namespace quova_app_views_mixer {

/// A rounded frame with an etched inner box whose top edge breaks for the centred title (English, translated here).
void draw_console_group(gui::Painter& p, const gui::Rect& r, std::string_view title);
/// The accent line along a strip's top and the separator between its head controls and its fader.
void draw_console_strip(gui::Painter& p, const gui::Rect& strip, std::uint32_t accent);
/// Seven marks, "+6" down to "-inf", spaced evenly over the fader travel, with their ticks.
void draw_scale_ticks(gui::Painter& p, const gui::Rect& scale);
/// The LCD above the name plate with the gain in dB, or a dash when no value is shown.
void draw_gain_readout(gui::Painter& p, const StripGeometry& g, bool shown, float gain);
/// The plate in the strip's colour, rounded below, with the caption in whichever ink reads on it.
void draw_plate(gui::Painter& p, const gui::Rect& plate, std::uint32_t colour, std::string_view caption);
/// A return strip's caption on a raised face.
void draw_return_caption(gui::Painter& p, const gui::Rect& r, std::string_view caption);

}  // namespace quova_app_views_mixer
