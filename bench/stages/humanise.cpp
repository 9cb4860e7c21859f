// The "humanise" stage: a score's cleaned performance (MusicXML, or ABC through the notation score and its
// MusicXML) reshaped by the humaniser in the default style at full expression. The detail gives the humaniser's
// own time, apart from compiling and encoding the score.
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "bench/stages/score_input.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/performer/controls.h"
#include "quova/performer/humanize.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_humanise(const std::filesystem::path& score) {
    const std::string text = TRY(quova_bench::score_input::musicxml_text(score));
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
