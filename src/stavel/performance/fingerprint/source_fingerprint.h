// The content identity of the performance source: a digest of every field of a score that the performance
// compiler reads, walked depth first in stored order. Display-only data stays out, so a score re-laid-out or
// re-styled keeps its identity; any change that can change the performance changes it.
#pragma once

#include <array>
#include <cstdint>

#include "stavel/model/score.h"

namespace stavel_performance::fingerprint {

inline constexpr std::string_view kSourceDomain = "stavel/performance-source";
inline constexpr std::uint32_t kSourceFormatVersion = 3;

[[nodiscard]] std::array<std::uint8_t, 32> fingerprint_score_source(const stavel_model::score::Score& score);

}  // namespace stavel_performance::fingerprint
