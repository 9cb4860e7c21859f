// The records of a normalized performance: instruments with their MIDI addresses, sounding notes joined into tie
// chains, their written members and tie edges, and the pass programs that say on which repeat passes each sounds.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/instrument_id.h"
#include "stavel/performance/midi_wire_address.h"
#include "stavel/performance/shared_list.h"
#include "stavel/performance/sounding_pitch.h"

namespace stavel_performance {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

/// One performance instrument: a score instrument of a part, or the default instrument of a part without one.
struct NormalizedInstrument {
    std::optional<std::string> score_instrument_id;  ///< absent for a default instrument
    std::uint64_t instrument_index = 0;              ///< position among the part's instrument labels
    std::uint32_t part_index = 0;
    MidiWireAddress wire;                       ///< at the start of the part
    std::optional<std::uint8_t> unpitched_key;  ///< 0 to 127, played for unpitched notes

    [[nodiscard]] InstrumentId id() const { return {part_index, instrument_index}; }

    friend bool operator==(const NormalizedInstrument&, const NormalizedInstrument&) = default;
};

/// A written place: a measure of a part and the offset from its start in whole notes.
struct NotePosition {
    std::uint32_t measure = 0;
    Ratio offset;

    friend constexpr auto operator<=>(const NotePosition&, const NotePosition&) = default;
};

/// A run of one of the normalized performance's lists.
struct ListRange {
    std::uint32_t start = 0;
    std::uint32_t count = 0;

    friend constexpr bool operator==(const ListRange&, const ListRange&) = default;
};

/// One sounding note: a tie chain of written notes on one instrument and pitch.
struct NormalizedNote {
    SoundingPitch pitch;
    SourceId source;  ///< the first member's
    InstrumentId instrument;
    NotePosition onset;  ///< the first member's
    Ratio attack;        ///< whole notes, the first member's written attack offset
    std::uint32_t part_index = 0;
    MidiWireAddress wire;  ///< the instrument's address at the note's onset
    bool doubled = false;  ///< the octave doubling a transposition adds
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
    NotePosition end;   ///< the last member's
    Ratio release;      ///< whole notes, the last member's written release offset
    ListRange members;  ///< in `tie_members`; never empty
    ListRange edges;    ///< in `tie_edges`

    friend bool operator==(const NormalizedNote&, const NormalizedNote&) = default;
};

/// One written note of a tie chain.
struct NormalizedTieMember {
    Ratio attack;
    Ratio release;
    std::optional<SharedText> pass_text;  ///< its time-only pass list, as written
    NotePosition onset;
    NotePosition end;
    SourceId source;
    std::uint32_t position = 0;  ///< its own index in `tie_members`

    friend bool operator==(const NormalizedTieMember&, const NormalizedTieMember&) = default;
};

enum class TieEdgeKind : std::uint8_t { Start, Stop };

/// One written tie (or playback tie) of a member.
struct NormalizedTieEdge {
    std::optional<SharedText> pass_text;
    TieEdgeKind kind = TieEdgeKind::Start;
    std::uint32_t member = 0;  ///< the tie member it belongs to

    friend bool operator==(const NormalizedTieEdge&, const NormalizedTieEdge&) = default;
};

/// On which passes something sounds: always, never (a pass list was written but is unreadable), or on a strictly
/// increasing run of `pass_numbers`.
struct NormalizedPassProgram {
    enum class Kind : std::uint8_t { AllPasses, Invalid, Passes };

    Kind kind = Kind::AllPasses;
    ListRange passes;  ///< into `pass_numbers`, for `Passes` only

    friend constexpr bool operator==(const NormalizedPassProgram&, const NormalizedPassProgram&) = default;
};

/// The pass programs of one tie member and its neighbours in the chain.
struct NormalizedMemberProgram {
    std::optional<SourceId> previous;
    std::optional<SourceId> next;
    NormalizedPassProgram program;  ///< of the member's own pass list
    ListRange start_edge_programs;  ///< in `pass_programs`: the ties that continue after this member
    ListRange stop_edge_programs;   ///< in `pass_programs`, right after the first range: the ties that arrive here

    friend bool operator==(const NormalizedMemberProgram&, const NormalizedMemberProgram&) = default;
};

/// One event of the score.
struct NormalizedScoreEventRef {
    std::uint32_t part = 0;
    std::uint32_t measure = 0;
    std::uint32_t event = 0;

    friend constexpr auto operator<=>(const NormalizedScoreEventRef&, const NormalizedScoreEventRef&) = default;
};

/// The members of one note within one measure: a run of `chain_row_member_ids`.
struct NormalizedChainRowRef {
    std::uint32_t part = 0;
    std::uint32_t measure = 0;
    std::uint32_t note = 0;
    std::uint32_t start = 0;
    std::uint32_t count = 0;

    friend constexpr bool operator==(const NormalizedChainRowRef&, const NormalizedChainRowRef&) = default;
};

/// Where a tie member sits: its note and its position within the note's chain.
struct MemberLocation {
    std::uint32_t note = 0;
    std::uint32_t chain_position = 0;

    friend constexpr bool operator==(const MemberLocation&, const MemberLocation&) = default;
};

}  // namespace stavel_performance
