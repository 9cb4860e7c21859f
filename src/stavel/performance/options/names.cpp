/*
 * Gives the enumerators of plan resources, expansion limits, plan invariants, pedals and pedal
 * faults their text, and looks up the maximum that belongs to a resource. Each name function reads
 * a constant table built at compile time. The names are pieces of the messages that a
 * PerformanceCompileError produces, so changing a string here changes the error text.
 */
#include "base/enum_names.h"
#include "base/invariant.h"
#include "stavel/performance/options/plan_invariant.h"
#include "stavel/performance/options/resource_limits.h"
#include "stavel/performance/plan/pedal.h"

namespace stavel_performance::options {
namespace {

// The rows stand in the order of the enum. A new resource needs a row here, a field in
// PlanResourceLimits, a case in limit() and a higher kPlanResourceCount.
constexpr auto kResourceNames = base::enum_names<PlanResource>({
    {PlanResource::Instruments, "Instruments"},
    {PlanResource::Notes, "Notes"},
    {PlanResource::TieMembers, "TieMembers"},
    {PlanResource::Controls, "Controls"},
    {PlanResource::TempoPoints, "TempoPoints"},
    {PlanResource::MeterPoints, "MeterPoints"},
    {PlanResource::Markers, "Markers"},
    {PlanResource::Diagnostics, "Diagnostics"},
    {PlanResource::SourceAssociations, "SourceAssociations"},
    {PlanResource::IndexEntries, "IndexEntries"},
});

// These words land between "expansion" and "limit" in the message of a strict failure, so
// Transitions with a maximum of 20 reads "expansion Transitions limit 20 reached".
constexpr auto kLimitNames = base::enum_names<ExpansionLimit>({
    {ExpansionLimit::MeasureVisits, "MeasureVisits"},
    {ExpansionLimit::Occurrences, "Occurrences"},
    {ExpansionLimit::Transitions, "Transitions"},
});

// Thirty rows in enum order, matching kPlanInvariantCount; a new invariant has to change the enum,
// the count and this table together. The ControllerLifecycle row names a broken plan invariant.
// The compile error of the same name is another alternative of the variant and takes its words
// from the pedal and issue tables below.
constexpr auto kInvariantNames = base::enum_names<PlanInvariant>({
    {PlanInvariant::NormalizedInputAuthority, "NormalizedInputAuthority"},
    {PlanInvariant::PlayOrderAuthority, "PlayOrderAuthority"},
    {PlanInvariant::DenseOccurrenceId, "DenseOccurrenceId"},
    {PlanInvariant::PositiveContiguousOccurrence, "PositiveContiguousOccurrence"},
    {PlanInvariant::DenseNoteId, "DenseNoteId"},
    {PlanInvariant::DeterministicNoteOrder, "DeterministicNoteOrder"},
    {PlanInvariant::PositiveNoteLifetime, "PositiveNoteLifetime"},
    {PlanInvariant::PositivePerformedLifetime, "PositivePerformedLifetime"},
    {PlanInvariant::NoteOccurrenceReference, "NoteOccurrenceReference"},
    {PlanInvariant::NoteOccurrenceOwnership, "NoteOccurrenceOwnership"},
    {PlanInvariant::InstrumentReference, "InstrumentReference"},
    {PlanInvariant::TieArenaRange, "TieArenaRange"},
    {PlanInvariant::TieSourceOrigin, "TieSourceOrigin"},
    {PlanInvariant::TieMemberOrder, "TieMemberOrder"},
    {PlanInvariant::SourceReference, "SourceReference"},
    {PlanInvariant::SourceOccurrenceOwnership, "SourceOccurrenceOwnership"},
    {PlanInvariant::DeterministicControlOrder, "DeterministicControlOrder"},
    {PlanInvariant::ControlOccurrenceOwnership, "ControlOccurrenceOwnership"},
    {PlanInvariant::ControlOrderClass, "ControlOrderClass"},
    {PlanInvariant::ControllerLifecycle, "ControllerLifecycle"},
    {PlanInvariant::DeterministicTempoOrder, "DeterministicTempoOrder"},
    {PlanInvariant::DeterministicMeterOrder, "DeterministicMeterOrder"},
    {PlanInvariant::DeterministicKeyOrder, "DeterministicKeyOrder"},
    {PlanInvariant::DeterministicMarkerOrder, "DeterministicMarkerOrder"},
    {PlanInvariant::ScoreMetadataAuthority, "ScoreMetadataAuthority"},
    {PlanInvariant::LaneOccurrenceReference, "LaneOccurrenceReference"},
    {PlanInvariant::TempoMapSegmentOrder, "TempoMapSegmentOrder"},
    {PlanInvariant::TempoMapEndpoint, "TempoMapEndpoint"},
    {PlanInvariant::TempoMapAuthority, "TempoMapAuthority"},
    {PlanInvariant::FingerprintAuthority, "FingerprintAuthority"},
});

}  // namespace

std::string_view resource_name(PlanResource resource) {
    return kResourceNames.name(resource);
}

std::string_view limit_name(ExpansionLimit limit) {
    return kLimitNames.name(limit);
}

std::string_view invariant_name(PlanInvariant invariant) {
    return kInvariantNames.name(invariant);
}

// Ties each enumerator to its field by hand, so code that handles resources generically can ask
// for a maximum without knowing the field names. With default limits, Markers gives 2000000.
std::uint32_t PlanResourceLimits::limit(PlanResource resource) const {
    // Without a default case, a compiler that checks switches over enums can point out a resource
    // that was added but not handled here.
    switch (resource) {
        case PlanResource::Instruments:
            return max_instruments;
        case PlanResource::Notes:
            return max_notes;
        case PlanResource::TieMembers:
            return max_tie_members;
        case PlanResource::Controls:
            return max_controls;
        case PlanResource::TempoPoints:
            return max_tempo_points;
        case PlanResource::MeterPoints:
            return max_meter_points;
        case PlanResource::Markers:
            return max_markers;
        case PlanResource::Diagnostics:
            return max_diagnostics;
        case PlanResource::SourceAssociations:
            return max_source_associations;
        case PlanResource::IndexEntries:
            return max_index_entries;
    }
    // Every case returns, so control gets here just for a value outside the ten enumerators, such
    // as 10 cast to PlanResource.
    base::invariant_failed("every plan resource has a limit");
}

std::string debug_text_of(const ExpansionLimits& limits) {
    // The mismatch message prints two of these texts side by side, so fixed field names and order
    // let a reader compare them. Limits of 5, 6 and 7 give "ExpansionLimits { max_measure_visits:
    // 5, max_occurrences: 6, max_transitions: 7 }".
    return "ExpansionLimits { max_measure_visits: " + std::to_string(limits.max_measure_visits) +
           ", max_occurrences: " + std::to_string(limits.max_occurrences) +
           ", max_transitions: " + std::to_string(limits.max_transitions) + " }";
}

}  // namespace stavel_performance::options

namespace stavel_performance::plan {
namespace {

// The pedal name opens the message of a controller lifecycle error, as in "Damper controller
// lifecycle DanglingAttack at" followed by the source.
constexpr auto kPedalNames = base::enum_names<PedalKind>({
    {PedalKind::Damper, "Damper"},
    {PedalKind::Soft, "Soft"},
    {PedalKind::Sostenuto, "Sostenuto"},
});

// The second half of that message: which fault the pedal press had.
constexpr auto kIssueNames = base::enum_names<ControllerLifecycleIssue>({
    {ControllerLifecycleIssue::DuplicateAttack, "DuplicateAttack"},
    {ControllerLifecycleIssue::UnmatchedRelease, "UnmatchedRelease"},
    {ControllerLifecycleIssue::ChangeWithoutAttack, "ChangeWithoutAttack"},
    {ControllerLifecycleIssue::DanglingAttack, "DanglingAttack"},
});

}  // namespace

std::string_view pedal_name(PedalKind pedal) {
    return kPedalNames.name(pedal);
}

std::string_view issue_name(ControllerLifecycleIssue issue) {
    return kIssueNames.name(issue);
}

}  // namespace stavel_performance::plan
