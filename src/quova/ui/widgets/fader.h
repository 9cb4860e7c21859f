// The channel fader: a metal cap on a rail, positioned absolutely on the meter's dB axis.
#pragma once

#include "gui/ui.h"
#include "quova/ui/theme.h"

namespace quova_ui::widgets::fader {

struct FaderStyle {
    bool drop_shadow = false;
};

/// Answers whether the value changed; a double click resets it.
bool fader_in_rail(gui::Ui& ui, const theme::Theme& t, const FaderStyle& style, const gui::Rect& rail, gui::Id id,
                   float& value, float reset_value, float max_value);
gui::Rect fader_cap_rect(const gui::Rect& rail, float value);
void paint_metal(gui::Painter& p, const theme::Theme& t, bool drop_shadow, const gui::Rect& rail, bool active,
                 float value);

}  // namespace quova_ui::widgets::fader
