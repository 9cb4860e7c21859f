// The "abc" stage: a MusicXML file through the application's compile step, read into the notation score and
// written back as ABC, the text the source pane shows for a MusicXML source; then that ABC compiled again, which
// must go through without an error.
#include <algorithm>
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "quova/source/orvik.h"

namespace {

using quova_source::model::DiagnosticList;
using quova_source::model::SourceCompileResult;
using quova_source::model::SourceDiagnostic;
using quova_source::model::SourceDiagnosticSeverity;
using quova_source::model::SourceKind;

// The pointer refers into the list passed in, so it is good only while that list lives; run_abc
// uses it while the compile result that owns the list is still in scope. It is null when the list
// holds no error.
const SourceDiagnostic* first_error(const DiagnosticList& diagnostics) {
    for (const SourceDiagnostic& diagnostic : diagnostics) {
        if (diagnostic.severity == SourceDiagnosticSeverity::Error) {
            return &diagnostic;
        }
    }
    return nullptr;
}

std::size_t warning_count(const DiagnosticList& diagnostics) {
    return static_cast<std::size_t>(std::ranges::count_if(
        diagnostics, [](const SourceDiagnostic& d) { return d.severity == SourceDiagnosticSeverity::Warning; }));
}

// Runs the compile step twice, feeding the ABC of the first result to the second. Either failure
// ends the stage, but only the second is prefixed with "the ABC does not compile".
base::Result<quova_bench::StageOutput, std::string> run_abc(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    const SourceCompileResult read =
        quova_source::orvik::SourceCompiler{std::move(text), 1, SourceKind::MusicXml}.compile(std::nullopt);
    // Failure is decided by the missing compiled source, not by the diagnostics, so there may be
    // no error to quote and a fixed message stands in.
    if (read.compiled() == nullptr) {
        const SourceDiagnostic* error = first_error(read.diagnostics);
        return base::fail(error ? error->message : "the MusicXML gave no score");
    }
    // A reference into read, which therefore has to stay alive until the text is copied into the
    // output at the end.
    const std::string& abc = read.compiled()->abc;

    const SourceCompileResult again =
        quova_source::orvik::SourceCompiler{abc, 2, SourceKind::Abc}.compile(std::nullopt);
    if (again.compiled() == nullptr) {
        const SourceDiagnostic* error = first_error(again.diagnostics);
        return base::fail("the ABC does not compile: " + (error ? error->message : std::string("no score")));
    }

    // Voices are summed over the parts: one part with two voices and another with one give "2
    // parts, 3 voices".
    std::size_t voices = 0;
    for (const auto& part : read.compiled()->orvik_score->parts) {
        voices += part.voices.size();
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(read.compiled()->orvik_score->parts.size()) + " parts, " + std::to_string(voices) +
                    " voices, " + std::to_string(warning_count(read.diagnostics)) + " reader warnings, " +
                    std::to_string(warning_count(again.diagnostics)) + " ABC warnings, " +
                    std::to_string(again.compiled()->musicxml->size()) + " bytes of MusicXML again";
    output.extension = "abc";
    // The file is the ABC from the first compile; the second adds only its warning count and
    // MusicXML size to the detail.
    output.files.emplace_back(abc.begin(), abc.end());
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("abc", "converts MusicXML into ABC through the compile step and compiles the ABC again", run_abc);
