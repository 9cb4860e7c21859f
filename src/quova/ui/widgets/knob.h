// The rotary knob: a metal dome or a flat face with value arcs, over a value in 0..1.
#pragma once

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::knob {

struct KnobStyle {
    float default_value = 0;
    bool flat = false;
    bool shadow = false;
    bool show_scale = false;
    bool bipolar = false;
};

/// 44 × 44; dragged vertically, scrolled, double-clicked to its default. Marked changed when the value changed.
gui::Response knob(gui::Ui& ui, const theme::Theme& t, const KnobStyle& style, float& value);
/// The unsnapped value during a drag, kept in memory; starts from `current` on the frame the drag starts.
float drag_value(gui::Ui& ui, const gui::Response& r, bool fine, float current);
/// 3π/4 + v·3π/2 with y down: 0 at the lower left, 0.5 straight up, 1 at the lower right.
float angle_for(float value);
void paint_dome(gui::Painter& p, const theme::Theme& t, const KnobStyle& style, const gui::Rect& r, bool active,
                float value);
void paint_flat(gui::Painter& p, const theme::Theme& t, const KnobStyle& style, const gui::Rect& r, bool active,
                float value);

}  // namespace quova_ui::widgets::knob
