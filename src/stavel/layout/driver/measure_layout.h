// The horizontal steps of a layout pass: the measures spaced, packed into systems and justified, the systems'
// openings, and the placed elements on their staves.
#pragma once

#include "base/result.h"
#include "stavel/layout/driver/pass.h"

namespace stavel_layout::pipeline {

/// The measures, packed into systems and justified, the systems' openings and the placed elements on their staves.
[[nodiscard]] base::Result<void, LayoutError> lay_out_measures(Pass& pass);

}  // namespace stavel_layout::pipeline
