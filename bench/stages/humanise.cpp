// The "humanise" stage: a score's cleaned performance (MusicXML, or ABC through the notation score and its
// MusicXML) reshaped by the humaniser in the default style at full expression. The detail gives the humaniser's
// own time, apart from compiling and encoding the score.
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/performer/controls.h"
#include "quova/performer/humanize.h"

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

base::Result<quova_bench::StageOutput, std::string> run_humanise(const std::filesystem::path& score) {
    std::string text = TRY(quova_bench::read_score(score));
    if (score.extension() == ".abc") {
        text = TRY(musicxml_of_abc(text));
    }
    auto cleaned = quova_app_playback::native_midi_cleaned(text);
    if (!cleaned) {
        return base::fail(std::string("the score makes no MIDI"));
    }
    const auto options = quova_performer::controls::resolve_humanize_options(
        quova_performer::style::PlaybackStyle::Default, 100, 100, {});
    const auto started = std::chrono::steady_clock::now();
    auto humanised = quova_performer::humanize_with_reference(cleaned->bytes, text, cleaned->played, options, nullptr);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    quova_bench::StageOutput output;
    output.detail = "humanised in " + std::to_string(static_cast<long long>(elapsed.count() + 0.5)) + " ms, " +
                    std::to_string(humanised.size()) + " bytes" + (humanised == cleaned->bytes ? ", unchanged" : "");
    output.extension = "mid";
    output.files.push_back(std::move(humanised));
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("humanise", "reshapes a score's cleaned performance in the default playback style", run_humanise);
