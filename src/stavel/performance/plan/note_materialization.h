// The plan's sounding notes: every written member the play order plays, placed on the unrolled timeline, with tied
// members on one instrument and pitch joined into one note across barlines, repeats and jumps, an attack velocity
// from the note's own dynamics or the part's level, its articulations and fermatas, and the list of its written
// members. The Notes, TieMembers, SourceAssociations and IndexEntries limits are kept deterministically: what does
// not fit is always the tail of a fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/result.h"
#include "stavel/model/note.h"
#include "stavel/performance/navigation/play_order.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/options/performance_options.h"
#include "stavel/performance/plan/diagnostic_collector.h"
#include "stavel/performance/plan/dynamics_index.h"
#include "stavel/performance/plan/performed_note.h"
#include "stavel/performance/plan/plan_usage.h"
#include "stavel/performance/plan/prepared_input.h"

namespace stavel_performance::plan {

/// One written member placed in one occurrence.
struct PreparedMember {
    WrittenMember written;
    Ratio written_onset;
    Ratio written_end;
    Ratio sounding_onset;  ///< the written onset moved by the attack offset, when that stays playable
    Ratio sounding_end;
    bool has_outgoing = false;      ///< a tie continues after it
    bool has_incoming = false;      ///< a tie arrives at it
    bool outgoing_accepts = false;  ///< on this occurrence's pass
    bool incoming_accepts = false;
};

/// Places a member in an occurrence: none for a grace note (realized later) and for a member outside its
/// occurrence. With `diagnostics`, a member outside its occurrence and rejected attack or release offsets are
/// reported.
[[nodiscard]] std::optional<PreparedMember> prepare_occurrence_member(const NormalizedPerformance& normalized,
                                                                      const WrittenMember& written,
                                                                      const navigation::MeasureOccurrence& occurrence,
                                                                      DiagnosticCollector* diagnostics);

/// The articulations of one member, each stamped with `qstamp` (the member's written end).
[[nodiscard]] std::vector<PerformedArticulation> performed_articulations(const stavel_model::score::Note& note,
                                                                         const SourceId& member, Ratio qstamp);
[[nodiscard]] std::vector<PerformedFermata> performed_fermatas(const stavel_model::score::Note& note,
                                                               const SourceId& member, Ratio qstamp);

struct MaterializedNotes {
    std::vector<PerformedNote> notes;             ///< in note order, ids dense
    std::vector<PerformedTieMember> tie_members;  ///< note by note
};

/// Fails before building anything when the notes would need more index entries than allowed, and when its own
/// bookkeeping of tie members does not add up; every other limit cuts the notes instead.
[[nodiscard]] base::Result<MaterializedNotes, options::PerformanceCompileError> materialize_notes(
    const PreparedInputIndex& input, const navigation::PlayOrder& play_order, const DynamicsIndex& dynamics,
    const std::set<InstrumentId>& retained_instruments, const options::ResolvedPerformanceOptions& options,
    PlanUsage& usage, DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger);

}  // namespace stavel_performance::plan
