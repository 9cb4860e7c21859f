// How automatic placement may move a scene object to clear it of others.
#pragma once

#include <cstdint>

namespace stavel_layout::scene {

enum class Movement : std::uint8_t {
    Fixed = 0,
    HorizontalOnly = 1,  ///< away from the object it collides with
    VerticalOnly = 2,
    VerticalThenHorizontal = 3,  ///< vertically first; sideways when no vertical move clears it
};

}  // namespace stavel_layout::scene
