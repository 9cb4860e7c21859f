/*
 * Brings a direction's words to one lookup form in three steps: punctuation is replaced or
 * dropped, paired spaces are merged, and the result is lower-cased.
 */
#include "quova/virtuoso/score/words.h"

#include "base/text_case.h"

namespace quova_virtuoso::score::directions {

std::optional<std::string> word_regularization(const std::optional<std::string>& text) {
    // Text made up only of parentheses passes this test and comes out as an empty string, not as
    // nothing.
    if (!text || text->empty()) {
        return std::nullopt;
    }
    std::string spaced;
    spaced.reserve(text->size());
    for (const char c : *text) {
        if (c == '\n' || c == ',' || c == '.') {
            spaced.push_back(' ');
        } else if (c != '(' && c != ')') {
            spaced.push_back(c);
        }
    }
    // One left-to-right pass: three spaces become two.
    std::string single;
    single.reserve(spaced.size());
    for (std::size_t i = 0; i < spaced.size(); ++i) {
        // "Molto, (rit.)" arrives here as "Molto  rit " and leaves as "Molto rit ".
        single.push_back(spaced[i]);
        if (spaced[i] == ' ' && i + 1 < spaced.size() && spaced[i + 1] == ' ') {
            ++i;
        }
    }
    return base::to_lowercase(single);
}

}  // namespace quova_virtuoso::score::directions
