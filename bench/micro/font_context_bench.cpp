// How long building the engraving font context takes: the painter builds one when it is created.
#include <benchmark/benchmark.h>

#include "stavel/paint/font/font_context.h"

namespace {

void BuildFontContext(benchmark::State& state) {
    for (auto _ : state) {
        auto context = stavel_paint::font::FontContext::load_with_metadata_json_and_overrides(
            0, stavel_paint::font::leland_metadata_json(), std::nullopt, std::nullopt);
        if (!context) {
            state.SkipWithError(context.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(context->context_id());
        state.PauseTiming();  // dropping the context is not part of building it
        context = base::fail(stavel_paint::PaintError{});
        state.ResumeTiming();
    }
}
BENCHMARK(BuildFontContext)->Unit(benchmark::kMillisecond);

}  // namespace
