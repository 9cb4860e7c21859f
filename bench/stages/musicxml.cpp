// The "musicxml" stage: an ABC file parsed, lowered into the notation score and written as MusicXML, the road
// every ABC source takes to engraving.
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"

namespace {

base::Result<std::string, std::string> read_text(const std::filesystem::path& path) {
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

base::Result<quova_bench::StageOutput, std::string> run_musicxml(const std::filesystem::path& score) {
    const std::string text = TRY(read_text(score));
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(text, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (!lowered.value) {
        for (const auto& diagnostic : lowered.diagnostics) {
            if (diagnostic.severity == orvik_core::diagnostic::Severity::Error) {
                return base::fail(diagnostic.message);
            }
        }
        return base::fail("the ABC text gave no score");
    }
    const orvik_core::musicxml::WrittenMusicXml written =
        orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{});
    std::size_t measures = 0;
    for (const auto& part : lowered.value->parts) {
        for (const auto& voice : part.voices) {
            measures = std::max(measures, voice.measures.size());
        }
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(lowered.value->parts.size()) + " parts, " + std::to_string(measures) +
                    " measures, " + std::to_string(written.diagnostics.size()) + " writer warnings";
    output.extension = "musicxml";
    output.files.emplace_back(written.text.begin(), written.text.end());
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("musicxml", "compiles ABC into MusicXML through the notation score", run_musicxml);
