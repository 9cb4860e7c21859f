// The regular form of a direction's words, in which keyword lists and word tables look them up.
#pragma once

#include <optional>
#include <string>

namespace quova_virtuoso::score::directions {

/// Line feeds, commas and full stops become spaces, parentheses go, each pair of spaces becomes one in a single
/// pass, and the whole is lower-cased; so "Cresc." reads "cresc ". Absent or empty words give nothing.
[[nodiscard]] std::optional<std::string> word_regularization(const std::optional<std::string>& text);

}  // namespace quova_virtuoso::score::directions
