// Tempo and dynamic words as short vectors of reals, looked up in fixed word tables.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quova_virtuoso::features::embedding {

struct WordRow {
    std::string_view word;
    std::size_t slot;
    double value;
};

inline constexpr std::size_t tempo_width = 5;
inline constexpr std::size_t dynamic_width = 4;

/// The tempo table (128 rows, slots 0 to 4) and the dynamic table (50 rows, slots 0 to 3). Row order matters: the
/// first row of a word wins, and later words overwrite earlier ones in the same slot.
[[nodiscard]] std::span<const WordRow> tempo_table();
[[nodiscard]] std::span<const WordRow> dynamic_table();

/// The `width` values that the table gives the words; all zero when no word of the table is found.
[[nodiscard]] std::vector<double> embed(const std::string& text, std::span<const WordRow> table, std::size_t width);

}  // namespace quova_virtuoso::features::embedding
