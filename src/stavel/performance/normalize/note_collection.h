// What happens to one written note: which instruments play it, which exact sounding pitch each sounds, where it
// starts and ends, which ties it carries. Each (note, instrument, pitch) becomes a candidate; tie chains are
// formed from the candidates afterwards.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/note.h"
#include "stavel/performance/normalize/instruments.h"
#include "stavel/performance/normalize/normalization_accounts.h"
#include "stavel/performance/normalized_records.h"

namespace stavel_performance::normalize {

/// How a candidate takes part in ties.
enum class TieRole : std::uint8_t { None = 0, Start = 1, Stop = 2, StopAndStart = 3 };

/// Orders candidates, and through its first member every note: written place first, then instrument and pitch.
struct CandidateKey {
    std::uint32_t part = 0;
    std::uint32_t measure = 0;
    Ratio offset;
    std::uint32_t event = 0;
    std::uint64_t member = 0;
    InstrumentId instrument;
    bool doubled = false;
    SoundingPitch pitch;

    friend constexpr auto operator<=>(const CandidateKey&, const CandidateKey&) = default;
};

/// One written note on one instrument at one sounding pitch.
struct Candidate {
    SoundingPitch pitch;
    SourceId source;
    InstrumentId instrument;
    NotePosition onset;
    NotePosition end;
    Ratio attack;
    Ratio release;
    std::optional<SharedText> pass_text;
    std::uint32_t part_index = 0;
    ListRange edges;  ///< in the tie arena
    MidiWireAddress wire;
    bool doubled = false;
    TieRole tie_role = TieRole::None;
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;

    [[nodiscard]] CandidateKey key() const {
        return {part_index, onset.measure, onset.offset, source.event, source.member, instrument, doubled, pitch};
    }
};

/// One written tie of a note, before chains are formed.
struct SemanticTieEdge {
    std::optional<SharedText> pass_text;
    TieEdgeKind kind = TieEdgeKind::Start;
};

/// The tie edges of every note, stored up to a bound and all counted.
class SemanticTieArena {
  public:
    explicit SemanticTieArena(std::uint32_t bound) : bound_(bound) {}

    /// Stores what fits of a note's edges; the range of those stored.
    ListRange append(const std::vector<SemanticTieEdge>& edges);

    [[nodiscard]] const std::vector<SemanticTieEdge>& edges() const { return edges_; }
    [[nodiscard]] std::uint64_t requested() const { return requested_; }

  private:
    std::vector<SemanticTieEdge> edges_;
    std::uint32_t bound_;
    std::uint64_t requested_ = 0;
};

/// The candidates in key order, at most `bound` of them: when full, a smaller key replaces the largest.
class CandidateMap {
  public:
    explicit CandidateMap(std::uint32_t bound) : bound_(bound) {}

    void offer(Candidate candidate);

    [[nodiscard]] const std::map<CandidateKey, Candidate>& candidates() const { return candidates_; }
    [[nodiscard]] std::uint64_t offered() const { return offered_; }

  private:
    std::map<CandidateKey, Candidate> candidates_;
    std::uint32_t bound_;
    std::uint64_t offered_ = 0;
};

/// The part-wide state that one note is collected in.
struct PartCollection {
    std::uint32_t part_index = 0;
    std::size_t declared_instruments = 0;  ///< the part's score instruments
    const std::vector<NormalizedInstrument>& instruments;
    const InstrumentLookup& lookup;
    bool& missing_declaration_reported;
};

/// The state shared by every note of a normalization.
struct NoteSinks {
    CandidateMap& candidates;
    SemanticTieArena& arena;
    NormalizationDiagnostics& diagnostics;
    std::uint32_t index_bound = 0;
    std::uint64_t& largest_note_lists;  ///< the most ties or instrument references of one note
};

/// Where a note is written.
struct NotePlace {
    std::uint32_t measure = 0;
    std::uint32_t event = 0;
    std::uint64_t member = 0;  ///< chord member position; 0 for a single note
    std::uint8_t staff = 1;
    std::uint8_t voice = 1;
    Ratio onset;  ///< whole notes from the measure start
};

void collect_note(const stavel_model::score::Note& note, const NotePlace& place,
                  const std::optional<stavel_model::music::Transpose>& transposition, PartCollection& part,
                  NoteSinks& sinks);

}  // namespace stavel_performance::normalize
