/*
 * Cuts text into lower-case words by lowering the whole string once and then gathering runs of
 * letters and digits, code point by code point.
 */
#include "quova/performer/words.h"

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_performer {

std::vector<std::string> lowercase_words(std::string_view text) {
    const std::string lowered = base::to_lowercase(text);
    std::vector<std::string> words;
    std::string word;
    for (const char32_t c : base::CodePoints(lowered)) {
        if (base::is_alphanumeric(c)) {
            base::append_utf8(word, c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace quova_performer
