/*
 * Writes a Ratio's two fields as they stand, without reducing them, so a pair set directly to 2
 * and 4 reads "2/4".
 */
#include "stavel/model/ratio.h"

#include "base/debug_text.h"

namespace stavel_model::ratio {

std::string to_string(const Ratio& value) {
    std::string text = std::to_string(value.num);
    text += '/';
    text += std::to_string(value.den);
    return text;
}

std::string debug_text_of(const Ratio& value) {
    return base::DebugRecord("Ratio").field("num", value.num).field("den", value.den).finish();
}

}  // namespace stavel_model::ratio
