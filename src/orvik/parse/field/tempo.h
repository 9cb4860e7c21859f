// The reader of U: user-symbol definitions.
#pragma once

#include "orvik/syntax/fields.h"

namespace orvik_core::parse::field::tempo {

/// "T = !trill!": the first character before "=" is the symbol, the trimmed rest after it the replacement.
[[nodiscard]] UserSymbolParse parse_user_symbol(const SpannedText& value);

}  // namespace orvik_core::parse::field::tempo
