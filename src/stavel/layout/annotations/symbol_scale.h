// How large a mark is drawn for the symbol size of its note or its own size class.
#pragma once

#include <array>

#include "stavel/model/common_values.h"

namespace stavel_layout::annotations {

/// Full 1, cue 0.75, grace-cue 0.6, large 1.2.
[[nodiscard]] constexpr double symbol_scale(stavel_model::notation::SymbolSize size) {
    constexpr std::array<double, 4> kScales{1.0, 0.75, 0.6, 1.2};
    return kScales[static_cast<std::size_t>(size)];
}

}  // namespace stavel_layout::annotations
