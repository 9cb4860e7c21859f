// What a tie piece leaves behind when a neighbouring notehead kept its ends from clearing: the re-layout that
// makes room for ties reads it to widen the measure.
#pragma once

#include <cstddef>

#include "stavel/layout/geometry/displacement_types.h"
#include "stavel/layout/scene/object_key.h"

namespace stavel_layout::scene {

struct EndpointNeighborWitness {
    shape::ShapeDisplacement displacement;  ///< how far the tie had to move off the notehead, and where
    shape::Point start;                     ///< the candidate points of the pair that was tried
    shape::Point end;
    std::size_t start_index = 0;
    std::size_t end_index = 0;
    double room = 0.0;  ///< a quarter of the pair's horizontal span
    double staff_scale = 1.0;
    ObjectKey notehead;  ///< the notehead that was in the way
};

}  // namespace stavel_layout::scene
