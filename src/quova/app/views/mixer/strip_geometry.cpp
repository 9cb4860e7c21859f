/*
 * Turns the pane's position and size into strip columns and each strip's rectangles, using fixed
 * offsets and no stored state. The content's top and bottom and a column's span together feed
 * strip_geometry, whose result the fader and gain readout helpers build on. Fader levels and the
 * meter's top go through the same linear mapping and the same axis, so equal levels stand at equal
 * heights.
 */
#include "quova/app/views/mixer/strip_geometry.h"

#include <algorithm>

#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

constexpr float kFaderTravelInset = 30;
constexpr float kGainReadoutWidth = 64;
constexpr float kGainReadoutHeight = 16;
constexpr float kGainReadoutAbovePlate = 12;

StripSpan span_at(float x0) {
    return StripSpan{x0, x0 + kStripWidth, x0 + kStripWidth / 2};
}

// Fraction 1 is the top because y grows downwards: a travel from 100 to 300 puts 0.75 at 150.
// Fractions outside 0 to 1 are not clamped and land beyond the travel.
float travel_y(float travel_top, float travel_bottom, float fraction) {
    return travel_bottom - (travel_bottom - travel_top) * fraction;
}

}  // namespace

StripSpan strip_span(float content_left, std::size_t k) {
    return span_at(content_left + kStripMargin + kStripPitch * float(k));
}

StripSpan master_span(float content_left, std::size_t strip_count) {
    // With three strips the master starts at 10 + 288 + 4 = 302 from the content's left edge.
    return span_at(content_left + kStripMargin + kStripPitch * float(strip_count) + kMasterGap);
}

MixerContent mixer_content(float content_top, float available_height, std::size_t strip_count) {
    // An available height of 300 would leave 260, so the strips stay at 316 and the content
    // becomes 356 high, taller than the room given.
    const float strip_height = std::max(available_height - kContentExtraHeight, kMinStripHeight);
    MixerContent c;
    // Three strips give 10 + 288 + 4 + 88 + 10 = 400; the master ends at 390, which leaves the
    // same margin on the right as on the left.
    c.width = kStripMargin + kStripPitch * float(strip_count) + kMasterGap + kStripWidth + kStripMargin;
    c.height = strip_height + kContentExtraHeight;
    c.strip_top = content_top + kStripTopInset;
    c.strip_bottom = c.strip_top + strip_height;
    return c;
}

StripGeometry strip_geometry(const StripSpan& span, float top, float bottom) {
    const float cx = span.cx;
    // These two repeat the fader rectangle's edges below, less the inset, and so must match what
    // fader_travel derives from that rectangle; otherwise ticks and meter drift away from the
    // fader. At the minimum strip height of 316 the travel is 69 high.
    const float travel_top = top + 145 + kFaderTravelInset;
    const float travel_bottom = bottom - 42 - kFaderTravelInset;
    StripGeometry g;
    g.mute = gui::Rect::ltrb(cx - 22, top + 97, cx - 2, top + 113);
    g.solo = gui::Rect::ltrb(cx + 2, top + 97, cx + 22, top + 113);
    g.fx = gui::Rect::ltrb(cx - 30, top + 8, cx + 30, top + 23);
    g.route = gui::Rect::ltrb(cx - 36, top + 27, cx + 36, top + 41);
    g.pan = gui::Rect::ltrb(cx - 20, top + 45, cx + 20, top + 85);
    g.freeze = gui::Rect::ltrb(cx - 22, top + 121, cx + 22, top + 137);
    g.ticks = gui::Rect::ltrb(cx - 27, travel_top, cx - 15, travel_bottom);
    g.fader = gui::Rect::ltrb(cx - 2, top + 145, cx + 8, bottom - 42);
    // Levels above 0 dB have no meter: it rises only to the fader's unity mark.
    const float unity = travel_y(travel_top, travel_bottom, quova_ui::widgets::meter::axis_fraction(0));
    g.meter = gui::Rect::ltrb(cx + 21, unity, cx + 27, travel_bottom);
    g.plate = gui::Rect::ltrb(span.x0, bottom - 18, span.x1, bottom);
    return g;
}

gui::Rect fader_travel(const StripGeometry& g) {
    return gui::Rect::ltrb(g.fader.left(), g.fader.top() + kFaderTravelInset, g.fader.right(),
                           g.fader.bottom() - kFaderTravelInset);
}

float fader_y(const StripGeometry& g, float db) {
    const gui::Rect travel = fader_travel(g);
    return travel_y(travel.top(), travel.bottom(), quova_ui::widgets::meter::axis_fraction(db));
}

gui::Rect gain_readout(const StripGeometry& g) {
    const float cx = g.plate.center().x;
    // The plate's top is 18 above the strip's bottom, so the readout spans 38 to 22 above it: 4
    // clear of the fader's end and 4 clear of the plate.
    const float cy = g.plate.top() - kGainReadoutAbovePlate;
    return gui::Rect::from_center_size({cx, cy}, {kGainReadoutWidth, kGainReadoutHeight});
}

}  // namespace quova_app_views_mixer
