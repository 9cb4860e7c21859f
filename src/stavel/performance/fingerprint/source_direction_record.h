// A direction in the score-source stream: its offset, tempo and navigation, its sound element and its components.
#pragma once

#include "stavel/model/direction.h"
#include "stavel/performance/fingerprint/canonical_stream.h"

namespace stavel_performance::fingerprint {

void encode_direction(Sha256& hasher, const stavel_model::score::DirectionMark& direction);

}  // namespace stavel_performance::fingerprint
