// The composers the trained network was conditioned on: sixteen names in ascending byte order, and a last slot for
// every other composer.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace quova_virtuoso::features {

inline constexpr std::array<std::string_view, 16> composer_names{
    "Bach",  "Balakirev", "Beethoven", "Brahms",       "Chopin", "Debussy",  "Glinka",   "Haydn",
    "Liszt", "Mozart",    "Prokofiev", "Rachmaninoff", "Ravel",  "Schubert", "Schumann", "Scriabin",
};
static_assert(std::ranges::is_sorted(composer_names), "the network's slots follow the names in byte order");

/// The composer assumed when the score names none: the vocabulary's fifth name.
[[nodiscard]] constexpr std::string_view default_composer() {
    constexpr std::size_t default_slot = 4;
    return composer_names[default_slot];
}

}  // namespace quova_virtuoso::features
