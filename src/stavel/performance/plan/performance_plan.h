// The result of a performance compile: everything a player, the MIDI lowering or a cursor needs, on one unrolled
// timeline of quarter notes and, through the tempo map, of nanoseconds. Immutable once compiled; its lists are
// shared, so copies are cheap and threads may read one plan at once.
#pragma once

#include <optional>
#include <span>

#include "stavel/model/source_id.h"
#include "stavel/performance/diagnostic.h"
#include "stavel/performance/fingerprint/plan_id.h"
#include "stavel/performance/index/plan_indexes.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/normalized_records.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/performed_control.h"
#include "stavel/performance/plan/performed_note.h"
#include "stavel/performance/plan/plan_usage.h"
#include "stavel/performance/plan/timeline_points.h"
#include "stavel/performance/shared_list.h"
#include "stavel/performance/tempo/tempo_map.h"

namespace stavel_performance::plan {

struct PerformancePlan {
    options::ResolvedPerformanceOptions options;
    stavel_model::identity::ScoreRevisionId revision;
    fingerprint::PerformancePlanId id;  ///< the fingerprint of everything else, computed with this all zero
    std::optional<SharedText> title;
    SharedList<SharedText> part_names;
    SharedList<NormalizedInstrument> instruments;
    SharedList<navigation::MeasureOccurrence> occurrences;
    SharedList<PerformedNote> notes;             ///< in full note order; note i has id i
    SharedList<PerformedTieMember> tie_members;  ///< note by note
    SharedList<PerformedControl> controls;
    SharedList<PerformancePause> pauses;
    SharedList<TempoPoint> tempo_points;
    tempo::TempoMap tempo_map;
    SharedList<MeterPoint> meter_points;
    SharedList<KeyPoint> key_points;
    SharedList<PerformanceMarker> markers;
    SharedList<PerformanceDiagnostic> diagnostics;
    index::PlanIndexes indexes;
    PlanUsage usage;

    /// The written members of a note of this plan; empty for a note that is not the plan's note at its id.
    [[nodiscard]] std::span<const PerformedTieMember> tie_members_of(const PerformedNote& note) const;

    /// A qstamp moved later by the pauses that come before an event of `order_class` there: every pause before
    /// it, and one at it unless the event is a release and the pause does not hold releases.
    [[nodiscard]] Ratio scheduled_qstamp(Ratio qstamp, EventOrderClass order_class) const;

    /// Every field equal; shared lists compare their elements unless they share storage.
    friend bool operator==(const PerformancePlan&, const PerformancePlan&) = default;
};

}  // namespace stavel_performance::plan
