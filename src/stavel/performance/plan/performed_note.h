// A sounding note of a plan: one or more tied written notes on one instrument and pitch, with exact quarter-note
// times on the unrolled timeline, nanosecond times, velocities, articulations and fermatas.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "stavel/model/marks.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/instrument_id.h"
#include "stavel/performance/midi_wire_address.h"
#include "stavel/performance/shared_list.h"
#include "stavel/performance/sounding_pitch.h"

namespace stavel_performance::plan {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

using PerformanceNoteId = std::uint32_t;
using OccurrenceId = std::uint32_t;

/// How a note came about.
enum class PerformanceNoteOrigin : std::uint8_t {
    Written,  ///< joins one or more written notes
    Grace,
    Ornament,
    SingleTremolo,
    TwoNoteTremolo,
    Arpeggio,  ///< a chord member re-timed by an arpeggio spread
};

/// Where a note derives from; ordered field by field.
struct PerformanceNoteLineage {
    PerformanceNoteOrigin origin = PerformanceNoteOrigin::Written;
    SourceId source;
    SoundingPitch pitch;
    std::uint32_t ordinal = 0;  ///< among the notes one realization makes from one source; 0 for a written note

    friend constexpr auto operator<=>(const PerformanceNoteLineage&, const PerformanceNoteLineage&) = default;
};

/// An articulation kind (0 accent ... 9 caesura, as the score model numbers them) with the one-byte value of a
/// breath mark or caesura.
struct ArticulationKindCode {
    std::uint8_t kind = 0;
    std::uint8_t value = 0;

    friend constexpr bool operator==(const ArticulationKindCode&, const ArticulationKindCode&) = default;
};

struct PerformedArticulation {
    SourceId source;  ///< the member's, component Articulation, ordinal the mark's position
    ArticulationKindCode kind;
    Ratio qstamp;  ///< the member's written end

    friend bool operator==(const PerformedArticulation&, const PerformedArticulation&) = default;
};

struct PerformedFermata {
    SourceId source;  ///< the member's, component Fermata, ordinal the mark's position
    Ratio qstamp;     ///< the member's written end
    stavel_model::notation::FermataShape shape;
    std::uint8_t inverted = 0;  ///< 1 for a fermata below the note
    std::optional<SharedText> text;

    friend bool operator==(const PerformedFermata&, const PerformedFermata&) = default;
};

struct PerformedNote {
    PerformanceNoteId id = 0;     ///< its position in the plan's notes
    OccurrenceId occurrence = 0;  ///< of its first written member
    SourceId source;              ///< its first written member
    PerformanceNoteLineage lineage;
    std::uint32_t part = 0;
    std::uint8_t subgroup = 1;  ///< the written note's staff
    std::uint8_t group = 1;     ///< the written note's voice; part of the key under which ties join
    InstrumentId instrument;
    MidiWireAddress wire_address;
    SoundingPitch sounding_pitch;
    Ratio start;          ///< qstamp at which it sounds
    Ratio end;            ///< qstamp at which it stops, after articulation shaping
    Ratio nominal_start;  ///< the start before transforms
    Ratio nominal_end;    ///< the end before articulation shaping
    std::uint64_t start_ns = 0;
    std::uint64_t end_ns = 0;
    Ratio velocity;          ///< 0 to 1, after articulation shaping and transforms
    Ratio nominal_velocity;  ///< 0 to 1, before
    std::optional<Ratio> release_velocity;
    bool detached = false;
    bool accented = false;
    bool sustained = false;
    SharedList<PerformedArticulation> accent_articulations;  ///< of the first member
    SharedList<PerformedArticulation> length_articulations;  ///< of the last member
    SharedList<PerformedArticulation> break_articulations;   ///< breath marks and caesuras of every member
    SharedList<PerformedFermata> fermatas;                   ///< of every member
    std::uint32_t tie_member_start = 0;
    std::uint32_t tie_member_count = 1;

    /// Where the note stops sounding: its end.
    [[nodiscard]] const Ratio& release_qstamp() const { return end; }

    friend bool operator==(const PerformedNote&, const PerformedNote&) = default;
};

/// One written member of a performed note.
struct PerformedTieMember {
    Ratio written_start;  ///< qstamp of its written onset in its occurrence
    Ratio written_end;
    SourceId source;
    OccurrenceId occurrence = 0;

    friend bool operator==(const PerformedTieMember&, const PerformedTieMember&) = default;
};

}  // namespace stavel_performance::plan
