// The two curve passes of one layout pass: the probe, on a throwaway copy of the scene, records its solved
// slurs and ties; the final pass, after vertical spacing, replays those whose obstacles did not change.
#pragma once

#include <cstdint>

namespace stavel_layout::curves {

enum class CurvePass : std::uint8_t { Probe = 0, Final = 1 };

}  // namespace stavel_layout::curves
