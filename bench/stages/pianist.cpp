// The "pianist" stage: a MusicXML score performed by the AI pianist from the installed model folder (the one that
// QUOVA_VIRTUOSO_DIR names, or the standard one), from the text to timed notes, pedalling and a tempo map, read in
// the order its plain performance plays its measures. Loading the model and compiling that performance are not
// timed.
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/frame/stage.h"
#include "quova/app/ai_pianist/service.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/virtuoso/features/composers.h"
#include "quova/virtuoso/pianist/pianist.h"

namespace {

base::Result<quova_bench::StageOutput, std::string> run_pianist(const std::filesystem::path& score) {
    const std::string text = TRY(quova_bench::read_score(score));
    const auto folder = quova_app_ai_pianist::model_dir();
    if (!folder) {
        return base::fail(std::string("no AI pianist model is installed"));
    }
    auto pianist = quova_virtuoso::Pianist::load(*folder);
    if (!pianist) {
        return base::fail(pianist.error().message());
    }
    const auto plain = quova_app_playback::native_midi_cleaned(text);
    if (!plain) {
        return base::fail(std::string("the score makes no performance to follow"));
    }
    const auto played = quova_app_ai_pianist::pianist_passes(plain->played);
    const auto started = std::chrono::steady_clock::now();
    const auto composer = quova_virtuoso::composer_for(text, quova_virtuoso::features::default_composer());
    auto performed = pianist->perform_score(text, composer, played);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    if (!performed) {
        return base::fail(performed.error().message());
    }
    quova_bench::StageOutput output;
    output.detail = std::to_string(performed->performance.notes.size()) + " notes, " +
                    std::to_string(performed->performance.pedals.size()) + " pedal events performed in " +
                    std::to_string(static_cast<long long>(elapsed.count() + 0.5)) + " ms";
    return output;
}

}  // namespace

QUOVA_BENCH_STAGE("pianist", "performs a MusicXML score with the installed AI pianist model", run_pianist);
