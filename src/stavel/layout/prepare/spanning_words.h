// Which direction components are words carried on across measures by a line: the dashes that continue a words
// direction such as "cresc." until the line stops. Score preparation and the cross-measure word packer apply the
// same test.
#pragma once

#include <variant>

#include "stavel/model/direction.h"

namespace stavel_layout::prepare {

[[nodiscard]] inline bool is_spanning_words(const stavel_model::score::DirectionComponent& component) {
    const auto* line = std::get_if<stavel_model::score::direction::Line>(&component);
    return line != nullptr && std::holds_alternative<stavel_model::score::line_kind::Dashes>(line->kind);
}

}  // namespace stavel_layout::prepare
