// The "plan" stage: a score compiled into its performance plan, the timed notes, controls and clock that MIDI and
// playback are made from. An ABC file takes the road through MusicXML first, as every ABC source does.
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "bench/stages/score_input.h"
#include "stavel/performance/plan/compile.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_plan(const std::filesystem::path& score) {
    const auto parsed = TRY(quova_bench::score_input::parsed_score(score));
    const auto plan = stavel_performance::plan::compile_performance(parsed.score, {}, {});
    if (!plan) {
        return base::fail(plan.error().message());
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(plan->notes.size()) + " notes, " + std::to_string(plan->controls.size()) +
                    " controls, " + std::to_string(plan->occurrences.size()) + " measures played, " +
                    std::to_string(plan->tempo_map.end_ns / 1'000'000) + " ms, " +
                    std::to_string(plan->diagnostics.size()) + " diagnostics";
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("plan", "compiles a score into its performance plan: timed notes, controls and the clock", run_plan);
