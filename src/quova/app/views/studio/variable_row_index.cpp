/*
 * Answers row queries on a list of differing heights from one array of running offsets, which
 * holds one entry more than there are rows. The constructors fill it and the queries only read it.
 */
#include "quova/app/views/studio/variable_row_index.h"

#include <algorithm>
#include <cmath>

namespace quova_app_views_studio {

VariableRowIndex::VariableRowIndex(std::uint64_t stamp, std::span<const float> heights) : stamp_(stamp) {
    offsets_.reserve(heights.size() + 1);
    offsets_.push_back(0.0f);
    for (float h : heights) {
        push_height(h);
    }
}

VariableRowIndex::VariableRowIndex(std::uint64_t stamp, std::span<const std::uint32_t> heights) : stamp_(stamp) {
    offsets_.reserve(heights.size() + 1);
    offsets_.push_back(0.0f);
    for (std::uint32_t h : heights) {
        push_height(static_cast<float>(h));
    }
}

// Negative and NaN heights become 0 because the binary searches need offsets that never decrease.
void VariableRowIndex::push_height(float h) {
    const float height = std::isnan(h) ? 0.0f : std::max(h, 0.0f);
    offsets_.push_back(offsets_.back() + height);
}

// On equal offsets the last row wins: heights 10, 0, 20 give offsets 0, 10, 10, 30, and y = 10
// finds row 2.
std::size_t VariableRowIndex::first_row_at(float y) const {
    const auto at_or_below =
        static_cast<std::size_t>(std::upper_bound(offsets_.begin(), offsets_.end(), y) - offsets_.begin());
    const std::size_t row = at_or_below == 0 ? 0 : at_or_below - 1;
    const std::size_t last = row_count() == 0 ? 0 : row_count() - 1;
    return std::min(row, last);
}

std::size_t VariableRowIndex::rows_starting_before(float y) const {
    const auto tops_end = offsets_.end() - 1;  // the tops of rows 0 .. n-1
    return static_cast<std::size_t>(std::lower_bound(offsets_.begin(), tops_end, y) - offsets_.begin());
}

RowRange VariableRowIndex::visible_rows(float top, float bottom, float overscan) const {
    const std::size_t first = first_row_at(std::max(top - overscan, 0.0f));
    // Raising the end to `first` prevents an inverted range; without rows the result is [0, 0).
    const std::size_t end = std::min(row_count(), std::max(rows_starting_before(bottom + overscan), first));
    return RowRange{first, end};
}

}  // namespace quova_app_views_studio
