// Lookups over a finished layout that the painter asks once per paint or element: where each lane stands in each
// system, which staves and staff measures show, and the x range of every system. Built once per layout, so that no
// question scans the layout's lists.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "stavel/layout/result/layout_score.h"

namespace stavel_paint::paint {

class LayoutLookup {
  public:
    explicit LayoutLookup(const stavel_layout::LayoutScore& layout);

    /// The lane's origin in the system: the first placement's staff y less its y within the lane.
    [[nodiscard]] std::optional<double> system_lane_y(std::uint32_t system, std::uint32_t lane) const;
    /// False only when the first placement of that staff is marked not visible.
    [[nodiscard]] bool system_staff_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff) const;
    /// False only when the first record of that staff and measure says not visible.
    [[nodiscard]] bool staff_measure_visible(std::uint32_t system, std::uint32_t lane, std::uint8_t staff,
                                             std::uint32_t measure) const;

    /// The system whose x range holds x within the tolerance (the first such system), if any.
    [[nodiscard]] std::optional<std::uint32_t> system_at_x(double x, double tolerance) const;
    /// The measure whose [x, x + width] holds x within the tolerance (the first such measure), if any.
    [[nodiscard]] std::optional<std::uint32_t> measure_at_x(double x, double tolerance) const;
    /// The position in the layout's measure list of the first measure whose [x, x + width) holds x, if any.
    [[nodiscard]] std::optional<std::size_t> measure_position_holding(double x) const;

  private:
    struct SystemRange {
        double start = 0.0;
        double end = 0.0;
        std::uint32_t system = 0;
    };
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> lane_origins_;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, bool> staff_visible_;
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t, std::uint32_t>, bool> measure_visible_;
    struct MeasureRange {
        double start = 0.0;
        double end = 0.0;
        std::uint32_t measure = 0;
    };
    std::vector<SystemRange> systems_;    ///< in system order
    std::vector<MeasureRange> measures_;  ///< in measure order
    bool systems_ordered_ = true;         ///< left to right, so that a bisection finds the first holding an x
    bool measures_ordered_ = true;
};

}  // namespace stavel_paint::paint
