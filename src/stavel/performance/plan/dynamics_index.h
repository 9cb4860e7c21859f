// The level each part has at each position, from which a note takes its attack velocity: the last level written at
// or before it, or the straight line of a hairpin between two levels. Built once per compile from the controls.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "stavel/performance/plan/performed_control.h"

namespace stavel_performance::plan {

/// One hairpin ramp of one part.
struct DynamicSegment {
    Ratio start;
    Ratio end;
    NormalizedValue start_level;
    NormalizedValue end_level;

    friend constexpr bool operator==(const DynamicSegment&, const DynamicSegment&) = default;
};

class DynamicsIndex {
  public:
    /// From the plan's controls, in control order.
    [[nodiscard]] static DynamicsIndex build(std::span<const PerformedControl> controls, bool written_dynamics_levels);

    /// The level of a part at a qstamp: inside a hairpin its ramp (the ramp sorted last by start and end that holds
    /// the qstamp decides), else the last level at or before it, else 90/127.
    [[nodiscard]] NormalizedValue value_at(std::uint32_t part, Ratio qstamp) const;

  private:
    struct PartSegments {
        std::vector<DynamicSegment> segments;  ///< by (start, end)
        std::vector<Ratio> largest_end;        ///< a tree of the latest end over ranges of `segments`
    };

    /// The last segment (in sorted order) that contains the qstamp, or none.
    static const DynamicSegment* containing(const PartSegments& part, Ratio qstamp);

    std::map<std::uint32_t, std::vector<std::pair<Ratio, NormalizedValue>>> levels_;
    std::map<std::uint32_t, PartSegments> segments_;
};

}  // namespace stavel_performance::plan
