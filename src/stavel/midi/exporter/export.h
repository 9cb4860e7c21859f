// The MIDI writer's one entry: a compiled performance plan becomes the bytes of a Standard MIDI File, with the
// non-fatal findings of the lowering. The plan's size is checked against the caller's limits before any work, the
// stages run in one fixed order, and the same plan and options always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/midi/merge/merge.h"
#include "stavel/midi/smf/encode.h"

namespace stavel_midi::exporter {

using metadata::SourceIdentityMode;
using quantize::TickResolution;
using routing::MicrotonePolicy;

enum class SmfFormat : std::uint8_t { Format1 = 0, Format0 = 1 };

/// Every field is the caller's; the values below are the application's.
struct MidiExportOptions {
    std::uint64_t max_tracks = 65'535;
    std::uint64_t max_events_per_track = 8'000'000;
    std::uint64_t max_track_bytes = 536'870'912;
    std::uint64_t max_file_bytes = 536'870'912;
    std::uint64_t max_meta_payload_bytes = 268'435'455;
    std::uint64_t max_lowered_events = 8'000'000;
    /// The estimate grows with controls times instruments, so a pedalled piano piece needs far more room than its
    /// real event count; the application lifts the bound that far.
    std::uint64_t max_prepared_events = 2'000'000'000;
    std::uint64_t max_diagnostics = 8'000'000;
    std::uint64_t max_source_texts = 1'000'000;
    std::uint64_t max_source_text_bytes = 128'000'000;
    SourceIdentityMode source_identity = SourceIdentityMode::Off;
    bool strict_metadata = false;
    bool include_markers = true;
    lower::Ratio rounding_tolerance;
    TickResolution tick_resolution = quantize::AutomaticResolution{32'767};
    MicrotonePolicy microtone_policy;
    bool fail_on_routing_issue = false;
    SmfFormat format = SmfFormat::Format1;
};

using MidiDiagnostic = std::variant<quantize::QuantizationDiagnostic, metadata::MetadataProjectionDiagnostic,
                                    routing::MidiRoutingDiagnostic, prepare::MidiControlDiagnostic>;

enum class MidiResource : std::uint8_t { LoweredEvents, PreparedEvents, Diagnostics };

struct ResourceLimitExceeded {
    MidiResource resource = MidiResource::LoweredEvents;
    std::uint64_t required = 0;
    std::uint64_t limit = 0;
};
struct ArithmeticOverflow {};

using MidiExportError =
    std::variant<routing::MidiRoutingDiagnostic, ResourceLimitExceeded, ArithmeticOverflow, quantize::QuantizationError,
                 metadata::MetadataError, prepare::MidiPreparationError, smf::SmfEncodeError>;

/// A full sentence for a person.
[[nodiscard]] std::string error_text(const MidiExportError& error);

struct PreparedMidi {
    lower::SharedList<smf::PreparedMidiEvent> events;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
    std::uint64_t end_tick = 0;
    std::uint16_t ticks_per_quarter = 0;
    lower::SharedList<MidiDiagnostic> diagnostics;
};

struct EncodedMidi {
    std::vector<std::uint8_t> bytes;
    lower::SharedList<MidiDiagnostic> diagnostics;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
    std::uint64_t end_tick = 0;
    std::uint16_t ticks_per_quarter = 0;
    SmfFormat format = SmfFormat::Format1;
};

using Plan = stavel_performance::plan::PerformancePlan;

[[nodiscard]] base::Result<PreparedMidi, MidiExportError> prepare(const Plan& plan, const MidiExportOptions& options);
[[nodiscard]] base::Result<EncodedMidi, MidiExportError> encode(const Plan& plan, const MidiExportOptions& options);
[[nodiscard]] base::Result<std::vector<std::uint8_t>, MidiExportError> encode_bytes(const Plan& plan,
                                                                                    const MidiExportOptions& options);

}  // namespace stavel_midi::exporter
