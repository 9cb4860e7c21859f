/*
 * Splits the value at its first "=" and takes the first character on the left as the symbol and
 * the right side as the replacement.
 */
#include "orvik/parse/field/tempo.h"

#include "orvik/parse/field/misc.h"
#include "orvik/syntax/chars.h"

namespace orvik_core::parse::field::tempo {

UserSymbolParse parse_user_symbol(const SpannedText& value) {
    auto [left, right] = misc::split_assignment(value);
    UserSymbolParse result;
    result.replacement = std::move(right);
    if (!left.value.empty()) {
        const chars::Decoded symbol = chars::decode_at(left.value, 0);
        result.symbol = symbol.value;
        // The decoded byte length keeps a multi-byte symbol whole.
        result.symbol_span = {left.span.start, left.span.start + symbol.length};
    } else {
        result.symbol_span = {left.span.start, left.span.start};
    }
    return result;
}

}  // namespace orvik_core::parse::field::tempo
