// The ABC writer's door: a notation score becomes ABC 2.1 text that the parser and the lowering read back into the
// same score. Whatever plain ABC fields cannot hold is written as one of the library's carriers. Writing never
// fails and keeps no state.
#pragma once

#include <string>

#include "orvik/model/score.h"

namespace orvik_core::to_abc {

/// The whole ABC document of the score. With `with_legend`, a comment block in front explains the compact
/// carrier codes the text uses; the application asks for none.
[[nodiscard]] std::string write_abc(const model::Score& score, bool with_legend);

}  // namespace orvik_core::to_abc
