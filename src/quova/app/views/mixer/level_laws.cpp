/*
 * Converts between linear gain and fader travel by way of decibels on the meter axis, and turns a
 * pan knob's value into its snapped value and hover text. The two gain functions mirror each
 * other, so both must keep using the same axis.
 */
#include "quova/app/views/mixer/level_laws.h"

#include <cmath>
#include <string_view>

#include "quova/app/support/i18n.h"
#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

namespace i18n = quova_app_support::i18n;
namespace meter = quova_ui::widgets::meter;

// The loudest a part or return fader goes: +6 dB, the top of the meter axis.
constexpr float kPartFaderTopDb = 5.9999995f;

}  // namespace

float gain_fraction(float gain) {
    // Written to catch NaN as well as silence and negative gains.
    if (!(gain > 0)) {
        return 0;
    }
    // A gain of 1 is 0 dB and 0.5 about -6 dB before the axis places it.
    return meter::axis_fraction(20 * std::log10(gain));
}

float fraction_gain(float fraction) {
    // NaN fails this test too and becomes silence.
    if (!(fraction > 0)) {
        return 0;
    }
    return std::pow(10.0f, meter::axis_db(fraction) / 20);
}

float part_fader_top_fraction() {
    return meter::axis_fraction(kPartFaderTopDb);
}

float unity_fraction() {
    return meter::axis_fraction(0);
}

float snapped_pan_value(float dragged) {
    // 0.52 lands on 0.5, while 0.54 stays as dragged.
    return std::abs(dragged - kPanCentre) <= kPanSnap ? kPanCentre : dragged;
}

bool pan_changed(float before, float after) {
    return std::abs(after - before) > kPanChange;
}

std::string pan_hover_text(float value) {
    const i18n::Lang lang = i18n::active();
    const float pan = pan_from_value(value);
    // Rounding comes before the side is chosen, so a pan of -0.004 reads as centre, not "0% left";
    // a value of 0.44 is a pan of -0.12 and reads "12% left".
    const long percent = std::lround(std::abs(pan) * 100);
    std::string side;
    if (percent == 0) {
        side = std::string(i18n::tr_in(lang, "center"));
    } else {
        const std::string amount = std::to_string(percent);
        side = i18n::tr_fmt_in(lang, pan < 0 ? "{}% left" : "{}% right", {amount});
    }
    return i18n::tr_fmt_in(lang, "Pan: {} — double-click to center", {side});
}

}  // namespace quova_app_views_mixer
