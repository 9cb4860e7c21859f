// Score time in the application's own unit: integer ticks, 960 to the quarter note.
#pragma once

#include <cstdint>

#include "base/checked.h"

namespace quova_score::time {

inline constexpr std::uint64_t ticks_per_quarter = 960;
inline constexpr std::uint64_t ticks_per_whole = 4 * ticks_per_quarter;

/// The length of a measure of meter numerator/denominator: numerator × 3840 ÷ denominator, rounded down.
[[nodiscard]] constexpr std::uint64_t measure_ticks(std::uint64_t numerator, std::uint64_t denominator) {
    return denominator == 0 ? 0 : numerator * ticks_per_whole / denominator;
}

/// a + b, or the largest tick when the sum does not fit.
inline constexpr auto saturating_add = base::saturating_add<std::uint64_t>;

/// A span of ticks; its end is start + duration.
struct MusicalRange {
    std::uint64_t start = 0;
    std::uint64_t duration = 0;

    [[nodiscard]] constexpr std::uint64_t end() const { return saturating_add(start, duration); }
    friend bool operator==(const MusicalRange&, const MusicalRange&) = default;
};

/// The smallest range that holds both.
[[nodiscard]] constexpr MusicalRange cover_ranges(MusicalRange a, MusicalRange b) {
    const std::uint64_t start = a.start < b.start ? a.start : b.start;
    const std::uint64_t end = a.end() > b.end() ? a.end() : b.end();
    return MusicalRange{start, end - start};
}

}  // namespace quova_score::time
