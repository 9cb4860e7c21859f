#include "stavel/layout/driver/system_assignment.h"

#include <cmath>

#include "base/invariant.h"

namespace stavel_layout::pipeline {

namespace {

// The grid of system starts, 2^-24 staff spaces: a power of two, so that raising a sum to it is exact, far coarser
// than the last place of any x on the line (2^-38 at 2^14 staff spaces), which the roundings of two sums of the same
// widths differ by, and far finer than anything drawn.
constexpr int kSystemStartGridExponent = -24;

}  // namespace

double system_start_x(double running_x) {
    return std::ldexp(std::ceil(std::ldexp(running_x, -kSystemStartGridExponent)), kSystemStartGridExponent);
}

std::vector<LayoutSystem> assign_systems(std::vector<LayoutMeasure>& measures, std::span<const std::size_t> starts) {
    std::vector<LayoutSystem> systems;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t start = starts[k];
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : measures.size();
        base::invariant(start < end && end <= measures.size(), "system starts ascend below the measure count");
        LayoutSystem system;
        system.index = static_cast<std::uint32_t>(k);
        system.first_measure = static_cast<std::uint32_t>(start);
        system.end_measure = static_cast<std::uint32_t>(end);
        system.x_origin = measures[start].x;
        system.x_end = measures[end - 1].x + measures[end - 1].width;
        for (std::size_t m = start; m < end; ++m) {
            measures[m].system = system.index;
            measures[m].x_in_system = measures[m].x - system.x_origin;
        }
        systems.push_back(system);
    }
    return systems;
}

}  // namespace stavel_layout::pipeline
