// The controller pass: the plan's controls become controller, patch and port messages sent to exactly the
// physical channels routing gave the instruments concerned at that moment. Lanes follow the sound changes, and a
// pedal release reaches every channel its pedal was pressed on.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "stavel/midi/routing/routing.h"

namespace stavel_midi::prepare {

enum class MidiControlDiagnosticKind : std::uint8_t { NoDestination = 0, ChannelChangeWithoutEffect = 1 };

struct MidiControlDiagnostic {
    std::optional<lower::SourceId> source;
    std::uint32_t control = 0;  ///< the control's position in the plan
    MidiControlDiagnosticKind kind = MidiControlDiagnosticKind::NoDestination;

    friend constexpr bool operator==(const MidiControlDiagnostic&, const MidiControlDiagnostic&) = default;
};

/// Inputs that were not prepared from one plan and one quantization.
enum class MidiPreparationError : std::uint8_t {
    RevisionMismatch = 0,
    PlanMismatch = 1,
    DivisionMismatch = 2,
    EndTickMismatch = 3,
    RoutedNotesMismatch = 4,
};

struct PreparedMidiControls {
    lower::SharedList<smf::PreparedMidiEvent> events;
    lower::SharedList<merge::PreparedEventBundle> bundles;
    lower::SharedList<MidiControlDiagnostic> diagnostics;
    std::shared_ptr<const routing::RoutingTables> routed_against;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
    std::uint64_t end_tick = 0;
    std::uint16_t ticks_per_quarter = 0;
};

[[nodiscard]] base::Result<PreparedMidiControls, MidiPreparationError> prepare_midi_controls(
    const quantize::QuantizedMidiEvents& events, const routing::PreparedMidiNotes& notes);

}  // namespace stavel_midi::prepare
