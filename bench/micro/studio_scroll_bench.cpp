// How long one scroll step of the studio timeline takes on a large score (QUOVA_BENCH_SCORE, by default the
// string quartet fugue of the corpus): the lane strips of the next window of measures, once the score is laid
// out, from the request to the delivered set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "quova/app/views/studio/strip_service.h"
#include "quova/source/orvik.h"
#include "quova/source/part_extract.h"

namespace {

namespace studio = quova_app_views_studio;

struct ScoreInputs {
    studio::SharedLanes lanes;
    studio::SharedText musicxml;
};

ScoreInputs read_inputs() {
    const char* path = std::getenv("QUOVA_BENCH_SCORE");
    std::ifstream in(path ? path : "/work/shared/corpus/scores/beethoven-opus133.musicxml", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto result =
        quova_source::orvik::SourceCompiler{text.str(), 1, quova_source::model::SourceKind::MusicXml}.compile(
            std::nullopt);
    if (!result.compiled() || !result.compiled()->orvik_score) {
        return {};
    }
    const auto& score = *result.compiled()->orvik_score;
    auto bare = quova_source::part_extract::bare_full_musicxml_from_score_cancellable(score, [] { return false; });
    return {std::make_shared<const std::vector<quova_source::part_extract::LaneSpec>>(
                quova_source::part_extract::lane_specs_from_score(score)),
            std::make_shared<const std::string>(bare.value_or(""))};
}

std::optional<studio::StripResponse> await(studio::StripService& service) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto response = service.try_recv()) {
            return response;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::nullopt;
}

void BM_StudioScrollStep(benchmark::State& state) {
    const auto inputs = read_inputs();
    if (!inputs.lanes || inputs.lanes->empty()) {
        state.SkipWithError("the score did not compile");
        return;
    }
    studio::StripService service(std::uint64_t{256} << 20);
    constexpr std::uint32_t kWindow = 16;
    constexpr std::uint32_t kStep = 8;
    // The first window lays the whole score out; every later one reuses that layout.
    if (!service.request_shared({1, 0, kWindow - 1, 2}, inputs.lanes, inputs.musicxml) || !await(service)) {
        state.SkipWithError("the strip worker gave no answer");
        return;
    }
    std::uint32_t first = kStep;
    for (auto _ : state) {
        service.request_shared({1, first, first + kWindow - 1, 2}, inputs.lanes, inputs.musicxml);
        auto response = await(service);
        benchmark::DoNotOptimize(response);
        first += kStep;
    }
}
BENCHMARK(BM_StudioScrollStep)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
