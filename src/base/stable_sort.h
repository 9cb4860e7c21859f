// A stable sort that asks the heap for nothing when the list is short: `std::stable_sort` takes a scratch list even
// for two elements, and layout sorts thousands of short lists (the notes of a chord, the staves of a system).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <ranges>
#include <utility>

namespace base {

/// Lists of up to this many elements are sorted by insertion, in place.
inline constexpr std::ptrdiff_t kInsertionSortLimit = 16;

/// Sorts as `std::ranges::stable_sort` does, to the same order: equal elements keep their order and the rest go by
/// `less`, so there is only one such order, and a short list is put into it by insertion.
template <std::ranges::random_access_range Range, class Less = std::ranges::less, class Projection = std::identity>
void stable_sort(Range&& range, Less less = {}, Projection projection = {}) {
    const auto first = std::ranges::begin(range);
    const auto count = std::ranges::distance(range);
    if (count > kInsertionSortLimit) {
        std::ranges::stable_sort(range, less, projection);
        return;
    }
    for (std::ptrdiff_t i = 1; i < count; ++i) {
        auto value = std::ranges::iter_move(first + i);
        std::ptrdiff_t j = i;
        // Passes only over elements that go strictly after it, so that equal ones keep their order.
        for (; j > 0 && std::invoke(less, std::invoke(projection, value), std::invoke(projection, first[j - 1])); --j) {
            first[j] = std::ranges::iter_move(first + (j - 1));
        }
        first[j] = std::move(value);
    }
}

}  // namespace base
