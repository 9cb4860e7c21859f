// The "midi" stage: a score (MusicXML, or ABC through the notation score and its MusicXML) read into the engraving
// score, compiled into a performance plan and written as a Standard MIDI File with the application's options.
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "bench/stages/score_input.h"
#include "quova/app/playback/performance_midi.h"
#include "stavel/midi/exporter/export.h"
#include "stavel/performance/plan/compile.h"

namespace {

/// The options of the application's cleaned-performance export.
stavel_midi::exporter::MidiExportOptions application_options() {
    stavel_midi::exporter::MidiExportOptions options;
    options.max_prepared_events = 2'000'000'000;
    return options;
}

base::Result<quova_bench::StageOutput, std::string> run_midi(const std::filesystem::path& score) {
    const auto parsed = TRY(quova_bench::score_input::parsed_score(score));
    const auto plan = stavel_performance::plan::compile_performance(parsed.score, {},
                                                                    quova_app_playback::performance_compile_options());
    if (!plan) {
        return base::fail(plan.error().message());
    }
    auto encoded = stavel_midi::exporter::encode(*plan, application_options());
    if (!encoded) {
        return base::fail(stavel_midi::exporter::error_text(encoded.error()));
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(plan->notes.size()) + " notes, " + std::to_string(plan->controls.size()) +
                    " controls, " + std::to_string(encoded->bytes.size()) + " bytes at " +
                    std::to_string(encoded->ticks_per_quarter) + " ticks a quarter, " +
                    std::to_string(encoded->diagnostics.size()) + " MIDI diagnostics";
    output.extension = "mid";
    output.files.push_back(std::move(encoded->bytes));
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("midi", "compiles a score's performance and writes it as a Standard MIDI File", run_midi);
