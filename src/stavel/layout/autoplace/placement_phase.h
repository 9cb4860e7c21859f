// The two runs of skyline placement of direction marks in one layout pass: before slurs and ties are drawn, and
// again after them so that marks clear the curves too.
#pragma once

#include <cstdint>

namespace stavel_layout::autoplace {

enum class SkylinePhase : std::uint8_t { BeforeCurves = 0, AfterCurves = 1 };

}  // namespace stavel_layout::autoplace
