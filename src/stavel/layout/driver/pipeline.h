// The layout driver: one layout pass runs every stage of engraving once, in one fixed order, from the score to
// measures, systems, staff placements, the scene and pages; the driver runs a second pass when words at the ends of
// measures need room, and repeated passes while ties need room. What decides on another pass stands in the scene
// before its clearance audit and its pages, so the driver drafts a pass that far and finishes only the pass it keeps.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "stavel/layout/driver/casting_off.h"
#include "stavel/layout/metrics/engraving_metrics.h"
#include "stavel/layout/pages/vertical_spacing.h"
#include "stavel/layout/placement/element_placement.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/scene/endpoint_witness.h"
#include "stavel/layout/scene/layout_diagnostic.h"
#include "stavel/layout/spacing/pass_requirements.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/model/score.h"

namespace stavel_layout::pipeline {

/// What a finished pass asks of the next one.
struct PassRequirements {
    std::vector<spacing::WordBarlineRequirement> final_words;
    /// Words at the very end of a measure that start the following measure instead.
    std::set<stavel_model::identity::SourceId> end_words;
    std::vector<spacing::TieSpacingRequirement> ties;
};

/// Everything one layout pass makes.
struct PipelineOutput {
    std::vector<LayoutMeasure> measures;
    std::vector<LayoutSystem> systems;
    std::vector<SystemOpeningLayout> openings;
    std::vector<LayoutPage> pages;
    std::vector<SystemStaffPlacement> staff_placements;
    std::vector<pages::StaffGapRecord> staff_gaps;
    std::vector<SystemCastingOff> casting_off;
    std::vector<StaffMeasureVisibility> measure_visibilities;
    std::vector<lanes::LayoutLane> lanes;
    std::vector<lanes::LayoutPartGroup> part_groups;
    scene::EngravingScene scene;
    /// The witnesses the curve stage left for ties whose ends a neighbouring notehead kept from clearing, by the
    /// tie's key; the re-layout that makes room for ties reads them.
    std::map<scene::ObjectKey, scene::EndpointNeighborWitness> endpoint_witnesses;
    std::vector<PageTextObject> page_texts;
    metrics::FontContextId font_context;
    double continuous_end_x = 0.0;  ///< after the last measure
    double lanes_bottom = 0.0;      ///< the bottom of the last lane once lanes are final
    double composition_width = 0.0;
    double total_height = 0.0;  ///< below the last page
};

/// What the passes over the same input keep for the passes after them, each found again by value: the slur and tie
/// pieces they searched, the shifts they measured for direction marks and the marks' overlaps with their staves' ink,
/// the primary scene's placement of each system, and the shifts of staff spacing's gaps for the pass drawn next.
struct PassMemory;

/// What every pass over the same score, style and metrics prepares alike, whatever the requirements: measure
/// lengths, attribute maps, staff profiles, the prepared score, each measure's horizontal preparation and the
/// accidentals placement packs in each measure.
struct PassPreparation;

/// A rest that a piece of a measure cut into lines holds for the line that may open at the piece `opening`: drawn
/// when that piece opens a line and no piece after it, up to the one holding the rest, opens another.
struct LineRest {
    placed::EventPlace rest;
    std::size_t opening = 0;

    friend constexpr auto operator<=>(const LineRest&, const LineRest&) = default;
};

struct PassInput {
    const stavel_model::score::Score& score;         ///< what is drawn: the whole score or one part of it
    const stavel_model::score::Score& timing_score;  ///< the whole score: meters and measure lengths
    const style::LayoutStyle& style;
    const metrics::EngravingMetrics& metrics;
    const spacing::HorizontalLayoutOptions& options;
    style::SystemMode mode;
    const PassRequirements& requirements;
    /// Made by an earlier pass over the same input; absent, the pass prepares its own.
    const PassPreparation* preparation = nullptr;
    /// Kept by earlier passes over the same input; absent, the pass keeps its own.
    PassMemory* memory = nullptr;
    /// The measures, ascending, that the next one continues without a barline between them: the pieces of a measure
    /// too long for a system. They keep no room at their end for a barline.
    std::span<const std::size_t> runs_on;
    /// The rests that those pieces hold for a part resting through them, drawn only where their lines open.
    std::span<const LineRest> line_rests;
};

/// What the driver reads of a pass to decide on another: the scene's objects, relationships and findings, and the
/// measures and staff placements they stand on.
struct PassEvidence {
    std::span<const scene::PlacedObject> objects;
    std::span<const scene::Relationship> relationships;
    std::span<const scene::LayoutDiagnostic> diagnostics;
    std::span<const LayoutMeasure> measures;
    std::span<const SystemStaffPlacement> staff_placements;
    std::span<const StaffMeasureVisibility> measure_visibilities;
};

/// The evidence of a finished pass.
[[nodiscard]] PassEvidence evidence_of(const PipelineOutput& output);

/// A pass drawn up to the clearance audit of its scene: every object stands as the finished pass leaves it, but for
/// the moves of whole lanes when the lanes take their final extents, which keep the objects of a lane where they
/// stand to each other. The part names and measure numbers, which only add objects of their own, the audit, the
/// pages and the scene's close are left to `finish`.
class DraftPass {
  public:
    [[nodiscard]] static base::Result<DraftPass, LayoutError> draw(const PassInput& input);

    DraftPass(DraftPass&&) noexcept;
    DraftPass& operator=(DraftPass&&) noexcept;
    ~DraftPass();

    [[nodiscard]] PassEvidence evidence() const;
    /// The pass as `layout_score_once` gives it.
    [[nodiscard]] PipelineOutput finish() &&;

  private:
    struct State;
    explicit DraftPass(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// One layout pass.
[[nodiscard]] base::Result<PipelineOutput, LayoutError> layout_score_once(const PassInput& input);

/// The driver: the first pass, a second one when final words need room, then the passes that give ties room.
[[nodiscard]] base::Result<PipelineOutput, LayoutError>
layout_score_with_horizontal_options_system_mode_and_timing_score(
    const stavel_model::score::Score& score, const stavel_model::score::Score& timing_score,
    const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics,
    const spacing::HorizontalLayoutOptions& options, style::SystemMode mode, std::span<const std::size_t> runs_on = {},
    std::span<const LineRest> line_rests = {});

/// Rewrites every source identity the output hands out, in its placed objects and its diagnostics, by `rewrite`
/// (a `void(SourceId&)`): for layouts of a changed copy of the score whose identities must name the original.
template <typename Rewrite>
void rewrite_source_ids(PipelineOutput& output, Rewrite&& rewrite) {
    if (output.scene.objects) {
        auto objects = *output.scene.objects;
        for (scene::PlacedObject& object : objects) {
            if (auto* id = std::get_if<stavel_model::identity::SourceId>(&object.key.value)) {
                rewrite(*id);
            }
        }
        output.scene.objects = shape::share(std::move(objects));
    }
    if (output.scene.diagnostics) {
        auto diagnostics = *output.scene.diagnostics;
        for (scene::LayoutDiagnostic& diagnostic : diagnostics) {
            for (stavel_model::identity::SourceId* id : scene::source_ids(diagnostic)) {
                rewrite(*id);
            }
        }
        output.scene.diagnostics = shape::share(std::move(diagnostics));
    }
}

}  // namespace stavel_layout::pipeline
