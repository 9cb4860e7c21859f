// Segmented LED level meters: ballistics over the shared dB axis, and the vertical and horizontal painters.
#pragma once

#include "gui/painter.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::meter {

struct MeterChannel {
    float level = -60;
    float peak = -60;
    float hold = 0;
    /// Takes the newest linear peak and the seconds since the last frame.
    void update(float linear_peak, float dt);
};

float axis_fraction(float db);
float axis_db(float fraction);
void paint_vertical(gui::Painter& p, const theme::Theme& t, const gui::Rect& r, const MeterChannel& ch);
void paint_horizontal(gui::Painter& p, const theme::Theme& t, const gui::Rect& r, const MeterChannel& ch);

}  // namespace quova_ui::widgets::meter
