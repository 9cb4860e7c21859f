// The symbol drawn at the left of a multi-staff part.
#pragma once

#include "stavel/model/part.h"

namespace stavel_layout::placed {

/// The symbol that joins the staves of a multi-staff part: the one the part states, or a brace when it states none.
inline stavel_model::music::PartSymbol own_staff_symbol(const stavel_model::score::Part& part) {
    return part.part_symbol.value_or(stavel_model::music::PartSymbol::Brace);
}

}  // namespace stavel_layout::placed
