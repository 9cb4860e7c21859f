// Which way a stem points from its notehead.
#pragma once

#include <cstdint>

namespace stavel_layout::chords {

enum class StemDirection : std::uint8_t { Up = 0, Down = 1 };

}  // namespace stavel_layout::chords
