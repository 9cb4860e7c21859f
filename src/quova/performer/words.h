// Free text cut into lower-case words, as tempo words and text hairpins are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quova_performer {

/// The text lower-cased (full Unicode casing) and cut into words at every character that is neither a letter
/// nor a number (accented letters stay inside their words).
[[nodiscard]] std::vector<std::string> lowercase_words(std::string_view text);

[[nodiscard]] inline bool any_word_is(const std::vector<std::string>& words, std::string_view word) {
    for (const std::string& w : words) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

[[nodiscard]] inline bool any_word_begins(const std::vector<std::string>& words, std::string_view prefix) {
    for (const std::string& w : words) {
        if (std::string_view(w).starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace quova_performer
