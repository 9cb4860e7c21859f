// The settings of the identity transforms: swing, a cyclic structural timing and velocity profile, a repeating
// velocity contour and the keyed variation that makes timing and velocity sound played, reproducibly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "stavel/model/ratio.h"

namespace stavel_performance::options {

using stavel_model::ratio::Ratio;

/// One point of the structural cycle.
struct StructuralPoint {
    Ratio timing_offset;    ///< qstamps added to a position
    Ratio velocity_offset;  ///< added to a normalized velocity

    friend constexpr bool operator==(const StructuralPoint&, const StructuralPoint&) = default;
};

inline constexpr std::size_t kMaximumStructuralPoints = 16;

/// A cycle of up to 16 points, one every `period` qstamps; only the first `point_count` points are used.
struct StructuralTimingProfile {
    std::array<StructuralPoint, kMaximumStructuralPoints> points{};
    Ratio period;
    std::uint8_t point_count = 1;  ///< 1 to 16

    friend constexpr bool operator==(const StructuralTimingProfile&, const StructuralTimingProfile&) = default;
};

/// A velocity multiplier that rises or falls from `start_level` through `apex_level` to `end_level` over every
/// `span` qstamps, counted from the start of the performance.
struct VelocityContour {
    Ratio span;
    Ratio apex;  ///< position of the apex as a fraction of the span
    Ratio start_level;
    Ratio apex_level;
    Ratio end_level;

    friend constexpr bool operator==(const VelocityContour&, const VelocityContour&) = default;
};

/// The keyed variation: a sample between -1 and +1 per cohort of notes, scaled by the two amplitudes.
struct KeyedVariation {
    std::array<std::uint8_t, 32> key{};  ///< the key of the samples, supplied by the caller
    Ratio timing_amplitude;              ///< qstamps reached at a sample of -1 or +1
    Ratio velocity_amplitude;            ///< normalized velocity reached at a sample of -1 or +1

    friend constexpr bool operator==(const KeyedVariation&, const KeyedVariation&) = default;
};

/// One swing for the whole piece: `first`:`second` proportions of a beat pair, in eighths or sixteenths.
struct SwingSpec {
    std::uint32_t first = 2;
    std::uint32_t second = 1;
    bool sixteenth = false;

    friend constexpr bool operator==(const SwingSpec&, const SwingSpec&) = default;
};

namespace swing_policy {
struct Off {
    friend constexpr bool operator==(const Off&, const Off&) = default;
};
/// The swing marks written in the score.
struct Authored {
    friend constexpr bool operator==(const Authored&, const Authored&) = default;
};
/// One swing everywhere, anchored at the start of every measure occurrence.
struct Fixed {
    SwingSpec swing;

    friend constexpr bool operator==(const Fixed&, const Fixed&) = default;
};
}  // namespace swing_policy

using SwingPolicy = std::variant<swing_policy::Fixed, swing_policy::Off, swing_policy::Authored>;

/// Without a block of its own a compile plays only the swing written in the score.
struct IdentityTransformOptions {
    std::optional<StructuralTimingProfile> structural_profile;
    std::optional<VelocityContour> velocity_contour;
    std::optional<KeyedVariation> variation;
    SwingPolicy swing = swing_policy::Authored{};

    friend constexpr bool operator==(const IdentityTransformOptions&, const IdentityTransformOptions&) = default;
};

}  // namespace stavel_performance::options
