// One Standard MIDI File per part of a whole performance, each with the conductor track, so that every part can
// be rendered as its own stem.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quova_performer::stems {

/// A file per track other than the conductor (the first track with a tempo event, else track 0), in track order:
/// the conductor track and that track, copied exactly. Empty when the bytes do not parse or fewer than two part
/// tracks sound.
[[nodiscard]] std::vector<std::vector<std::uint8_t>> split_by_part(std::span<const std::uint8_t> smf);

}  // namespace quova_performer::stems
