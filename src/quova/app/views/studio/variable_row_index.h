// Rows of differing heights in a scrolling list: which rows a visible band shows and where each row starts, found
// by binary search over the running sum of the heights. Built once and kept until the rows change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quova_app_views_studio {

/// Rows [first, end) that a band shows.
struct RowRange {
    std::size_t first = 0;
    std::size_t end = 0;
    friend bool operator==(const RowRange&, const RowRange&) = default;
};

class VariableRowIndex {
  public:
    /// `stamp` identifies the row data the heights come from; a negative or NaN height counts as 0.
    VariableRowIndex(std::uint64_t stamp, std::span<const float> heights);
    VariableRowIndex(std::uint64_t stamp, std::span<const std::uint32_t> heights);

    [[nodiscard]] std::uint64_t stamp() const { return stamp_; }
    [[nodiscard]] std::size_t row_count() const { return offsets_.size() - 1; }
    [[nodiscard]] float total_height() const { return offsets_.back(); }
    [[nodiscard]] float row_top(std::size_t row) const { return offsets_[row]; }
    [[nodiscard]] float row_bottom(std::size_t row) const { return offsets_[row + 1]; }
    [[nodiscard]] const std::vector<float>& offsets() const { return offsets_; }

    /// The row whose span holds y; y above the first row gives row 0, y below the last the last row.
    [[nodiscard]] std::size_t first_row_at(float y) const;
    /// How many rows begin above y.
    [[nodiscard]] std::size_t rows_starting_before(float y) const;
    /// The rows a band [top, bottom] shows with `overscan` pixels more above and below.
    [[nodiscard]] RowRange visible_rows(float top, float bottom, float overscan) const;

    /// Whether this index still serves rows of `stamp` with `rows` entries.
    [[nodiscard]] bool serves(std::uint64_t stamp, std::size_t rows) const {
        return stamp_ == stamp && row_count() == rows;
    }

  private:
    void push_height(float h);

    std::vector<float> offsets_;
    std::uint64_t stamp_ = 0;
};

}  // namespace quova_app_views_studio
