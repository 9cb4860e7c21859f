// The plan's clock: the tempo points integrated over the played occurrences into segments with exact start times,
// so that every position of the unrolled timeline has one nanosecond.
#pragma once

#include <cstdint>

#include "stavel/model/ratio.h"
#include "stavel/performance/plan/timeline_points.h"
#include "stavel/performance/shared_list.h"
#include "stavel/performance/tempo/exact_rational.h"

namespace stavel_performance::tempo {

using stavel_model::ratio::Ratio;

/// A span of the timeline over which one tempo holds.
struct SegmentData {
    Ratio start_qstamp;  ///< included
    Ratio end_qstamp;    ///< excluded
    Ratio tempo;         ///< quarter notes per minute, above 0
    std::uint64_t start_ns = 0;
    std::uint64_t end_ns = 0;
    ExactRational start_time;  ///< exact nanoseconds at `start_qstamp`

    friend constexpr bool operator==(const SegmentData&, const SegmentData&) = default;
};

/// A segment as the plan's consumers read it.
struct TempoSegment {
    Ratio start_qstamp;
    Ratio end_qstamp;
    Ratio tempo;
    std::uint64_t start_ns = 0;
    std::uint64_t end_ns = 0;

    friend constexpr bool operator==(const TempoSegment&, const TempoSegment&) = default;
};

struct OccurrenceData {
    Ratio start_qstamp;
    Ratio end_qstamp;
    std::uint32_t occurrence = 0;
    std::uint32_t measure = 0;

    friend constexpr bool operator==(const OccurrenceData&, const OccurrenceData&) = default;
};

struct TempoMap {
    SharedList<SegmentData> base_segments;  ///< without pauses, contiguous from 0 to `horizon`
    SharedList<SegmentData> segments;       ///< with the pauses applied
    SharedList<OccurrenceData> occurrences;
    SharedList<plan::PerformancePause> pauses;
    SharedList<TempoSegment> tempo_segments;  ///< `segments` without their exact times
    std::uint64_t end_ns = 0;                 ///< at `horizon`, pauses included
    Ratio occurrence_end;                     ///< end of the last occurrence; 0 without occurrences
    Ratio horizon;                            ///< never before `occurrence_end`

    friend bool operator==(const TempoMap&, const TempoMap&) = default;
};

}  // namespace stavel_performance::tempo
