/*
 * Lays one layer of text style over another, field by field, and builds the plain style that the
 * engraver draws with. The upper layer wins only where it holds a value, so an overlay can replace
 * a field but cannot clear one that the lower layer sets.
 */
#include "stavel/model/text_style.h"

namespace stavel_model::notation {

namespace {

template <class T>
void take_if_set(std::optional<T>& field, const std::optional<T>& upper) {
    if (upper) {
        field = upper;
    }
}

template <class T>
void take_if_nonempty(std::vector<T>& field, const std::vector<T>& upper) {
    if (!upper.empty()) {
        field = upper;
    }
}

}  // namespace

// Works on a copy of the lower layer, so neither input changes. Each field is named by hand: one
// added to TextStyle needs its own line here, or the upper layer's value for it is lost.
TextStyle TextStyle::overlaid(const TextStyle& upper) const {
    TextStyle result = *this;
    take_if_nonempty(result.font_family, upper.font_family);
    take_if_set(result.font_size, upper.font_size);
    take_if_set(result.font_style, upper.font_style);
    take_if_set(result.font_weight, upper.font_weight);
    take_if_set(result.color, upper.color);
    take_if_set(result.enclosure, upper.enclosure);
    take_if_set(result.language, upper.language);
    take_if_set(result.script, upper.script);
    take_if_set(result.direction, upper.direction);
    take_if_set(result.placement, upper.placement);
    take_if_nonempty(result.features, upper.features);
    return result;
}

TextStyle engraver_style() {
    TextStyle style;
    style.font_family.emplace_back(kEngraverFontFamily);
    style.font_style = FontStyle::Normal;
    style.font_weight = FontWeight::Normal;
    return style;
}

}  // namespace stavel_model::notation
