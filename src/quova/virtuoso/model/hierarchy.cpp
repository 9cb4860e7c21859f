/*
 * Finds group limits as row numbers for attention pooling, and runs a GRU over pooled rows. In a
 * list of limits, group k runs from entry k up to but not including entry k + 1.
 */
#include "quova/virtuoso/model/hierarchy.h"

#include <algorithm>

namespace quova_virtuoso::net::hierarchy {

std::vector<std::size_t> group_boundaries(std::span<const std::uint32_t> groups) {
    std::vector<std::size_t> boundaries{0};
    const std::size_t n = groups.size();
    for (std::size_t j = 1; j < n; ++j) {
        // Only a rise of exactly one opens a group. The 64-bit sum keeps a 0 after the largest
        // index from matching through wraparound.
        if (static_cast<std::uint64_t>(groups[j]) == static_cast<std::uint64_t>(groups[j - 1]) + 1) {
            boundaries.push_back(j);
        }
    }
    // Trailing zeros are cut off: {1, 1, 2, 0, 0} gives {0, 2, 3}. If all entries are zero, the
    // end stays n.
    std::size_t end = n;
    const auto last_nonzero = std::find_if(groups.rbegin(), groups.rend(), [](std::uint32_t v) { return v != 0; });
    if (last_nonzero != groups.rend()) {
        end = static_cast<std::size_t>(groups.rend() - last_nonzero);
    }
    boundaries.push_back(end);
    // Only empty input yields {0, 0}, reduced here to {0}, which means no groups.
    if (boundaries[1] == 0) {
        boundaries.erase(boundaries.begin());
    }
    return boundaries;
}

std::optional<std::vector<std::size_t>> measure_boundaries_in_beats(std::span<const std::uint32_t> beats,
                                                                    std::span<const std::uint32_t> measures,
                                                                    std::size_t beat_rows) {
    const auto starts = group_boundaries(measures);
    if (beats.empty()) {
        return std::nullopt;
    }
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::size_t p = starts[i];
        if (p >= beats.size() || beats[p] < beats[0]) {
            return std::nullopt;
        }
        // Beats {3, 3, 4, 5} with measures {1, 1, 1, 2} start measures at notes 0 and 3, hence at
        // beat rows 0 and 2.
        result.push_back(beats[p] - beats[0]);
    }
    result.push_back(beat_rows);
    return result;
}

std::size_t zero_rows(const tensor::Matrix& x) {
    std::size_t count = 0;
    for (std::size_t r = 0; r < x.rows(); ++r) {
        const auto row = x.row(r);
        if (std::ranges::all_of(row, [](float v) { return v == 0.0F; })) {
            ++count;
        }
    }
    return count;
}

tensor::Matrix run_packed(const gru::BidirectionalGru& rnn, const tensor::Matrix& x) {
    const std::size_t empty = zero_rows(x);
    if (empty > 0) {
        return rnn.run(x.first_rows(x.rows() - empty));
    }
    return rnn.run(x);
}

}  // namespace quova_virtuoso::net::hierarchy
