// Hardware painters: a segment of an LED meter, the domed knob cap and the fader cap.
#pragma once

#include "gui/painter.h"
#include "quova/ui/theme.h"

namespace quova_ui::hardware {

void meter_segment(gui::Painter& p, const gui::Rect& r, gui::Color color, bool lit);
void dome(gui::Painter& p, const theme::Chrome& c, float cx, float cy, float radius);
void fader_cap(gui::Painter& p, const theme::Chrome& c, const gui::Rect& r, bool active);

}  // namespace quova_ui::hardware
