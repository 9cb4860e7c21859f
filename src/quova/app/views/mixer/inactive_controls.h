// How a strip's pan knob, fader and gain readout look when they cannot act: flat and inert without per-part mixing
// (single-buffer playback), and a "shared" readout for a part that plays through its bank's one output.
#pragma once

#include "gui/painter.h"

namespace quova_app_views_mixer {

/// A flat disc with a ring and a pointer at the knob value `value` (0 to 1), over the circle inscribed in `r`.
void paint_flat_knob(gui::Painter& p, const gui::Rect& r, float value);
/// A flat rail filling `rail` and a cap at the fader fraction `fraction`.
void paint_flat_fader(gui::Painter& p, const gui::Rect& rail, float fraction);
/// The LCD of the gain readout `lcd` saying "shared" instead of a level.
void paint_shared_readout(gui::Painter& p, const gui::Rect& lcd);

}  // namespace quova_app_views_mixer
