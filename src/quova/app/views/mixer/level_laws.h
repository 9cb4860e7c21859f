// How a strip's controls stand for levels: a fader's fraction of travel for a gain, on the meters' shared dB axis,
// and a pan knob's value for a pan, with the knob's centre snap and the text its hover shows.
#pragma once

#include <string>

namespace quova_app_views_mixer {

/// The fraction of fader travel, 0 at the bottom and 1 at the top, that shows a linear gain; silence is 0.
float gain_fraction(float gain);
/// The linear gain a fraction of fader travel stands for; the bottom of the travel is silence.
float fraction_gain(float fraction);
/// The top of a part or return fader: +6 dB, a gain of 1.9952623.
float part_fader_top_fraction();
/// Where a part or return fader goes on a double-click: 0 dB, a gain of 1.
float unity_fraction();

/// A knob value in [0, 1] stands for a pan in [-1, 1], -1 being full left.
inline float pan_from_value(float value) {
    return 2 * value - 1;
}
inline float value_from_pan(float pan) {
    return (pan + 1) / 2;
}
inline constexpr float kPanCentre = 0.5f;
/// A dragged knob this close to the centre lands on it, so the centre is easy to find by hand.
inline constexpr float kPanSnap = 0.03f;
/// A knob move smaller than this is no change and reaches no setter.
inline constexpr float kPanChange = 1.1920929e-7f;

/// The knob value after a drag, snapped to the centre when near it.
float snapped_pan_value(float dragged);
/// Whether a knob moved from `before` to `after` changes the pan.
bool pan_changed(float before, float after);
/// "Pan: center — double-click to center", or with "12% left" / "12% right", in the active language.
std::string pan_hover_text(float value);

}  // namespace quova_app_views_mixer
