// The composers the trained network was conditioned on: sixteen names in ascending byte order, and a last slot for
// every other composer. The published model's list is not known to this build, so no name is filled in and every
// composer reads as another composer.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace quova_virtuoso::features {

inline constexpr std::array<std::string_view, 0> composer_names{};

/// The composer assumed when the score names none: the vocabulary's fifth name, or no name while the vocabulary
/// is empty.
[[nodiscard]] constexpr std::string_view default_composer() {
    constexpr std::size_t default_slot = 4;
    if constexpr (composer_names.size() > default_slot) {
        return composer_names[default_slot];
    } else {
        return {};
    }
}

}  // namespace quova_virtuoso::features
