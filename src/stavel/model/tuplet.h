// One end of a tuplet bracket as written on a note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stavel/model/common_values.h"
#include "stavel/model/position.h"

namespace stavel_model::score {

enum class TupletShowNumber : std::uint8_t { Actual, Both, None };
enum class TupletShowType : std::uint8_t { None, Actual, Both };

/// A tuplet-actual or tuplet-normal child.
struct TupletPortion {
    std::optional<std::uint8_t> number;  ///< capped at 255
    std::optional<music::NoteBase> note_type;
    std::uint8_t dots = 0;  ///< count of tuplet-dot, capped at 255

    friend constexpr bool operator==(const TupletPortion&, const TupletPortion&) = default;
};

struct TupletMark {
    notation::SpannerPhase phase = notation::SpannerPhase::Start;
    std::uint8_t number = 1;
    std::optional<bool> bracket;
    TupletShowNumber show_number = TupletShowNumber::Actual;
    TupletShowType show_type = TupletShowType::None;
    notation::LineShape line_shape = notation::LineShape::Straight;
    std::optional<notation::Placement> placement;
    notation::ManualPosition position;
    std::optional<std::string> id;
    std::optional<TupletPortion> tuplet_actual;
    std::optional<TupletPortion> tuplet_normal;
    std::optional<std::uint8_t> actual_number;  ///< copy of the actual portion's number
    std::optional<std::uint8_t> normal_number;  ///< copy of the normal portion's number

    friend bool operator==(const TupletMark&, const TupletMark&) = default;
};

}  // namespace stavel_model::score
