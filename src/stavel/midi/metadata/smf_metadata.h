// Score metadata as MIDI meta events: the title, part names, tempo, meter, key and markers, each exactly as a file
// can hold it or left out with a finding, and on request the source-identity texts that tie the file back to the
// score revision, the plan and the element behind each event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "stavel/midi/merge/bundle.h"
#include "stavel/midi/quantize/quantize.h"

namespace stavel_midi::metadata {

enum class SourceIdentityMode : std::uint8_t { Off = 0, Header = 1, Events = 2 };

struct MetadataOptions {
    std::uint64_t max_source_texts = 1'000'000;
    std::uint64_t max_source_text_bytes = 128'000'000;
    SourceIdentityMode source_identity = SourceIdentityMode::Off;
    bool strict_metadata = false;
    bool include_markers = true;
};

enum class MetadataProjectionKind : std::uint8_t { Tempo, TimeSignature, KeySignature, ConflictingKeySignatures };

struct MetadataProjectionDiagnostic {
    std::optional<lower::SourceId> source;
    MetadataProjectionKind kind = MetadataProjectionKind::Tempo;
};

enum class MetadataErrorKind : std::uint8_t {
    ProjectionFailed,
    TooManySourceTexts,
    SourceTextBytesExceeded,
    ArithmeticOverflow
};

struct MetadataError {
    MetadataErrorKind kind = MetadataErrorKind::ProjectionFailed;
    MetadataProjectionKind projection = MetadataProjectionKind::Tempo;
    std::optional<lower::SourceId> source;
    std::uint64_t amount = 0;  ///< the count or byte total that would be reached
    std::uint64_t limit = 0;

    [[nodiscard]] std::string text() const;
};

struct PreparedSmfMetadata {
    lower::SharedList<smf::PreparedMidiEvent> events;
    lower::SharedList<merge::PreparedEventBundle> bundles;
    lower::SharedList<MetadataProjectionDiagnostic> diagnostics;
    lower::ScoreRevisionId revision;
    lower::PerformancePlanId plan;
    std::uint64_t end_tick = 0;
    std::uint16_t ticks_per_quarter = 0;
};

/// The message of one metadata event, or nothing when a file cannot hold it exactly.
[[nodiscard]] std::optional<smf::PreparedMessage> project_message(const lower::ExactMetadataEvent& event);

/// "stavel/source/v1;occ=...;part=...;measure=...;event=...;member=...;component=...;ordinal=..."
[[nodiscard]] std::string source_identity(std::optional<std::uint32_t> occurrence, const lower::SourceId& source);

[[nodiscard]] base::Result<PreparedSmfMetadata, MetadataError> prepare_smf_metadata(
    const quantize::QuantizedMidiEvents& events, const MetadataOptions& options);

}  // namespace stavel_midi::metadata
