// The first stage of the MIDI export: a compiled plan as exact events on its scheduled time line. Every note
// becomes a release and an attack, every control, instrument and piece of score metadata a MIDI file can carry is
// copied with its scheduled time, and nothing is rounded yet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "stavel/model/attributes.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/model/time_signature.h"
#include "stavel/performance/fingerprint/plan_id.h"
#include "stavel/performance/instrument_id.h"
#include "stavel/performance/normalized_records.h"
#include "stavel/performance/plan/performance_plan.h"
#include "stavel/performance/plan/performed_control.h"
#include "stavel/performance/shared_list.h"
#include "stavel/performance/sounding_pitch.h"

namespace stavel_midi::lower {

using stavel_model::identity::ScoreRevisionId;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;
using stavel_performance::InstrumentId;
using stavel_performance::SharedList;
using stavel_performance::SharedText;
using stavel_performance::SoundingPitch;
using stavel_performance::fingerprint::PerformancePlanId;
using stavel_performance::plan::EventOrderClass;
using stavel_performance::plan::PerformanceNoteId;

/// A release sorts before an attack at the same time.
enum class Boundary : std::uint8_t { Release = 0, Attack = 1 };

struct NoteBoundaryEvent {
    Boundary boundary = Boundary::Attack;
    std::optional<Ratio> velocity;  ///< always present on an attack; the optional release velocity on a release
    SoundingPitch pitch;
    SourceId source;
    Ratio time;
    InstrumentId instrument;
    PerformanceNoteId note = 0;
    std::uint32_t secondary_id = 0;  ///< the note's occurrence, carried for diagnostics
    std::uint32_t part = 0;
    std::optional<std::uint16_t> bank;
    std::optional<std::uint8_t> port;
    std::optional<std::uint8_t> channel;
    std::optional<std::uint8_t> program;

    [[nodiscard]] const Ratio& qstamp() const { return time; }
};

struct ExactControlEvent {
    stavel_performance::plan::PerformedControl control;  ///< kind and data as the plan has them
    std::uint32_t id = 0;                                ///< position in the plan's controls
    Ratio time;
};

/// MIDI channel 10, 0-based: the General MIDI drums.
inline constexpr std::uint8_t kPercussionChannel = 9;

struct ExactInstrumentLane {
    InstrumentId instrument;
    std::uint32_t part = 0;
    stavel_performance::MidiWireAddress wire;
    bool percussion = false;  ///< its notes play drums on the percussion channel
};

/// The conductor, or the track of one part; the conductor sorts first.
struct MetadataTrack {
    bool conductor = true;
    std::uint32_t part = 0;

    friend constexpr auto operator<=>(const MetadataTrack&, const MetadataTrack&) = default;
};

namespace meta {
struct SequenceName {
    SharedText text;
};
struct TrackName {
    SharedText text;
};
struct Tempo {
    Ratio quarters_per_minute;
};
struct TimeSignature {
    stavel_model::music::TimeSignature signature;
};
struct KeySignature {
    std::shared_ptr<const stavel_model::music::KeySignature> key;
};
struct Marker {
    SharedText text;
};
}  // namespace meta

/// The sort priority is the alternative's position.
using MetadataPayload = std::variant<meta::SequenceName, meta::TrackName, meta::Tempo, meta::TimeSignature,
                                     meta::KeySignature, meta::Marker>;

struct ExactMetadataEvent {
    MetadataPayload payload;
    MetadataTrack track;
    std::optional<std::uint32_t> occurrence;
    std::optional<SourceId> source;
    Ratio time;
};

struct NormalizedMidiEvents {
    SharedList<NoteBoundaryEvent> notes;  ///< by (time, boundary, note)
    SharedList<ExactControlEvent> controls;
    SharedList<ExactInstrumentLane> lanes;
    SharedList<ExactMetadataEvent> metadata;  ///< by (time, priority, track, occurrence, source)
    ScoreRevisionId revision;
    PerformancePlanId plan;
    Ratio end_time;
};

[[nodiscard]] NormalizedMidiEvents lower_note_boundaries(const stavel_performance::plan::PerformancePlan& plan);

}  // namespace stavel_midi::lower
