// The "plan" stage: a score compiled into its performance plan, the timed notes, controls and clock that MIDI and
// playback are made from. An ABC file takes the road through MusicXML first, as every ABC source does.
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace {

base::Result<std::string, std::string> musicxml_of_abc(const std::string& text) {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(text, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (!lowered.value) {
        return base::fail("the ABC text gave no score");
    }
    return orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{}).text;
}

base::Result<quova_bench::StageOutput, std::string> run_plan(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    if (score.extension() == ".abc") {
        text = TRY(musicxml_of_abc(text));
    }
    auto parsed = stavel_musicxml::parse_str(text);
    if (!parsed) {
        return base::fail(parsed.error().message());
    }
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {}, {});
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
