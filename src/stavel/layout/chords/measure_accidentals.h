// The accidentals of one measure of one part as horizontal spacing needs them: which accidental every note shows,
// and, per onset and staff, the accidentals packed against the noteheads and ledger lines they stand beside, with
// the collision records of the packing.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "stavel/layout/attributes/attribute_maps.h"
#include "stavel/layout/chords/accidental_packing.h"
#include "stavel/layout/chords/stem_direction.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/stem_group.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/measure.h"
#include "stavel/model/ratio.h"

namespace stavel_layout::chords {

/// A note of the measure: its event's place in the measure's musical order, and its place in the chord (0 for a
/// single note).
struct AccidentalKey {
    std::size_t event = 0;
    std::size_t member = 0;
    friend auto operator<=>(const AccidentalKey&, const AccidentalKey&) = default;
};

/// The notes of one staff (from 0) at one onset of the measure.
struct OnsetGroupKey {
    stavel_model::ratio::Ratio onset;
    std::uint8_t staff = 0;
    bool after_graces = false;  ///< the graces that end the note there, which stand after it and pack apart
    friend auto operator<=>(const OnsetGroupKey&, const OnsetGroupKey&) = default;
};

struct PreparedMeasureAccidentals {
    std::map<AccidentalKey, stavel_model::notation::Accidental> accidentals;  ///< every accidental the measure shows
    std::map<AccidentalKey, double> offsets;  ///< the x of each, from its onset's notehead reference; negative
    std::map<OnsetGroupKey, AccidentalPacking> packings;  ///< every onset group, with or without accidentals

    /// The records of every packing, packings in key order, each naming the first of the measure's segments whose
    /// onset is exactly its packing's onset, or no segment.
    [[nodiscard]] std::vector<collision::CollisionRecord> collisions(
        std::span<const stavel_model::ratio::Ratio> segment_onsets) const;
};

/// What the measure's preparation reads besides the measure itself.
struct MeasureAccidentalContext {
    std::size_t part = 0;
    std::size_t measure = 0;
    std::uint8_t staves = 1;  ///< of the part; 0 counts as 1
    const attributes::AttrMaps& maps;
    /// The stem direction score preparation chose for each voice at each onset.
    const std::map<placed::StemGroupKey, StemDirection>& planned_stems;
    const style::LayoutStyle& style;  ///< "notehead-width", "accidental-width", "courtesy-accidentals"
    const metrics::EngravingMetrics& font;
    /// The clearances the packings of earlier measures measured, for the accidentals that meet the same ink again.
    shape::DisplacementMemory* memory = nullptr;
    /// The grace events that end the note before them, by (part, measure, stored event index): that note's
    /// position, where they stand.
    const std::map<std::tuple<std::size_t, std::size_t, std::size_t>, stavel_model::ratio::Ratio>*
        after_grace_positions = nullptr;
};

/// None when a group cannot be packed: a shape cannot be built, the font's ledger lines or a stand-in width are
/// unusable where they are needed, or the packer refuses the group.
[[nodiscard]] std::optional<PreparedMeasureAccidentals> prepare_measure_accidentals(
    const stavel_model::score::Measure& measure, const MeasureAccidentalContext& context);

/// The participant kinds of a group's collision records.
enum class AccidentalParticipantKind : std::uint8_t { Accidental = 1, Noteheads = 2, LedgerLines = 3 };

/// Which onset group of which measure a participant belongs to.
struct AccidentalGroupIdentity {
    std::size_t part = 0;
    std::uint8_t staff = 0;
    std::size_t measure = 0;
    std::size_t group = 0;  ///< the group's number in the measure's key order
};

/// A stable object identifier for a packing participant: a 64-bit FNV-1a style digest of the group, the kind and
/// the extra word (for an accidental the digest of its event and member index, else 0).
[[nodiscard]] std::uint64_t participant_id(const AccidentalGroupIdentity& group, AccidentalParticipantKind kind,
                                           std::uint64_t extra);

}  // namespace stavel_layout::chords
