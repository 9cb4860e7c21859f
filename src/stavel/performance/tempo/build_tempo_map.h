// Builds the plan's clock from the played occurrences and the tempo points: one tempo per position, 120 quarter
// notes per minute where the score sets none at its start, integrated span by span into exact segments up to a
// horizon that may lie past the last barline.
#pragma once

#include <span>

#include "stavel/model/ratio.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/plan/timeline_points.h"
#include "stavel/performance/tempo/exact_time.h"
#include "stavel/performance/tempo/tempo_diagnostic_sink.h"
#include "stavel/performance/tempo/tempo_map.h"

namespace stavel_performance::tempo {

/// The tempo used where no tempo point applies, and in place of a zero tempo with nothing before it.
inline constexpr Ratio kDefaultTempo{120, 1};

/// The tempo points may come in any order. A zero tempo is replaced by the tempo before it (reported to `sink`)
/// unless `strict_tempo` makes it an error; a negative tempo is always an error. The map has no pauses yet.
[[nodiscard]] TempoResult<TempoMap> build_tempo_map(std::span<const navigation::MeasureOccurrence> occurrences,
                                                    std::span<const plan::TempoPoint> tempo_points, Ratio horizon,
                                                    bool strict_tempo, TempoDiagnosticSink& sink);

}  // namespace stavel_performance::tempo
