// Turns the musician's playback controls into the parameter record a performance is humanised with.
#pragma once

#include <cstdint>

#include "quova/performer/interpretation.h"
#include "quova/performer/options.h"
#include "quova/performer/style.h"

namespace quova_performer::controls {

/// The style's record with its swing scaled by `swing_percent` (100 keeps it, 0 switches swing off; amounts above
/// 100 exaggerate it), its intensity set to `intensity_percent` / 100 (0 switches all expressive shaping off but
/// leaves swing), and the parameters of every switched-off layer cleared.
[[nodiscard]] HumanizeOptions resolve_humanize_options(style::PlaybackStyle style, std::uint8_t swing_percent,
                                                       std::uint8_t intensity_percent,
                                                       const interpretation::InterpretationLayers& layers);

}  // namespace quova_performer::controls
