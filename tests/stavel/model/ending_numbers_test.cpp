/*
 * Checks how the number text of an ending is split into pieces and which passes each piece names.
 * The text is cut at commas, and a piece keeps its text even when it names no pass. One limit of
 * 256 passes is shared by all pieces of a text.
 */
#include "stavel/model/ending_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stavel_model::score {
namespace {

// Drops the text of the pieces; an empty inner list stands for a piece that names no pass.
std::vector<std::vector<std::uint32_t>> numbers_of(std::string_view text) {
    std::vector<std::vector<std::uint32_t>> result;
    for (const auto& piece : read_ending_numbers(text)) {
        result.push_back(piece.numbers);
    }
    return result;
}

TEST(EndingNumbers, ListsAndRangesNamePasses) {
    using Numbers = std::vector<std::vector<std::uint32_t>>;
    EXPECT_EQ(numbers_of("1"), (Numbers{{1}}));
    EXPECT_EQ(numbers_of(" 1, 2 "), (Numbers{{1}, {2}}));
    EXPECT_EQ(numbers_of("1-3"), (Numbers{{1, 2, 3}}));
    EXPECT_EQ(numbers_of("1 - 3, 5"), (Numbers{{1, 2, 3}, {5}}));
    EXPECT_EQ(numbers_of("+2-+2"), (Numbers{{2}}));
    EXPECT_EQ(numbers_of(""), (Numbers{}));
    EXPECT_EQ(numbers_of("1-256").front().size(), 256U);
}

TEST(EndingNumbers, UnusablePiecesKeepTheirTextAndNameNoPass) {
    auto pieces = read_ending_numbers("1,,0,3-1,1-257,x,-2,4294967295");
    ASSERT_EQ(pieces.size(), 8U);
    const char* texts[] = {"1", "", "0", "3-1", "1-257", "x", "-2", "4294967295"};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].text, texts[i]);
    }
    EXPECT_EQ(pieces[0].numbers, std::vector<std::uint32_t>{1});
    // A range that is too long is not cut short: "1-257" would name 257 passes and so names none.
    for (std::size_t i = 1; i < 7; ++i) {
        EXPECT_TRUE(pieces[i].numbers.empty()) << texts[i];
    }
    EXPECT_EQ(pieces[7].numbers, std::vector<std::uint32_t>{4294967295U});
}

TEST(EndingNumbers, AnEndingNamesAtMost256PassesInAll) {
    auto pieces = read_ending_numbers("1-200, 201-256, 257, 300-310");
    ASSERT_EQ(pieces.size(), 4U);
    // 200 + 56 uses up the limit exactly, so even the single number 257 finds no room.
    EXPECT_EQ(pieces[0].numbers.size(), 200U);
    EXPECT_EQ(pieces[1].numbers.size(), 56U);
    EXPECT_TRUE(pieces[2].numbers.empty());
    EXPECT_TRUE(pieces[3].numbers.empty());
    EXPECT_EQ(pieces[3].text, "300-310");
}

TEST(EndingNumbers, RangeReachingTheLargestNumberEnds) {
    // The upper end is the largest 32-bit value, where a counter of that width would wrap to 0
    // instead of passing the end. The range holds 6 numbers.
    auto pieces = read_ending_numbers("4294967290-4294967295");
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0].numbers.size(), 6U);
    EXPECT_EQ(pieces[0].numbers.back(), 4294967295U);
}

}  // namespace
}  // namespace stavel_model::score
