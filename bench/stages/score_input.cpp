/*
 * Turns a score file into MusicXML text and, a step further, into the engraving score. ABC is
 * parsed, lowered and written as MusicXML first, so both formats go through the same MusicXML
 * reader, and parsed_score builds on musicxml_text.
 */
#include "bench/stages/score_input.h"

#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"

namespace quova_bench::score_input {

namespace {

base::Result<std::string, std::string> musicxml_of_abc(const std::string& abc) {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(abc, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    // The lowered value decides success. Without one, the first diagnostic of error severity
    // becomes the message, and a fixed text serves when there is none.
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

}  // namespace

base::Result<std::string, std::string> musicxml_text(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    // The comparison is exact: "tune.abc" is converted, while any other extension, "tune.ABC"
    // included, is passed on unchanged as MusicXML.
    if (score.extension() == ".abc") {
        return musicxml_of_abc(text);
    }
    return text;
}

base::Result<stavel_musicxml::ParsedScore, std::string> parsed_score(const std::filesystem::path& score) {
    const std::string text = TRY(musicxml_text(score));
    auto parsed = stavel_musicxml::parse_str(text);
    if (!parsed) {
        return base::fail(parsed.error().message());
    }
    return std::move(*parsed);
}

}  // namespace quova_bench::score_input
