// Everything of a measure that is placed beside the notes: dynamics, words, rehearsal marks, hairpins, chord
// symbols, figured bass, measure repeats and multimeasure rests, and the tempos kept for metronome marks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/placement/placed_element.h"
#include "stavel/layout/placement/post_passes.h"
#include "stavel/layout/prepare/staff_profiles.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/part.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::placed {

/// A hairpin opened and not yet closed, or one whose direction stop has been found.
struct OpenHairpin {
    std::optional<stavel_model::identity::SourceId> source;  ///< a direction's wedge only
    double x = 0.0;
    bool crescendo = true;
    bool above = false;
};

/// Direction hairpins by the (measure, event, component) of the wedge that stops them.
using ResolvedHairpins = std::map<std::tuple<std::size_t, std::size_t, std::size_t>, OpenHairpin>;

/// What the marks of one part share from measure to measure.
struct PartMarks {
    double below_line = 0.0;  ///< where texts and dynamics below the staff stand
    ResolvedHairpins resolved;
    /// Single-kind hairpins by (staff number, hairpin number).
    std::map<std::pair<std::uint8_t, std::uint8_t>, OpenHairpin> open;
};

/// The lists the marks of every part are written into.
struct MarkOutput {
    std::vector<PlacedElement>& elements;
    SourceIndex& sources;
    std::vector<LaneFlags>& lanes;  ///< one per part
    std::vector<WordsRecord>& words;
    std::vector<TempoRecord>& tempos;
};

struct MarkContext {
    std::size_t part = 0;
    const stavel_model::score::Part& score_part;
    std::span<const LayoutMeasure> measures;  ///< one per measure of the part at least
    const prepare::StaffProfiles& profiles;   ///< line counts, which centre the signs of measure styles
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
};

/// The part's below line, its direction hairpins matched from start to stop, and no open single-kind hairpin.
[[nodiscard]] PartMarks begin_part_marks(const MarkContext& context);

/// Called for each note and chord event of the walk: the event, its index in the measure's stored events and its
/// place in the measure's musical order.
using NoteEventVisitor = std::function<void(const stavel_model::score::Event&, std::size_t, std::size_t)>;

/// Places the marks of one measure of the part in musical order. A direction supersedes the single-kind copies
/// the reader puts after it; notes and chords are handed to `notes` where they fall in that order, so that their
/// elements and the marks' come out interleaved; attribute changes are left to their own placement.
void place_measure_marks(MarkOutput& output, PartMarks& part_marks, const MarkContext& context, std::size_t measure,
                         const NoteEventVisitor& notes = {});

}  // namespace stavel_layout::placed
