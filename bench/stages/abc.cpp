// The "abc" stage: a MusicXML file read into the notation score, completed and written as ABC, the text the
// source pane shows for a MusicXML source; then that ABC compiled again (parsed, lowered and written as MusicXML),
// which must go through without an error.
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/read/complete.h"
#include "orvik/musicxml/read/read_musicxml.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "orvik/to_abc/write_abc.h"

namespace {

using orvik_core::diagnostic::Diagnostic;
using orvik_core::diagnostic::Severity;

base::Result<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return base::fail("cannot open the file");
    }
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        return base::fail("cannot read the file");
    }
    return text;
}

const Diagnostic* first_error(const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& diagnostic : diagnostics) {
        if (diagnostic.severity == Severity::Error) {
            return &diagnostic;
        }
    }
    return nullptr;
}

base::Result<quova_bench::StageOutput, std::string> run_abc(const std::filesystem::path& score) {
    const std::string text = TRY(read_file(score));
    orvik_core::musicxml::read::ReadScore read = orvik_core::musicxml::read::read_musicxml(text);
    if (const Diagnostic* error = first_error(read.diagnostics)) {
        return base::fail(error->message);
    }
    orvik_core::musicxml::read::complete_score_for_abc(read.score);
    const std::string abc = orvik_core::to_abc::write_abc(read.score, false);

    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(abc, options);
    if (const Diagnostic* error = first_error(parsed.diagnostics)) {
        return base::fail("the ABC does not parse: " + error->message);
    }
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (const Diagnostic* error = first_error(lowered.diagnostics)) {
        return base::fail("the ABC does not lower: " + error->message);
    }
    if (!lowered.value) {
        return base::fail("the ABC gave no score");
    }
    const orvik_core::musicxml::WrittenMusicXml again =
        orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{});

    std::size_t voices = 0;
    for (const auto& part : read.score.parts) {
        voices += part.voices.size();
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(read.score.parts.size()) + " parts, " + std::to_string(voices) + " voices, " +
                    std::to_string(read.diagnostics.size()) + " reader warnings, " +
                    std::to_string(parsed.diagnostics.size() + lowered.diagnostics.size()) + " ABC warnings, " +
                    std::to_string(again.text.size()) + " bytes of MusicXML again";
    output.extension = "abc";
    output.files.emplace_back(abc.begin(), abc.end());
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("abc", "converts MusicXML into ABC through the notation score and compiles the ABC again", run_abc);
