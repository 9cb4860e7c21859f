// The fixed grid every mixer strip is laid out on: where strip k and the master strip stand in the pane's content,
// how tall the strips are, and the ten rectangles that every strip kind (part, return, bank, master) draws into.
#pragma once

#include <cstddef>

#include "gui/geometry.h"

namespace quova_app_views_mixer {

// All values are toolkit points; x grows to the right, y downwards.
inline constexpr float kStripPitch = 96;
inline constexpr float kStripWidth = 88;
inline constexpr float kStripMargin = 10;
/// The master strip stands this far past the slot of the last part or return strip.
inline constexpr float kMasterGap = 4;
/// The strips begin this far below the content's top; the content is this much taller than the strips.
inline constexpr float kStripTopInset = 32;
inline constexpr float kContentExtraHeight = 40;
/// Below this height the pane scrolls vertically rather than squeezing the fader.
inline constexpr float kMinStripHeight = 316;

/// The horizontal extent of one strip.
struct StripSpan {
    float x0 = 0;
    float x1 = 0;
    float cx = 0;
};

/// The pane's content for `strip_count` part and return strips plus the master strip.
struct MixerContent {
    float width = 0;
    float height = 0;
    /// Top and bottom of every strip.
    float strip_top = 0;
    float strip_bottom = 0;
};

/// Strip k, counting part strips first and then return strips, from the content's left edge.
StripSpan strip_span(float content_left, std::size_t k);
/// The master strip after `strip_count` part and return strips.
StripSpan master_span(float content_left, std::size_t strip_count);
MixerContent mixer_content(float content_top, float available_height, std::size_t strip_count);

/// The rectangles of one strip; built once per drawn strip and read whole by the painters.
struct StripGeometry {
    gui::Rect mute;
    gui::Rect solo;
    gui::Rect fx;
    gui::Rect route;
    gui::Rect pan;
    gui::Rect freeze;
    gui::Rect ticks;
    gui::Rect fader;
    gui::Rect meter;
    gui::Rect plate;
};

StripGeometry strip_geometry(const StripSpan& span, float top, float bottom);

/// The fader's travel: its rectangle less 30 at each end; the top is the axis's fraction 1, the bottom fraction 0.
gui::Rect fader_travel(const StripGeometry& g);
/// The height on the fader travel of a level in dB, along the meters' shared axis.
float fader_y(const StripGeometry& g, float db);
/// The gain readout: 64 by 16, centred on the strip, its centre 12 above the name plate.
gui::Rect gain_readout(const StripGeometry& g);

}  // namespace quova_app_views_mixer
