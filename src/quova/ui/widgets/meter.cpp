/*
 * Turns linear peaks into falling dB readings and draws them as twelve-segment bars with a peak
 * marker. MeterChannel::update is called once per frame and keeps level, peak and hold; the
 * painters only read them. axis_fraction and axis_db are inverse piecewise-linear maps over the
 * same two tables, and lit_fraction rescales that axis so that 0 dB fills the bar.
 */
#include "quova/ui/widgets/meter.h"

#include <algorithm>
#include <cmath>

#include "quova/ui/hardware.h"

namespace quova_ui::widgets::meter {

namespace {
constexpr float kFractions[] = {0, 1.0f / 6, 1.0f / 3, 0.5f, 2.0f / 3, 5.0f / 6, 1};
constexpr float kDb[] = {-60, -30, -20, -12, -6, 0, 6};

// The axis runs on to +6 dB with 0 dB at 5/6, so dividing by 5/6 makes 0 dB a full bar; -12 dB
// gives 0.5 / (5/6) = 0.6.
float lit_fraction(float db) {
    return std::clamp(axis_fraction(std::min(db, 0.0f)) / (5.0f / 6.0f), 0.0f, 1.0f);
}

// Blends by position: segments 0 to 7 run from the low colour towards green, 8 and 9 towards
// amber, 10 and 11 towards red, with 11 fully red.
gui::Color segment_color(const theme::Chrome& c, int i) {
    float p = float(i) / 11;
    auto mixc = [](gui::Color a, gui::Color b, float t) {
        t = std::clamp(t, 0.0f, 1.0f);
        auto f = [t](std::uint8_t x, std::uint8_t y) {
            return std::uint8_t(std::round(float(x) + (float(y) - float(x)) * t));
        };
        return gui::Color::rgb(f(a.r, b.r), f(a.g, b.g), f(a.b, b.b));
    };
    if (p < 0.7f) {
        return mixc(c.meter_low, c.led_green, p / 0.7f);
    }
    if (p < 0.875f) {
        return mixc(c.led_green, c.led_amber, (p - 0.7f) / 0.175f);
    }
    return mixc(c.led_amber, c.led_red, (p - 0.875f) * 8);
}
}  // namespace

// Rises at once and falls by 24 dB per second. The peak stays for 1.5 seconds, then falls at the
// same rate but not below the level. A zero, negative or NaN input counts as -60 dB, and the time
// step is capped at 0.25 s so that a long pause cannot drop the bar in one jump.
void MeterChannel::update(float linear_peak, float dt) {
    float d = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.25f) : 0.0f;
    float n = !(linear_peak > 0) ? -60.0f : std::clamp(20 * std::log10(linear_peak), -60.0f, 0.0f);
    if (level <= n) {
        level = n;
    } else {
        level = std::max(level - 24 * d, n);
    }
    if (peak <= n) {
        peak = n;
        hold = 0;
    } else {
        hold += d;
        if (hold >= 1.5f) {
            peak = std::max(peak - 24 * d, level);
        }
    }
}

float axis_fraction(float db) {
    if (db >= 6) {
        return 1;
    }
    if (db < -60) {
        return 0;
    }
    // Interpolates inside the matching table span: -9 dB is halfway from -12 to -6, so halfway
    // from 1/2 to 2/3, about 0.583.
    for (int i = 0; i < 6; ++i) {
        if (db >= kDb[i] && db < kDb[i + 1]) {
            return kFractions[i] + (db - kDb[i]) / (kDb[i + 1] - kDb[i]) * (kFractions[i + 1] - kFractions[i]);
        }
    }
    return 1;
}

float axis_db(float f) {
    if (f >= 1) {
        return 6;
    }
    if (f < 0) {
        return -60;
    }
    for (int i = 0; i < 6; ++i) {
        if (f >= kFractions[i] && f < kFractions[i + 1]) {
            return kDb[i] + (f - kFractions[i]) / (kFractions[i + 1] - kFractions[i]) * (kDb[i + 1] - kDb[i]);
        }
    }
    return 6;
}

void paint_vertical(gui::Painter& p, const theme::Theme& t, const gui::Rect& r, const MeterChannel& ch) {
    const auto& c = t.chrome;
    gui::Rect bezel = r.expand(1.5f);
    p.rect_filled(bezel, gui::CornerRadius::same(2), c.meter_bezel);
    p.rect_stroke(bezel, gui::CornerRadius::same(2), {1, c.rim});
    float h = r.height();
    // Eleven gaps of 1.5 take 16.5; the twelve segments share the rest.
    float s = (h - 16.5f) / 12;
    int lit = int(std::floor(12 * lit_fraction(ch.level) + 0.5f));
    for (int i = 0; i < 12; ++i) {
        float y = r.bottom() - (s + 1.5f) * float(i) - s;
        hardware::meter_segment(p, gui::Rect::ltrb(r.left(), y, r.right(), y + s), segment_color(c, i), i < lit);
    }
    // No marker at the floor. The size test also keeps the clamp's lower bound from exceeding its
    // upper one, which std::clamp does not allow.
    if (ch.peak > -60 && h >= 2) {
        float y = std::clamp(r.bottom() - h * lit_fraction(ch.peak), r.top() + 1, r.bottom() - 1);
        p.rect_filled(gui::Rect::ltrb(r.left(), y - 1, r.right(), y + 1), gui::CornerRadius::same(1), c.peak_marker);
    }
}

void paint_horizontal(gui::Painter& p, const theme::Theme& t, const gui::Rect& r, const MeterChannel& ch) {
    const auto& c = t.chrome;
    float w = r.width();
    float s = (w - 16.5f) / 12;
    int lit = int(std::floor(12 * lit_fraction(ch.level) + 0.5f));
    for (int i = 0; i < 12; ++i) {
        float x = r.left() + (s + 1.5f) * float(i);
        hardware::meter_segment(p, gui::Rect::ltrb(x, r.top(), x + s, r.bottom()), segment_color(c, i), i < lit);
    }
    if (ch.peak > -60 && w >= 2) {
        float x = std::clamp(r.left() + w * lit_fraction(ch.peak), r.left() + 1, r.right() - 1);
        p.rect_filled(gui::Rect::ltrb(x - 1, r.top(), x + 1, r.bottom()), gui::CornerRadius::same(1), c.peak_marker);
    }
}

}  // namespace quova_ui::widgets::meter
