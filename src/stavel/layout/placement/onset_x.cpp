/*
 * Both ways of finding a time's x give a distance from the measure's left, so measure.x is added
 * in either case.
 */
#include "stavel/layout/placement/onset_x.h"

#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::placed {

double onset_x(const LayoutMeasure& measure, const stavel_model::ratio::Ratio& onset) {
    if (const Segment* segment = measure.segment_at(onset)) {
        return measure.x + segment->x;
    }
    return measure.x + spacing::tick_to_relative(measure.anchors, onset);
}

stavel_model::notation::ManualPosition direction_position(const stavel_model::notation::ManualPosition& position,
                                                          const stavel_model::score::DirectionMark& mark) {
    stavel_model::notation::ManualPosition drawn = position;
    // An offset of zero counts as no offset. Only the default x is cleared, and only in the copy.
    if (mark.offset && mark.offset->duration != stavel_model::ratio::Ratio(0, 1)) {
        drawn.default_x.reset();
    }
    return drawn;
}

}  // namespace stavel_layout::placed
