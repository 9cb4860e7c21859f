// The nanosecond times of the notes. A note whose start and end fall into one nanosecond (or in the wrong order)
// cannot be played and leaves the plan, renumbering the rest; once the final tempo map holds its pauses, the
// survivors' times are computed again.
#pragma once

#include <span>
#include <vector>

#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/note_materialization.h"
#include "stavel/performance/tempo/exact_time.h"
#include "stavel/performance/tempo/tempo_map.h"

namespace stavel_performance::plan {

/// The notes that keep a positive length in whole nanoseconds under a map without pauses, with dense ids and tie
/// ranges; each dropped note is reported.
[[nodiscard]] tempo::TempoResult<MaterializedNotes> filter_quantized_notes(MaterializedNotes notes,
                                                                           const tempo::TempoMap& tempo_map,
                                                                           DiagnosticCollector& diagnostics);

/// Every note's start and end with the pauses: a start after a pause at its qstamp, an end before it unless the
/// pause holds releases. A note that no longer lasts a nanosecond fails the compile.
[[nodiscard]] tempo::TempoResult<void> integrate_retained_note_times(std::vector<PerformedNote>& notes,
                                                                     const tempo::TempoMap& tempo_map,
                                                                     std::span<const PerformancePause> pauses);

}  // namespace stavel_performance::plan
