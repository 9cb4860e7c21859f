// How long each measure of a score lasts: the duration its time signature gives it, and the length that places
// it in time, which for a pickup or a measure short in every part is what its music holds.
#pragma once

#include <cstddef>

#include "stavel/layout/driver/pipeline.h"

namespace stavel_layout::pipeline {

/// Whether the measure is marked implicit, as a pickup is, in the first part long enough to have it.
[[nodiscard]] bool measure_is_implicit(const stavel_model::score::Score& score, std::size_t m);

/// Each measure's time signature, duration and length, from the timing score.
void settle_durations(const PassInput& in, PassPreparation& common);

}  // namespace stavel_layout::pipeline
