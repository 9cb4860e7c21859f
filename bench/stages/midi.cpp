// The "midi" stage: a score (MusicXML, or ABC through the notation score and its MusicXML) read into the engraving
// score, compiled into a performance plan and written as a Standard MIDI File with the application's options.
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "quova/app/playback/performance_midi.h"
#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/performance/plan/compile.h"

namespace {

/// The MusicXML an ABC source is engraved from, by the road the "musicxml" stage takes.
base::Result<std::string, std::string> musicxml_of_abc(const std::string& abc) {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(abc, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (!lowered.value) {
        for (const auto& diagnostic : lowered.diagnostics) {
            if (diagnostic.severity == orvik_core::diagnostic::Severity::Error) {
                return base::fail(diagnostic.message);
            }
        }
        return base::fail("the ABC text gave no score");
    }
    return orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{}).text;
}

/// The options of the application's cleaned-performance export.
stavel_midi::exporter::MidiExportOptions application_options() {
    stavel_midi::exporter::MidiExportOptions options;
    options.max_prepared_events = 2'000'000'000;
    return options;
}

base::Result<quova_bench::StageOutput, std::string> run_midi(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    if (score.extension() == ".abc") {
        text = TRY(musicxml_of_abc(text));
    }
    auto parsed = stavel_musicxml::parse_str(text);
    if (!parsed) {
        return base::fail(parsed.error().message());
    }
    const auto plan = stavel_performance::plan::compile_performance(parsed->score, {},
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
