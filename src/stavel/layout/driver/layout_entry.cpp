// The engraving entry: prepares what is drawn, cuts measures too long for a system into pieces, runs the layout
// driver, gives a part's layout and the pieces back their places in the score and freezes the result with its
// highlight index.
#include "stavel/layout/driver/layout_target.h"
#include "stavel/layout/driver/long_measures.h"
#include "stavel/layout/driver/pipeline.h"
#include "stavel/layout/result/layout_score.h"

namespace stavel_layout {

base::Result<LayoutScore, LayoutError> LayoutScore::layout_with_metrics_horizontal_options_and_profile(
    const stavel_model::score::Score& score, const style::LayoutStyle& style, const metrics::EngravingMetrics& metrics,
    const spacing::HorizontalLayoutOptions& options, const style::LayoutProfile& profile) {
    const auto target = TRY(profile::PreparedLayoutTarget::prepare(score, profile.part));
    pipeline::PipelineOutput output;
    // No cuts come back when the system mode packs no pages, when a width override names a measure
    // past the score's end, or when each bar fits or has a fixed width. The score is then laid out
    // uncut in the other branch.
    if (const auto cuts = profile::long_measure_cuts(target.score(), score, style, profile.system_mode, options)) {
        const profile::PiecedScore laid = profile::cut_measures(target.score(), *cuts);
        // The timing score gets the same cuts as the drawn one, so that a measure index means the
        // same piece in both.
        const profile::PiecedScore timing = profile::cut_measures(score, *cuts);
        // Width overrides name uncut measures, so they are moved to first pieces: if measure 0 is
        // cut in two, an override on measure 2 goes to index 3.
        output = TRY(pipeline::layout_score_with_horizontal_options_system_mode_and_timing_score(
            laid.score, timing.score, style, metrics, profile::pieced_options(options, laid), profile.system_mode,
            laid.runs_on, laid.line_rests));
        // Must run before finalize. The event tables are indexed by the part as laid out, which is
        // 0 for a single part; once the id names part 3 of the whole score, its event would no
        // longer be mapped back.
        profile::restore_source_ids(output, laid);
    } else {
        output = TRY(pipeline::layout_score_with_horizontal_options_system_mode_and_timing_score(
            target.score(), score, style, metrics, options, profile.system_mode));
    }
    target.finalize(output);

    LayoutScore layout;
    layout.profile = profile;
    layout.measures = std::move(output.measures);
    layout.systems = std::move(output.systems);
    layout.system_openings = std::make_shared<const std::vector<SystemOpeningLayout>>(std::move(output.openings));
    layout.pages = std::move(output.pages);
    layout.staff_placements = std::move(output.staff_placements);
    layout.staff_gaps = std::move(output.staff_gaps);
    layout.casting_off = std::make_shared<const std::vector<SystemCastingOff>>(std::move(output.casting_off));
    layout.measure_visibilities = std::move(output.measure_visibilities);
    layout.lanes = std::move(output.lanes);
    layout.part_groups = std::move(output.part_groups);
    layout.scene = std::move(output.scene);
    // Reads the scene already moved into the layout, with its ids rewritten, so it must stay below
    // that move.
    layout.highlight = highlight::HighlightIndex::build(layout.scene);
    layout.page_texts = shape::share(std::move(output.page_texts));
    layout.font_context = output.font_context;
    layout.strip_width = output.continuous_end_x;
    layout.page_width = output.composition_width;
    layout.lanes_bottom = output.lanes_bottom;
    layout.total_height = output.total_height;
    return layout;
}

}  // namespace stavel_layout
