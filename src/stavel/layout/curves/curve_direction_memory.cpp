/*
 * Gathers the current notes on every call and rebuilds the direction index only when they or the
 * times differ from those behind the kept one.
 */
#include "stavel/layout/curves/curve_direction_memory.h"

#include <utility>

namespace stavel_layout::curves {

const CurveDirectionIndex& CurveDirectionMemory::index(const prepare::PreparedScore& prepared,
                                                       const scene::EngravingSceneBuilder& builder,
                                                       const CurveTimeContext& times) {
    gather_curve_direction_notes(prepared, builder, gathered_);
    if (!index_ || gathered_ != built_from_ || times != built_at_) {
        index_ = build_curve_direction_index(gathered_, times);
        // Must follow the build, which reads `gathered_`; the old notes' storage then serves the
        // next gathering.
        std::swap(built_from_, gathered_);
        built_at_ = times;
    }
    return *index_;
}

}  // namespace stavel_layout::curves
