// Time signatures: the nominal length of a measure and the beat groups that automatic beaming breaks beams at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/ratio.h"

namespace stavel_model::music {

/// One beats/beat-type pair. An additive numerator "3+2" has beats [3, 2]; the reader stores only non-empty lists of
/// non-zero counts and beat types of at least 1.
struct TimeSignatureComponent {
    std::vector<std::uint32_t> beats;
    std::uint32_t beat_type = 4;

    friend bool operator==(const TimeSignatureComponent&, const TimeSignatureComponent&) = default;
};

enum class TimeSymbol : std::uint8_t { Normal, Common, Cut, SingleNumber };

/// A metred signature: one component per beats/beat-type pair, so 3/4 + 3/8 has two.
struct MeasuredTime {
    std::vector<TimeSignatureComponent> components;
    TimeSymbol symbol = TimeSymbol::Normal;

    friend bool operator==(const MeasuredTime&, const MeasuredTime&) = default;
};

/// Unmeasured time, with the symbol written inside the element, if any.
struct SenzaMisura {
    std::optional<std::string> text;

    friend bool operator==(const SenzaMisura&, const SenzaMisura&) = default;
};

/// Beat groups stop here, however large a numerator a file writes.
inline constexpr std::size_t kMaximumBeamGroups = 4096;

struct TimeSignature {
    std::variant<MeasuredTime, SenzaMisura> form;

    /// One component [beats] over beat_type with the normal symbol; the arguments are not checked.
    [[nodiscard]] static TimeSignature simple(std::uint32_t beats, std::uint32_t beat_type);

    /// The nominal length of a measure in whole notes: the sum over components of (sum of beats) / beat type, a
    /// component with no beats, a zero sum or a zero beat type adding 0. Absent only for senza misura.
    [[nodiscard]] std::optional<ratio::Ratio> measure_ratio() const;

    /// The ends of the beat groups in whole notes from the measure start, never decreasing, continued across
    /// components. A single numerator groups by beats, except that over 8 a multiple of 3 from 6 up groups by three
    /// eighths (compound metre); each count of an additive numerator ends a group. Empty for senza misura; at most
    /// `kMaximumBeamGroups` entries.
    [[nodiscard]] std::vector<ratio::Ratio> beam_group_boundaries() const;

    friend bool operator==(const TimeSignature&, const TimeSignature&) = default;
};

}  // namespace stavel_model::music
