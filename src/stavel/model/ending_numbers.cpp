/*
 * Splits an ending's number text at commas and expands each piece into passes, keeping a refused
 * piece with an empty list so its text is not lost. The pieces view the caller's characters, which
 * must outlive the result.
 */
#include "stavel/model/ending_numbers.h"

#include <optional>

#include "base/number_text.h"
#include "base/unicode.h"

namespace stavel_model::score {
namespace {

std::optional<std::uint32_t> positive_number(std::string_view text) {
    auto value = base::parse_integer<std::uint32_t>(base::trim(text));
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::uint32_t> piece_numbers(std::string_view piece) {
    if (auto single = positive_number(piece)) {
        return {*single};
    }
    std::size_t dash = piece.find('-');
    if (dash == std::string_view::npos) {
        return {};
    }
    auto first = positive_number(piece.substr(0, dash));
    auto last = positive_number(piece.substr(dash + 1));
    // The order test comes before the unsigned subtraction, which would otherwise wrap. The
    // difference is one less than the count, so 1-256 passes with 255 and 1-257 is refused.
    if (!first || !last || *first > *last || *last - *first >= kMaximumEndingRange) {
        return {};
    }
    std::vector<std::uint32_t> numbers;
    numbers.reserve(*last - *first + 1);
    // The exit test follows the push because a last value of 4294967295 would make a <= condition
    // always true.
    for (std::uint32_t number = *first;; ++number) {
        numbers.push_back(number);
        if (number == *last) {
            break;
        }
    }
    return numbers;
}

}  // namespace

std::vector<EndingNumberPiece> read_ending_numbers(std::string_view text) {
    std::vector<EndingNumberPiece> pieces;
    text = base::trim(text);
    if (text.empty()) {
        return pieces;
    }
    std::size_t start = 0;
    std::size_t passes = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view piece =
            base::trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        std::vector<std::uint32_t> numbers = piece_numbers(piece);
        // A refused piece uses up no passes: "1-200,1-100,7" keeps 200, drops the second range and
        // still accepts 7.
        if (passes + numbers.size() > kMaximumEndingPasses) {
            numbers.clear();
        }
        passes += numbers.size();
        pieces.push_back(EndingNumberPiece{piece, std::move(numbers)});
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return pieces;
}

}  // namespace stavel_model::score
