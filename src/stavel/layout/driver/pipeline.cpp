#include "stavel/layout/driver/pipeline.h"

#include <span>

#include "stavel/layout/autoplace/audit.h"
#include "stavel/layout/autoplace/barline_marks.h"
#include "stavel/layout/driver/measure_layout.h"
#include "stavel/layout/driver/pass_finish.h"
#include "stavel/layout/driver/scene_passes.h"
#include "stavel/layout/driver/shaped_text_memory.h"
#include "stavel/layout/driver/tie_spacing.h"
#include "stavel/layout/scene/scene_builder.h"

namespace stavel_layout::pipeline {

namespace score = stavel_model::score;

namespace {

/// What the words of a pass ask of the next one: room before their barlines, or to start the next measure. A word
/// is measured against the barlines of its own lane, which the lanes' final moves carry along with it.
PassRequirements word_requirements(const PassEvidence& pass, const score::Score& score) {
    PassRequirements requirements;
    for (const autoplace::FinalWordRequirement& word : autoplace::final_word_requirements(
             pass.objects, pass.relationships, pass.measures, pass.staff_placements, score)) {
        requirements.final_words.push_back({word.offset, word.overshoot, word.overshoot_beyond_extent,
                                            word.unscaled_extent, word.staff_scale, word.source});
    }
    requirements.end_words = autoplace::final_end_word_targets(pass.objects, pass.measures, pass.staff_placements,
                                                               pass.measure_visibilities, score);
    return requirements;
}

bool asks_for_room(const PassRequirements& words) {
    return !words.final_words.empty() || !words.end_words.empty();
}

template <class T>
std::span<const T> listed(const SharedList<T>& list) {
    return list ? std::span<const T>(*list) : std::span<const T>();
}

}  // namespace

/// A draft owns its input, so that the driver can keep it while it draws others.
struct DraftPass::State {
    std::unique_ptr<PassPreparation> own;  ///< when the input brought none
    PassMemory own_memory;                 ///< when the input brought none
    PassRequirements requirements;
    PassInput input;
    Pass pass;
    collision::ClearanceRules rules;
    scene::EngravingSceneBuilder builder = scene::EngravingSceneBuilder::with_measure_systems({});

    State(const PassInput& given, std::unique_ptr<PassPreparation> prepared)
        : own(std::move(prepared)),
          requirements(given.requirements),
          input{given.score,
                given.timing_score,
                given.style,
                given.metrics,
                given.options,
                given.mode,
                requirements,
                own != nullptr ? own.get() : given.preparation,
                given.memory != nullptr ? given.memory : &own_memory,
                given.runs_on,
                given.line_rests},
          pass(input, *input.preparation),
          rules(clearance_rules(pass.style)) {}
};

DraftPass::DraftPass(std::unique_ptr<State> state) : state_(std::move(state)) {}

DraftPass::DraftPass(DraftPass&&) noexcept = default;

DraftPass& DraftPass::operator=(DraftPass&&) noexcept = default;

DraftPass::~DraftPass() = default;

base::Result<DraftPass, LayoutError> DraftPass::draw(const PassInput& input) {
    std::unique_ptr<PassPreparation> own;
    if (input.preparation == nullptr) {
        own = TRY(prepare_pass(input));
    }
    auto state = std::make_unique<State>(input, std::move(own));
    TRY(lay_out_measures(state->pass));
    state->builder = draw_scene(state->pass, state->rules);
    return DraftPass(std::move(state));
}

PassEvidence DraftPass::evidence() const {
    const PipelineOutput& out = state_->pass.out;
    return {state_->builder.objects(), state_->builder.relationships(), state_->builder.diagnostics(), out.measures,
            out.staff_placements,      out.measure_visibilities};
}

// The labels and measure numbers, the audit of the finished scene, the pages, and the scene's close.
PipelineOutput DraftPass::finish() && {
    const std::unique_ptr<State> state = std::move(state_);
    Pass& pass = state->pass;
    label_systems(pass, state->builder);
    autoplace::audit_scene_without_skyline_rebuild(state->builder, state->rules, pass.collisions);
    compose_pages(pass, state->builder, !pass.in.mode.is_continuous());
    finish_scene(pass, std::move(state->builder));
    pass.out.font_context = pass.in.metrics.context_id();
    return std::move(pass.out);
}

PassEvidence evidence_of(const PipelineOutput& output) {
    return {listed(output.scene.objects),     listed(output.scene.relationships),
            listed(output.scene.diagnostics), output.measures,
            output.staff_placements,          output.measure_visibilities};
}

base::Result<PipelineOutput, LayoutError> layout_score_once(const PassInput& input) {
    DraftPass draft = TRY(DraftPass::draw(input));
    return std::move(draft).finish();
}

base::Result<PipelineOutput, LayoutError> layout_score_with_horizontal_options_system_mode_and_timing_score(
    const score::Score& score, const score::Score& timing_score, const style::LayoutStyle& style,
    const metrics::EngravingMetrics& metrics, const spacing::HorizontalLayoutOptions& options, style::SystemMode mode,
    std::span<const std::size_t> runs_on, std::span<const LineRest> line_rests) {
    const PassRequirements first;
    // The stages of every pass shape the same texts again; each is shaped once.
    const ShapedTextMemory font(metrics);
    // Every pass prepares the same score alike; the first preparation serves them all.
    const auto preparation = TRY(
        prepare_pass({score, timing_score, style, font, options, mode, first, nullptr, nullptr, runs_on, line_rests}));
    // Passes after the first redraw most curves, marks and gaps on the very same ink; they take what the passes
    // before found.
    PassMemory memory;
    memory.gaps.emplace();
    const auto draw = [&](const PassRequirements& requirements) {
        memory.curves.open_pass();
        return DraftPass::draw({score, timing_score, style, font, options, mode, requirements, preparation.get(),
                                &memory, runs_on, line_rests});
    };
    DraftPass draft = TRY(draw(first));
    const PassRequirements words = word_requirements(draft.evidence(), score);
    if (asks_for_room(words)) {
        // The first pass has said which words need room and is never finished; it goes before the second pass is
        // drawn, so that the two are never held together.
        { [[maybe_unused]] const auto said = std::move(draft); }
        draft = TRY(draw(words));
    }
    // The gaps of the first passes go before the audit; a pass for ties widens the room of one tie's columns, so
    // most of its gaps meet the ink of the pass for ties before it.
    memory.gaps->clear();
    PipelineOutput output = std::move(draft).finish();
    const auto relayout = [&](const std::vector<spacing::TieSpacingRequirement>& ties) {
        PassRequirements requirements = words;
        requirements.ties = ties;
        return draw(requirements);
    };
    return tie_spacing::resolve(std::move(output), score, style, relayout);
}

}  // namespace stavel_layout::pipeline
