#include "stavel/model/ratio.h"

namespace stavel_model::ratio {

std::string to_string(const Ratio& value) {
    std::string text = std::to_string(value.num);
    text += '/';
    text += std::to_string(value.den);
    return text;
}

}  // namespace stavel_model::ratio
