// The tablature string a note is played on, from its technical marks.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/note.h"

namespace stavel_layout::prepare {

/// The first string mark whose text is a decimal number from 1 to 255 (an optional leading "+"); none without one.
[[nodiscard]] std::optional<std::uint8_t> tab_string(const stavel_model::score::Note& note);

}  // namespace stavel_layout::prepare
