// The melody of a score: at each onset, the highest note of the highest-placed part that starts one there, unless
// a part above it still holds a note across that onset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quova/performer/expression.h"

namespace quova_performer::melody {

struct MelodyNote {
    std::size_t part = 0;  // index into the score's parts
    double onset = 0.0;
    double duration = 0.0;
    double ioi = 0.0;  // to the next melody onset, at least 0.000001; the last note's own duration
    std::uint8_t pitch = 0;
    friend bool operator==(const MelodyNote&, const MelodyNote&) = default;
};

[[nodiscard]] std::vector<MelodyNote> extract(std::span<const expression::PartExpression> parts);

}  // namespace quova_performer::melody
