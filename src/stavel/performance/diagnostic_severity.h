// The severity a performance finding records: how much of the written music the performance loses by it.
#pragma once

#include <cstdint>

namespace stavel_performance::diagnostic_severity {

/// Nothing written is lost: a cue note left silent, a tie continuation that starts a note of its own.
inline constexpr std::uint8_t kNotice = 0;
/// Most findings: the element plays, changed or in part.
inline constexpr std::uint8_t kWarning = 1;
/// The element yields nothing: an unplayable pitch, a note at no written position.
inline constexpr std::uint8_t kNothingPlayed = 2;

}  // namespace stavel_performance::diagnostic_severity
