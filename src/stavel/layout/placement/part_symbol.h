// The symbol drawn at the left of a multi-staff part.
#pragma once

#include "stavel/model/part.h"
#include "stavel/model/score.h"

namespace stavel_layout::placed {

/// The symbol that joins the staves of a multi-staff part: the one the part states, or a brace when it states none.
inline stavel_model::music::PartSymbol own_staff_symbol(const stavel_model::score::Part& part) {
    return part.part_symbol.value_or(stavel_model::music::PartSymbol::Brace);
}

/// The part's own symbol as the symbol of a group: none when the part draws none.
inline stavel_model::score::GroupSymbol own_group_symbol(const stavel_model::score::Part& part) {
    using stavel_model::music::PartSymbol;
    using stavel_model::score::GroupSymbol;
    switch (own_staff_symbol(part)) {
        case PartSymbol::Brace:
            return GroupSymbol::Brace;
        case PartSymbol::Bracket:
            return GroupSymbol::Bracket;
        case PartSymbol::Line:
            return GroupSymbol::Line;
        case PartSymbol::Square:
            return GroupSymbol::Square;
        case PartSymbol::None:
            break;
    }
    return GroupSymbol::None;
}

}  // namespace stavel_layout::placed
