// The "musicxml" stage: an ABC file through the application's compile step, parsed, lowered into the notation
// score and written as MusicXML beside the score document: the road every ABC source takes to engraving.
#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "quova/source/orvik.h"

namespace {

using quova_source::model::SourceDiagnosticSeverity;

base::Result<quova_bench::StageOutput, std::string> run_musicxml(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    const quova_source::model::SourceCompileResult result =
        quova_source::orvik::SourceCompiler{std::move(text), 1, quova_source::model::SourceKind::Abc}.compile(
            std::nullopt);
    const quova_source::model::CompiledSource* compiled = result.compiled();
    if (compiled == nullptr) {
        for (const auto& diagnostic : result.diagnostics) {
            if (diagnostic.severity == SourceDiagnosticSeverity::Error) {
                return base::fail(diagnostic.message);
            }
        }
        return base::fail("the ABC text gave no score");
    }
    std::size_t measures = 0;
    for (const auto& part : compiled->orvik_score->parts) {
        for (const auto& voice : part.voices) {
            measures = std::max(measures, voice.measures.size());
        }
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(compiled->document.parts.size()) + " parts, " + std::to_string(measures) +
                    " measures, " + std::to_string(result.diagnostics.size()) + " ABC warnings";
    output.extension = "musicxml";
    output.files.emplace_back(compiled->musicxml->begin(), compiled->musicxml->end());
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("musicxml", "compiles ABC into MusicXML and the score document through the compile step",
                  run_musicxml);
