// A written pitch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "stavel/model/common_values.h"
#include "stavel/model/ratio.h"

namespace stavel_model::music {

struct Pitch {
    Step step = Step::C;
    ratio::Ratio alter;      ///< semitones, exact: a quarter tone is 1/2; 0/1 when not written
    std::int8_t octave = 4;  ///< MusicXML numbering: 4 is the octave that starts at middle C

    /// All three fields; alterations in normal form, so 0.5 and 0.50 give equal pitches.
    friend constexpr bool operator==(const Pitch&, const Pitch&) = default;
};

}  // namespace stavel_model::music

template <>
struct std::hash<stavel_model::music::Pitch> {
    std::size_t operator()(const stavel_model::music::Pitch& pitch) const noexcept {
        std::size_t seed = std::hash<int>{}(static_cast<int>(pitch.step));
        const auto mix = [&seed](std::size_t value) {
            seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(std::hash<std::int64_t>{}(pitch.alter.num));
        mix(std::hash<std::int64_t>{}(pitch.alter.den));
        mix(std::hash<int>{}(pitch.octave));
        return seed;
    }
};
