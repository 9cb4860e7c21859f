// How long the GPU page path takes on the UI thread when a page of a laid-out score is shown
// (QUOVA_BENCH_SCORE, by default the string quartet fugue of the corpus): the page's mesh drawn 4x multisampled
// into a new page texture and registered with the toolkit's renderer, until the GL has finished it. Needs a
// display (run under xvfb-run); without one, or without the score, it reports why it cannot run.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/gui_window.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/page/score_gpu.h"
#include "quova/render/page_engraver.h"

namespace {

namespace page = quova_app_views_page;

std::shared_ptr<const std::string> read_score() {
    const char* path = std::getenv("QUOVA_BENCH_SCORE");
    std::ifstream in(path ? path : "/work/shared/corpus/scores/beethoven-opus133.musicxml", std::ios::binary);
    if (!in)
        return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    return std::make_shared<const std::string>(text.str());
}

/// The meshes of the first pages, as the page worker delivers them.
std::vector<quova_render::GpuMesh> page_meshes(const std::shared_ptr<const std::string>& score, std::uint32_t pages) {
    quova_render::PageEngraver engraver;
    std::vector<quova_render::GpuMesh> meshes;
    for (std::uint32_t i = 0; i < pages; ++i) {
        quova_render::PageRequestKey key{1, 1, {}, i, 0, true};
        auto outcome = engraver.render_page(score, key, [] { return false; });
        auto* rendered = std::get_if<quova_render::RenderedPage>(&outcome);
        if (!rendered || !std::holds_alternative<quova_render::GpuMesh>(rendered->product))
            return {};
        meshes.push_back(std::get<quova_render::GpuMesh>(std::move(rendered->product)));
    }
    return meshes;
}

void BM_GpuPageUpload(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display; run under xvfb-run");
        return;
    }
    const auto score = read_score();
    if (!score) {
        state.SkipWithError("the score is not at hand");
        return;
    }
    const auto meshes = page_meshes(score, 8);
    if (meshes.empty()) {
        state.SkipWithError("the score gave no page mesh");
        return;
    }
    auto desktop = platform::open_sdl_desktop();
    if (!desktop) {
        state.SkipWithError(desktop.error().text.c_str());
        return;
    }
    platform::WindowOptions options;
    options.width = 1200;
    options.height = 800;
    auto window = platform::GuiWindow::open(**desktop, options, quova_app_support::theme::font_definitions());
    if (!window) {
        state.SkipWithError(window.error().text.c_str());
        return;
    }
    (*window)->window().make_current();
    auto renderer = page::ScoreGpuRenderer::try_new();
    if (!renderer) {
        state.SkipWithError(renderer.error().c_str());
        return;
    }
    auto& gui_renderer = (*window)->renderer();
    // The first page after opening, apart: the GL builds its drawing state for the pipeline then.
    const auto started = std::chrono::steady_clock::now();
    if (auto first =
            (*renderer)->rasterize(gui_renderer, meshes.front().mesh, meshes.front().width, meshes.front().height)) {
        glFinish();
        gui_renderer.unregister_native_texture(first->id());
    }
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::size_t turn = 1;
    for (auto _ : state) {
        const auto& mesh = meshes[turn++ % meshes.size()];
        auto texture = (*renderer)->rasterize(gui_renderer, mesh.mesh, mesh.width, mesh.height);
        glFinish();
        if (!texture) {
            state.SkipWithError(texture.error().c_str());
            return;
        }
        gui_renderer.unregister_native_texture(texture->id());
    }
    state.counters["vertices"] = double(meshes.front().mesh.vertices.size());
    state.counters["width"] = meshes.front().width;
    state.counters["height"] = meshes.front().height;
}
BENCHMARK(BM_GpuPageUpload)->Unit(benchmark::kMillisecond)->Iterations(24);

}  // namespace
