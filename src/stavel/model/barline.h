// Barlines of a measure with their repeats, endings and segno and coda targets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stavel/model/position.h"
#include "stavel/model/ratio.h"

namespace stavel_model::score {

enum class BarlineLocation : std::uint8_t { Left, Middle, Right };

enum class BarStyle : std::uint8_t {
    Regular,
    LightLight,
    LightHeavy,
    Dotted,
    Dashed,
    Heavy,
    HeavyLight,
    HeavyHeavy,
    Tick,
    Short,
    None,
};

enum class RepeatDirection : std::uint8_t { Forward, Backward };
enum class Winged : std::uint8_t { None, Straight, Curved, DoubleStraight, DoubleCurved };

struct RepeatMark {
    RepeatDirection direction = RepeatDirection::Forward;
    std::optional<std::uint16_t> times;
    std::optional<bool> after_jump;
    std::optional<Winged> winged;

    friend constexpr bool operator==(const RepeatMark&, const RepeatMark&) = default;
};

enum class EndingType : std::uint8_t { Start, Stop, Discontinue };

/// A volta bracket.
struct EndingMark {
    std::string number;                  ///< the number attribute exactly as written; empty when absent
    std::vector<std::uint32_t> numbers;  ///< the passes it names, in written order
    EndingType ending_type = EndingType::Start;
    std::optional<std::string> text;  ///< trimmed; absent when empty
    bool print_object = true;
    notation::ManualPosition position;
    std::optional<double> end_length;  ///< length of the jog, staff spaces
    std::optional<double> text_x;      ///< staff spaces
    std::optional<double> text_y;      ///< staff spaces
    std::optional<std::string> id;

    friend bool operator==(const EndingMark&, const EndingMark&) = default;
};

struct BarlineMark {
    BarlineLocation location = BarlineLocation::Right;
    std::optional<BarStyle> bar_style;
    std::optional<RepeatMark> repeat;
    std::optional<EndingMark> ending;
    std::optional<std::string> segno;  ///< a playback target name, whitespace collapsed; absent when empty
    std::optional<std::string> coda;
    ratio::Ratio offset;  ///< the measure cursor where the barline stands, whole notes
    notation::ManualPosition position;
    bool print_object = true;
    std::optional<std::string> id;

    friend bool operator==(const BarlineMark&, const BarlineMark&) = default;
};

}  // namespace stavel_model::score
