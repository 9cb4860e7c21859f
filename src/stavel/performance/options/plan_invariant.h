// The invariants that every compiled plan satisfies; plan validation names the first one a plan breaks.
#pragma once

#include <cstdint>
#include <string_view>

namespace stavel_performance::options {

enum class PlanInvariant : std::uint8_t {
    NormalizedInputAuthority,  ///< a normalized input handed in differs from the compiler's own
    PlayOrderAuthority,        ///< a play order handed in differs from the compiler's own
    DenseOccurrenceId,
    PositiveContiguousOccurrence,
    DenseNoteId,
    DeterministicNoteOrder,
    PositiveNoteLifetime,
    PositivePerformedLifetime,
    NoteOccurrenceReference,
    NoteOccurrenceOwnership,
    InstrumentReference,
    TieArenaRange,
    TieSourceOrigin,
    TieMemberOrder,
    SourceReference,
    SourceOccurrenceOwnership,
    DeterministicControlOrder,
    ControlOccurrenceOwnership,
    ControlOrderClass,
    ControllerLifecycle,
    DeterministicTempoOrder,
    DeterministicMeterOrder,
    DeterministicKeyOrder,
    DeterministicMarkerOrder,
    ScoreMetadataAuthority,
    LaneOccurrenceReference,
    TempoMapSegmentOrder,
    TempoMapEndpoint,
    TempoMapAuthority,
    FingerprintAuthority,  ///< the plan's id is not the fingerprint of its content
};

inline constexpr std::size_t kPlanInvariantCount = 30;

/// The enumerator's name, as in "PlayOrderAuthority".
[[nodiscard]] std::string_view invariant_name(PlanInvariant invariant);

}  // namespace stavel_performance::options
