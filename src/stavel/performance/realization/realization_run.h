// What the notation passes share while one compile realizes its notes: the working list of entries, the patterns
// that will replace some of them, the resource admission every pattern passes, and the slicing of one written note
// into the notes of a pattern.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "stavel/model/attributes.h"
#include "stavel/model/note.h"
#include "stavel/model/source_id.h"
#include "stavel/performance/options/compile_error.h"
#include "stavel/performance/plan/notation_stages.h"
#include "stavel/performance/plan/performed_note.h"

namespace stavel_performance::realization {

using options::PerformanceCompileError;
using plan::PerformanceNoteOrigin;
using plan::PerformedNote;
using plan::PerformedTieMember;
using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

template <class T>
using Realized = base::Result<T, PerformanceCompileError>;

/// A note and the written members that belong to it alone.
struct RealizedEntry {
    PerformedNote note;
    std::vector<PerformedTieMember> ties;
};

/// The plan-wide counts a pattern is admitted against.
struct RunningTotals {
    std::uint64_t notes = 0;
    std::uint64_t tie_members = 0;
    std::uint64_t source_associations = 0;
};

struct RealizationRun {
    const plan::RealizationContext& context;
    std::vector<RealizedEntry> entries;
    /// Patterns that take an entry's place at sealing, by the entry's position.
    std::map<std::size_t, std::vector<RealizedEntry>> replacements;

    /// A finding of the family and code given; severity 1, no payload.
    void report(std::string_view family, std::string_view code, const SourceId& source) const;

    /// The written note an entry stands for; none unless its source names a notehead of the score.
    [[nodiscard]] const stavel_model::score::Note* written_note_of(const RealizedEntry& entry) const;

    /// Whether a note may start at `start`: a plan holds each note inside the measure occurrence it belongs to, so
    /// a roll, a moved principal or a stroke that would begin past that measure's end cannot be played.
    [[nodiscard]] bool starts_in_occurrence(const PerformedNote& note, Ratio start) const;

    /// The counts of the whole entry list.
    [[nodiscard]] RunningTotals totals() const;

    /// Whether a pattern that leaves the plan with these counts fits the limits. A refusal is reported (and in a
    /// strict compile is the compile's failure).
    [[nodiscard]] Realized<bool> admit_counts(const RunningTotals& counts, const SourceId& source) const;
};

/// Source associations an entry costs: its tie members, and one more when its lineage names none of them.
[[nodiscard]] std::uint64_t entry_source_cost(const RealizedEntry& entry);
/// The same, were the entry's lineage to name `lineage_source`.
[[nodiscard]] std::uint64_t entry_source_cost(const RealizedEntry& entry, const SourceId& lineage_source);

/// How many strokes of `stroke` fill `window`, rounded up; none when either is not positive or the count does
/// not fit in 63 bits.
[[nodiscard]] std::optional<std::uint64_t> stroke_count(Ratio window, Ratio stroke);

/// `count` windows from `start`, each `stroke` long, the last ending at `end`.
[[nodiscard]] std::vector<std::pair<Ratio, Ratio>> tiled_pattern(Ratio start, Ratio end, Ratio stroke,
                                                                 std::uint64_t count);

/// Makes a copy of a written note into one slice of a pattern: the attack side stays on the first slice, the
/// release side on the last.
void prepare_generated_slice(PerformedNote& note, Ratio start, Ratio end, PerformanceNoteOrigin origin,
                             const SourceId& source, std::uint64_t ordinal, bool last);

/// One entry per window, made from `templ`, each with one tie member of its own; with `pitches`, window i sounds
/// pitch i.
[[nodiscard]] std::vector<RealizedEntry> generated_pattern(const RealizedEntry& templ,
                                                           const std::vector<std::pair<Ratio, Ratio>>& windows,
                                                           const std::vector<SoundingPitch>* pitches,
                                                           PerformanceNoteOrigin origin, const SourceId& source);

/// `source` as another component of the same element, with `ordinal`.
[[nodiscard]] SourceId component_of(SourceId source, ComponentKind component, std::uint64_t ordinal);

/// 1 / 2^marks quarter notes: eighths for one mark, thirty-seconds for three.
[[nodiscard]] Ratio tremolo_stroke(std::uint8_t marks);

[[nodiscard]] std::uint32_t saturate32(std::uint64_t value);

/// The tremolo a note plays: its first tremolo ornament, else its first tremolo mark.
struct WrittenTremolo {
    stavel_model::notation::TremoloType type = stavel_model::notation::TremoloType::Single;
    std::uint8_t marks = 0;
    std::uint64_t index = 0;  ///< in the note's ornaments; 0 for a tremolo mark
};
[[nodiscard]] std::optional<WrittenTremolo> written_tremolo(const stavel_model::score::Note& note);

// The passes, in the order the driver runs them.
[[nodiscard]] Realized<void> realize_grace_clusters(RealizationRun& run);
[[nodiscard]] Realized<void> realize_arpeggios(RealizationRun& run, Ratio spread);
[[nodiscard]] Realized<void> realize_two_note_tremolos(RealizationRun& run);
void report_wavy_lines(RealizationRun& run);

/// A key signature event of a part.
struct KeyAt {
    std::uint32_t measure = 0;
    std::uint32_t event = 0;
    std::uint8_t staff = 0;  ///< 0: every staff
    const stavel_model::music::KeySignature* key = nullptr;
};

/// The walk that offers every eligible entry to single tremolos and ornaments.
class PatternWalk {
  public:
    explicit PatternWalk(RealizationRun& run);

    /// A single tremolo on the entry at `position`, when its note carries one. True when the note carries a
    /// single tremolo, realized or not: such a note never plays an ornament.
    [[nodiscard]] Realized<bool> single_tremolo(std::size_t position);
    [[nodiscard]] Realized<void> ornament(std::size_t position);

  private:
    [[nodiscard]] Realized<bool> admit_replacement(std::size_t position, std::uint64_t count,
                                                   std::uint64_t associations_per_note, const SourceId& source);
    void replace(std::size_t position, std::vector<RealizedEntry> pattern);

    RealizationRun& run_;
    RunningTotals totals_;
    /// Entries of one written chord in one occurrence: (occurrence, part, written start, measure, event).
    std::map<std::tuple<std::uint32_t, std::uint32_t, Ratio, std::uint32_t, std::uint32_t>, std::vector<std::size_t>>
        chords_;
    /// Every key signature of each part in score order: (measure, event, staff, the signature).
    std::vector<std::vector<KeyAt>> keys_;
};

}  // namespace stavel_performance::realization
