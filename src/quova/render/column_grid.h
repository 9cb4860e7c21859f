// The studio timeline's shared horizontal axis. Every part lane is engraved on its own, so one measure has a
// different width in each lane; the grid gives every measure one column as wide as its widest lane and converts
// score positions (quarter notes from the start) to pixels and back.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quova_render {

/// One measure of one engraved lane, in that lane's strip pixels at the zoom it was engraved at.
struct LaneMeasure {
    std::size_t measure_index = 0;
    double x_start = 0;
    double x_end = 0;
    double content_x_start = 0;  ///< timed content, same origin as x_start
    double content_x_end = 0;
    double qstamp_start = 0;
    double qstamp_end = 0;
    std::string number;  ///< the measure's number as the engraved page prints it; a pickup's is usually "0"
};

/// The measures of one lane, in score order; shared and never changed once built.
struct LaneMeasures {
    std::string lane_key;
    std::shared_ptr<const std::vector<LaneMeasure>> measures = std::make_shared<const std::vector<LaneMeasure>>();
};

struct GridColumn {
    std::size_t measure_index = 0;
    double x = 0;
    double width = 0;
    double qstamp_start = 0;
    double qstamp_end = 0;
    double content_start = 0;  ///< relative to x
    double content_end = 0;
    std::string number;  ///< as the first lane numbers the measure
};

/// Columns in ascending measure index, tiling the axis from x = 0 without gaps. Immutable once built.
class ColumnGrid {
  public:
    ColumnGrid() = default;

    /// Each column takes the widest lane's slice of its measure (and that lane's content offsets); the qstamp
    /// range and the number are the first lane's.
    [[nodiscard]] static ColumnGrid build_refs(std::span<const LaneMeasures* const> lanes);

    /// Positions outside every measure's content stick to the nearest content edge. A multimeasure rest is one
    /// drawn bar whose later measures take no room (columns of width 0): its whole time spans that bar's content.
    [[nodiscard]] double qstamp_to_x(double qstamp) const;
    /// A column's left margin maps to its bar's start, its right margin to its end.
    [[nodiscard]] double x_to_qstamp(double x) const;

    [[nodiscard]] const std::vector<GridColumn>& columns() const { return columns_; }
    [[nodiscard]] bool empty() const { return columns_.empty(); }
    /// The right edge of the last column.
    [[nodiscard]] double total_width() const;

  private:
    std::vector<GridColumn> columns_;
};

}  // namespace quova_render
