// The short-list stable sort gives the order the library's stable sort gives.
#include "base/stable_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

TEST(StableSort, GivesTheLibrarysOrderForShortAndLongListsWithTies) {
    std::mt19937 random(7);
    for (const int length : {0, 1, 2, 3, 5, 16, 17, 40}) {
        for (int round = 0; round < 50; ++round) {
            // Few keys for many elements, so that most lists hold ties; the second member tells them apart.
            std::vector<std::pair<int, int>> items;
            items.reserve(static_cast<std::size_t>(length));
            for (int i = 0; i < length; ++i) {
                items.emplace_back(static_cast<int>(random() % 4), i);
            }
            auto expected = items;
            std::ranges::stable_sort(expected, {}, &std::pair<int, int>::first);
            base::stable_sort(items, {}, &std::pair<int, int>::first);
            EXPECT_EQ(items, expected) << "length " << length;
            std::ranges::stable_sort(expected, std::ranges::greater{}, &std::pair<int, int>::first);
            base::stable_sort(items, std::ranges::greater{}, &std::pair<int, int>::first);
            EXPECT_EQ(items, expected) << "length " << length << ", descending";
        }
    }
}

}  // namespace
