// The texts behind `<time>` and `<clef>`: how a meter as written splits into beats and beat types, and which
// sign, line and octave change a clef name stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik_core::musicxml::attributes {

/// One `<beats>` and `<beat-type>` pair, written as they stand.
struct MeterPart {
    std::string beats;
    std::string beat_type;
    bool operator==(const MeterPart&) const = default;
};

struct MeterParts {
    std::vector<MeterPart> parts;
    std::optional<std::string_view> symbol;  ///< "common" or "cut"
    bool operator==(const MeterParts&) const = default;
};

/// "C" is common time, "C|" cut time, "2/8+3/8" two parts, "(2+3)/8" one part with beats "2+3"; "none", an empty
/// text and a text without "/" give nothing.
[[nodiscard]] std::optional<MeterParts> meter_parts(std::string_view text);
[[nodiscard]] MeterParts meter_parts_with_symbol(std::string_view beats, std::string_view beat_type,
                                                 std::string_view symbol);

struct ClefModel {
    std::string_view sign;  ///< "G", "F", "C" or "percussion"
    std::string_view line;
    std::int8_t octave_change = 0;
    bool operator==(const ClefModel&) const = default;
};

/// The clef a name stands for, by the words it contains ("bass", "alto", "tenor", "perc"; treble otherwise) and
/// its octave suffix ("+8", "-8", "+15", "-15"), ignoring ASCII case; no name is the treble clef.
[[nodiscard]] ClefModel clef_model(std::optional<std::string_view> clef);

}  // namespace orvik_core::musicxml::attributes
