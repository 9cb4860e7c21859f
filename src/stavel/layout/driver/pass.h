// The working data of one layout pass, which its steps fill in order, and what the passes over the same input
// keep for the passes after them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "stavel/layout/autoplace/overlap_memory.h"
#include "stavel/layout/autoplace/placement_memory.h"
#include "stavel/layout/autoplace/skyline_shift_memory.h"
#include "stavel/layout/beams/beam_prepass_memory.h"
#include "stavel/layout/breaking/system_breaks.h"
#include "stavel/layout/curves/curve_memory.h"
#include "stavel/layout/curves/curve_scene.h"
#include "stavel/layout/driver/pass_preparation.h"
#include "stavel/layout/notation/primary_scene.h"
#include "stavel/layout/pages/boundary_attributes.h"
#include "stavel/layout/pages/staff_gap_memory.h"
#include "stavel/layout/spacing/measure_solve.h"

namespace stavel_layout::pipeline {

using spacing::MeasureX;

struct PassMemory {
    beams::BeamPrepassMemory beams;
    prepare::StrokeMemory strokes;
    notation::AccidentalClearanceMemory accidental_clearances;
    notation::NoteheadEdgeMemory notehead_edges;
    curves::CurveMemory curves;
    autoplace::SkylineShiftMemory shifts;
    autoplace::OverlapMemory contacts;
    /// The primary scene's staff contacts and its placement as the last pass found them.
    notation::StaffContactMemory staff_contacts;
    autoplace::PlacementMemory placement;
    /// Kept from each pass the driver draws for the next one it draws, and dropped before a pass is finished: a
    /// finished pass is followed only by passes for ties, which keep their own.
    std::optional<pages::StaffGapMemory> gaps;
};

/// The working data of one pass, in the order the steps fill it.
struct Pass {
    const PassInput& in;
    const PassPreparation& common;
    const style::LayoutStyle& style;
    const std::size_t measure_count;
    const std::vector<music::TimeSignature>& time_signatures;
    const std::vector<Ratio>& durations;
    const std::vector<Ratio>& lengths;
    const attributes::AttrMaps& attributes;
    const prepare::StaffProfiles& profiles;
    const prepare::PreparedScore& prepared;
    const pages::StaffContentIndex& content;
    const std::vector<bool>& under_multirest;
    std::vector<PreparedMeasureX> prepared_measures;
    std::vector<MeasureX> solved;
    std::vector<breaking::MeasurePackingInput> records;
    breaking::SystemPackingPlan plan;
    boundary_attrs::BoundaryAttributePlan boundary;
    std::vector<double> extra_widths;
    double symbol_reserve = 0.0;
    double staff_symbol_reserve = 0.0;
    double widest_name = 0.0;          ///< of the full part names that open the first system
    double widest_abbreviation = 0.0;  ///< of the abbreviations that open the later systems
    double first_opening = 0.0;
    double later_opening = 0.0;
    double system_width = 0.0;
    std::vector<double> targets;
    PipelineOutput out;
    std::vector<collision::CollisionRecord> collisions;
    std::shared_ptr<const std::vector<placed::PlacedElement>> placed_elements;
    /// The placed element each annotation object of the scene came from.
    std::map<scene::ObjectKey, std::size_t> annotation_elements;
    /// The voices whose lyrics hang below their staff; their slurs bend above.
    std::set<curves::LyricLaneKey> lyric_lanes;
    /// The barlines the probe drew: the final pass shapes its curves before it draws its own.
    std::vector<curves::CurveBarline> barlines;
    /// Placement's own findings, naming placed elements until they are mapped onto scene objects.
    std::vector<collision::CollisionRecord> placement_collisions;
    /// The prepared score and the accidentals placement packs, where the measures that open this pass's lines
    /// restate their held notes' accidentals; absent, the pass draws those every pass shares.
    std::optional<prepare::PreparedScore> restated_score;
    std::optional<placed::PartAccidentals> restated_accidentals;
    /// The pieces of long bars that go on from a line's start inside their bar, as this pass's lines start.
    PiecesAfterLineStarts after_line_starts;

    Pass(const PassInput& input, const PassPreparation& preparation)
        : in(input),
          common(preparation),
          style(preparation.style),
          measure_count(preparation.measure_count),
          time_signatures(preparation.time_signatures),
          durations(preparation.durations),
          lengths(preparation.lengths),
          attributes(preparation.attributes),
          profiles(preparation.profiles),
          prepared(preparation.prepared),
          content(preparation.content),
          under_multirest(preparation.under_multirest) {}

    /// The prepared score as the pass draws it, once its lines are known.
    [[nodiscard]] const prepare::PreparedScore& drawn_score() const {
        return restated_score ? *restated_score : prepared;
    }
    [[nodiscard]] const placed::PartAccidentals& drawn_accidentals() const {
        return restated_accidentals ? *restated_accidentals : common.accidentals;
    }
    [[nodiscard]] std::optional<spacing::MeasureWidthRequest> width_override(std::size_t m) const {
        for (const auto& o : *in.options.overrides) {
            if (o.measure == m) {
                return spacing::MeasureWidthRequest{m, o.width};
            }
        }
        return std::nullopt;
    }
    /// The measure whose bar shows the measure: itself, or the one that starts the multimeasure rest it lies in.
    [[nodiscard]] std::size_t drawn_measure_of(std::size_t m) const {
        while (m > 0 && under_multirest[m]) {
            --m;
        }
        return m;
    }
    [[nodiscard]] double courtesy_width_after(std::size_t system) const {
        const auto* entry = boundary.entry_for_system(system + 1);
        return entry != nullptr ? entry->courtesy_width : 0.0;
    }
    [[nodiscard]] double opening_of(std::size_t system) const {
        return system == 0 ? first_opening : later_opening + boundary.start_width;
    }
};

}  // namespace stavel_layout::pipeline
