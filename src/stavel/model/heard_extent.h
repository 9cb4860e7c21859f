// How far the music written in a measure reaches in time, which is how long the measure is heard when that is
// shorter than its meter.
#pragma once

#include <cstddef>
#include <span>

#include "stavel/model/event.h"
#include "stavel/model/part.h"
#include "stavel/model/ratio.h"

namespace stavel_model::score {

/// A rest written as the rest of its whole measure (`<rest measure="yes">`, ABC "Z"). It fills whatever length
/// the measure has, so the duration it carries (often the whole meter, or a whole note in any meter) says nothing
/// about that length.
[[nodiscard]] bool is_measure_rest(const Event& event);

/// The latest end (offset plus rhythmic duration) of the events of measure `measure` in every part, leaving out
/// measure rests and the forwards of the voices they rest through; 0/1 when nothing that takes time is left, as
/// marks (words, clefs, grace notes) alone fill no time.
[[nodiscard]] ratio::Ratio heard_extent(std::span<const Part> parts, std::size_t measure);

}  // namespace stavel_model::score
