/*
 * Works out how far a barline inside a measure reaches either side of its x, and the room spacing
 * adds for it. The drawn style gives the reach of the lines, a repeat widens one side to take in
 * its dots, and inner_barline_room turns the two reaches into a single distance.
 */
#include "stavel/layout/spacing/inner_barlines.h"

#include <algorithm>

namespace stavel_layout::spacing {

namespace {

using stavel_model::score::BarStyle;
using stavel_model::score::RepeatDirection;

// Stand-in width of a repeat dot the font lacks.
constexpr double kRepeatDotFallback = 0.4;

/// The reach of the lines alone, as the barline's geometry draws them leftwards from x: each stroke centred on
/// its own line, the first of two light lines on x itself.
BarlineReach line_reach(BarStyle style, const metrics::EngravingDefaults& d) {
    const double t = d.thin_barline_thickness;
    const double T = d.thick_barline_thickness;
    switch (style) {
        case BarStyle::LightLight:
            // The right line is centred on x, so half of it lies to the right. The other is
            // centred t plus the separation further left: with t 0.16 and separation 0.4, the
            // reach is 0.64 left and 0.08 right.
            return {1.5 * t + d.barline_separation, t / 2};
        case BarStyle::LightHeavy:
        case BarStyle::HeavyLight:
            return {T + d.thin_thick_barline_separation + t, 0.0};
        case BarStyle::Heavy:
            return {T, 0.0};
        case BarStyle::HeavyHeavy:
            return {3.0 * T + d.barline_separation, 0.0};
        case BarStyle::Dotted:
            return {t, t};
        case BarStyle::Dashed:
            // The dashed stroke is centred t / 2 left of x, the middle of a thin line that ends at
            // x; at equal thicknesses the reach is t left and 0 right.
            return {t / 2 + d.dashed_barline_thickness / 2, d.dashed_barline_thickness / 2 - t / 2};
        case BarStyle::None:
            return {};
        case BarStyle::Regular:
        case BarStyle::Tick:
        case BarStyle::Short:
        default:
            return {t, 0.0};
    }
}

}  // namespace

BarStyle drawn_bar_style(const stavel_model::score::BarlineMark& mark) {
    if (mark.bar_style) {
        return *mark.bar_style;
    }
    if (mark.repeat) {
        return mark.repeat->direction == RepeatDirection::Backward ? BarStyle::LightHeavy : BarStyle::HeavyLight;
    }
    return BarStyle::Regular;
}

double repeat_dots_offset(const stavel_model::score::BarlineMark& mark, const metrics::EngravingDefaults& defaults) {
    if (!mark.repeat) {
        return 0.0;
    }
    const BarlineReach lines = line_reach(drawn_bar_style(mark), defaults);
    // Forward dots stand right of x and backward dots left, so the offset starts from the lines'
    // reach on that same side.
    const double past_lines = mark.repeat->direction == RepeatDirection::Forward ? lines.right : lines.left;
    return past_lines + defaults.thin_barline_thickness + defaults.repeat_barline_dot_separation;
}

BarlineReach barline_reach(const stavel_model::score::BarlineMark& mark, const metrics::EngravingMetrics& metrics) {
    const auto& defaults = metrics.engraving_defaults();
    BarlineReach reach = line_reach(drawn_bar_style(mark), defaults);
    if (mark.repeat) {
        const auto dot = metrics.glyph("repeatDot");
        // The far edge of the dots, measured from x: their near edge plus one dot's width. If the
        // near edge is at 1.38 and the font has no dot, this gives 1.78.
        const double dots =
            repeat_dots_offset(mark, defaults) + (dot ? dot->north_east.x - dot->south_west.x : kRepeatDotFallback);
        double& side = mark.repeat->direction == RepeatDirection::Forward ? reach.right : reach.left;
        // The offset already includes the lines, so the larger value is taken; adding the two
        // would count the lines twice. side refers into reach, so this changes the returned value.
        side = std::max(side, dots);
    }
    return reach;
}

// Only trailing space beyond the segment padding is added: 1.0 against a padding of 0.4 adds 0.6,
// while 0.3 adds nothing, as the max keeps a negative difference from eating into the other room.
double inner_barline_room(const BarlineReach& reach, const style::LayoutStyle& style) {
    return reach.left + reach.right + inner_barline_gap_after(style) +
           std::max(style.trailing_space - style.segment_padding, 0.0);
}

}  // namespace stavel_layout::spacing
