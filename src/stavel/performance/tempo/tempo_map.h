// The plan's clock: the tempo points integrated over the played occurrences into segments with exact start times,
// so that every position of the unrolled timeline has one nanosecond.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "stavel/model/ratio.h"
#include "stavel/performance/plan/event_order_class.h"
#include "stavel/performance/plan/timeline_points.h"
#include "stavel/performance/shared_list.h"
#include "stavel/performance/tempo/exact_rational.h"
#include "stavel/performance/tempo/tempo_map_error.h"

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

    /// The exact time of a qstamp from 0 to `horizon`, without pauses.
    [[nodiscard]] base::Result<ExactRational, TempoMapError> exact_time_at_qstamp(Ratio qstamp) const;

    /// When an event of `order_class` at `qstamp` is played, with `pauses` (in plan order, or empty before the
    /// pauses exist): at a pause's own qstamp, note ends and pedal releases come before it unless it holds
    /// releases, every other event after it.
    [[nodiscard]] base::Result<std::uint64_t, TempoMapError> time_at_qstamp_with_pauses(
        Ratio qstamp, plan::EventOrderClass order_class, std::span<const plan::PerformancePause> pauses) const;

    /// How long a pause stops the clock: its length at the tempo in force just before it.
    [[nodiscard]] base::Result<ExactRational, TempoMapError> pause_duration(const plan::PerformancePause& pause) const;

    /// Folds the pauses into `segments`, `tempo_segments`, `pauses` and `end_ns`; all or nothing. Applying a list
    /// again gives the same map, since the pass always starts from `base_segments`.
    [[nodiscard]] base::Result<void, TempoMapError> apply_pauses(std::span<const plan::PerformancePause> pauses);

    friend bool operator==(const TempoMap&, const TempoMap&) = default;
};

/// The segments as the plan's consumers read them.
[[nodiscard]] std::vector<TempoSegment> tempo_segments_of(std::span<const SegmentData> segments);

/// A map and one pause list prepared for many queries: the pause durations are summed once, so each query is a
/// bisection of the segments and of the pauses. Gives exactly what `time_at_qstamp_with_pauses` gives.
class PausedClock {
  public:
    /// Both must outlive the clock. Pauses out of qstamp order are scanned per query instead.
    [[nodiscard]] static PausedClock prepare(const TempoMap& map, std::span<const plan::PerformancePause> pauses);

    [[nodiscard]] base::Result<std::uint64_t, TempoMapError> time_at(Ratio qstamp,
                                                                     plan::EventOrderClass order_class) const;

  private:
    PausedClock(const TempoMap& map, std::span<const plan::PerformancePause> pauses) : map_(&map), pauses_(pauses) {}

    const TempoMap* map_;
    std::span<const plan::PerformancePause> pauses_;
    std::vector<ExactRational> durations_;
    std::vector<ExactRational> offsets_before_;  ///< the summed durations of the pauses before each one
    bool prepared_ = false;                      ///< the pauses are in qstamp order and summed, so bisection applies
};

}  // namespace stavel_performance::tempo
