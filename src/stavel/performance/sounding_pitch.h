// The pitch an instrument sounds for a note: exact and in MIDI numbering (middle C is 60), with the spelling kept
// where the written note gives one, or the key an unpitched instrument plays.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <variant>

#include "stavel/model/ratio.h"

namespace stavel_performance {

using stavel_model::ratio::Ratio;

namespace pitch {
/// A pitched sound. `chromatic` is exact, so microtones stay exact; `diatonic` is 7 x (octave + 1) + step (C = 0)
/// when the pitch is spelled.
struct Pitched {
    Ratio chromatic;
    std::optional<std::int32_t> diatonic;

    friend constexpr auto operator<=>(const Pitched&, const Pitched&) = default;
};
/// The MIDI key an unpitched instrument plays, 0 to 127.
struct Unpitched {
    std::uint8_t key = 0;

    friend constexpr auto operator<=>(const Unpitched&, const Unpitched&) = default;
};
}  // namespace pitch

/// The spelling-free identity of a sounding pitch: an exact chromatic pitch or an unpitched key. Pitched sorts first.
struct NormalizedAcousticPitch {
    std::variant<Ratio, std::uint8_t> value;

    friend constexpr auto operator<=>(const NormalizedAcousticPitch&, const NormalizedAcousticPitch&) = default;
};

/// Every pitched value sorts before every unpitched one; pitched values by chromatic pitch, then unspelled before
/// spelled, then by diatonic number; unpitched values by key. Tie chains match on the acoustic pitch, so an
/// enharmonic respelling still ties.
struct SoundingPitch {
    std::variant<pitch::Pitched, pitch::Unpitched> value;

    [[nodiscard]] static SoundingPitch pitched(Ratio chromatic, std::optional<std::int32_t> diatonic = std::nullopt) {
        return {pitch::Pitched{chromatic, diatonic}};
    }
    [[nodiscard]] static SoundingPitch unpitched(std::uint8_t key) { return {pitch::Unpitched{key}}; }

    [[nodiscard]] NormalizedAcousticPitch acoustic() const {
        if (const auto* pitched = std::get_if<pitch::Pitched>(&value)) {
            return {pitched->chromatic};
        }
        return {std::get<pitch::Unpitched>(value).key};
    }

    friend constexpr auto operator<=>(const SoundingPitch&, const SoundingPitch&) = default;
};

}  // namespace stavel_performance
