// The order in which the measures of a score are performed: repeats, endings and jumps unrolled into measure
// occurrences with exact starts and ends in quarter notes. Notes, controls and the tempo map are laid out on it.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/ratio.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/options/resource_limits.h"
#include "stavel/performance/shared_list.h"

namespace stavel_performance::navigation {

using stavel_model::ratio::Ratio;

/// One played pass through a written measure.
struct MeasureOccurrence {
    Ratio start;                ///< quarter notes: the written lengths of every occurrence before it
    Ratio end;                  ///< `start` plus the measure's written length
    std::uint64_t depth = 0;    ///< repeat sections open while it was played
    std::uint32_t index = 0;    ///< its position in the play order
    std::uint32_t measure = 0;  ///< the written measure
    std::uint32_t pass = 1;     ///< the repeat pass, 1 the first time through

    friend constexpr bool operator==(const MeasureOccurrence&, const MeasureOccurrence&) = default;
};

/// One part's copy of one written measure.
struct MeasureLane {
    std::uint32_t part = 0;
    std::uint32_t measure = 0;

    friend constexpr bool operator==(const MeasureLane&, const MeasureLane&) = default;
};

/// Where a written measure's lanes begin in `lanes`, and how many there are.
struct LaneRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;

    friend constexpr bool operator==(const LaneRange&, const LaneRange&) = default;
};

struct PlayOrder {
    SharedList<MeasureOccurrence> occurrences;
    SharedList<MeasureLane> lanes;        ///< measure by measure, in part order within a measure
    SharedList<LaneRange> measure_lanes;  ///< one per written measure
    SharedList<PerformanceDiagnostic> diagnostics;
    std::uint64_t index_entries = 0;      ///< the index entries the navigation facts account for
    std::uint64_t diagnostics_total = 0;  ///< every diagnostic produced, kept or not
    options::ExpansionLimits limits;
    std::uint32_t measure_visits = 0;
    std::uint32_t transitions = 0;  ///< moves from one measure to another, jumps included
    std::optional<options::PlanResourceLimits> plan_resource_limits;
    bool strict = false;
    bool truncated = false;  ///< stopped at a limit or an overflow before the end

    /// The lanes of one written measure; empty outside the table.
    [[nodiscard]] std::span<const MeasureLane> lanes_of(std::uint32_t measure) const;

    /// Equal in everything that defines the expansion; the counts of index entries and diagnostics, the resource
    /// limits and the strict flag are not compared.
    [[nodiscard]] bool same_semantic_expansion(const PlayOrder& other) const;

    friend bool operator==(const PlayOrder&, const PlayOrder&) = default;
};

}  // namespace stavel_performance::navigation
