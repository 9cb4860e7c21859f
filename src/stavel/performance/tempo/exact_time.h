// The arithmetic the tempo map is built on: exact durations of spans at a tempo, checked differences of positions
// and the exact time of a position inside one segment. Positions are quarter notes (qstamps), tempi quarter notes
// per minute, times nanoseconds; nothing is rounded until a boundary is stored.
#pragma once

#include <string_view>

#include "base/result.h"
#include "stavel/model/ratio.h"
#include "stavel/performance/tempo/exact_rational.h"
#include "stavel/performance/tempo/tempo_map.h"
#include "stavel/performance/tempo/tempo_map_error.h"

namespace stavel_performance::tempo {

template <class T>
using TempoResult = base::Result<T, TempoMapError>;

inline constexpr std::int64_t kNanosecondsPerMinute = 60'000'000'000;

/// The exact nanoseconds of `delta` quarter notes at `tempo` quarter notes per minute. Both must be positive: a
/// span of no length has no duration of its own.
[[nodiscard]] TempoResult<ExactRational> duration_ns(Ratio delta, Ratio tempo);

/// `lhs` - `rhs`, failing rather than saturating: an overflow names `quantity`, a result that no ratio can hold is
/// `InversePositionUnrepresentable`.
[[nodiscard]] TempoResult<Ratio> checked_ratio_sub(Ratio lhs, Ratio rhs, std::string_view quantity);

/// The exact time of a qstamp strictly after the segment's start.
[[nodiscard]] TempoResult<ExactRational> exact_time_at(const SegmentData& segment, Ratio qstamp);

/// The exact time of a qstamp of the segment (its start included), shifted by `offset`: the pauses before it.
[[nodiscard]] TempoResult<ExactRational> mapping_time_at(const SegmentData& segment, Ratio qstamp,
                                                         const ExactRational& offset);

}  // namespace stavel_performance::tempo
