// How long one toolkit pass of the whole main window takes with a large score open (QUOVA_BENCH_SCORE, by
// default the string quartet fugue of the corpus), in the page view and in the studio view. The score is read and
// compiled by the open job the application runs, the page is engraved by the page view's worker and the lanes by
// the strip worker; only once the window shows them is one frame of the shell timed (the toolkit pass and the
// tessellation of what it drew), without a display.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "gui/harness.h"
#include "quova/app/control/document/open.h"
#include "quova/app/shell/audio_view.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/menu_bar.h"
#include "quova/app/views/page/engrave_view.h"
#include "quova/app/views/page/page_canvas.h"
#include "quova/app/views/page/score_view_settings.h"
#include "quova/app/views/shell_window.h"
#include "quova/app/views/studio/strip_requests.h"
#include "quova/app/views/studio/studio_canvas.h"
#include "quova/app/views/studio/studio_lanes.h"

namespace {

namespace document = quova_app_control::document;
namespace panels = quova_app_shell::panels;
namespace page = quova_app_views_page;
namespace studio = quova_app_views_studio;

std::filesystem::path score_path() {
    const char* path = std::getenv("QUOVA_BENCH_SCORE");
    return path ? path : "/work/shared/corpus/scores/beethoven-opus133.musicxml";
}

/// The main window with one opened document, drawn by the same panes the application's frame draws.
class Window {
  public:
    explicit Window(document::PreparedDocument prepared)
        : session_(std::move(prepared.session)), shell_(std::move(prepared.shell)) {}

    void show(panels::CenterView view) {
        shell_.center_view = view;
        panels::make_pane_active(
            tree_, view == panels::CenterView::Page ? panels::PaneKind::ScorePage : panels::PaneKind::DawTimeline);
        panels::sync_left_zone_to_view(tree_, chrome_, view == panels::CenterView::Page);
    }

    /// One frame as the application runs it: the page and the lanes take what their workers delivered, the
    /// shell is drawn and its shapes tessellated for the renderer, and the lanes the view now needs are asked
    /// for.
    void frame() {
        auto& ctx = harness_.ctx();
        const auto canvas = engrave_page(ctx);
        studio::receive_lane_strips(studio_, shell_, ctx);
        harness_.set_body([this, &canvas](gui::Context& c) { draw(c, canvas); });
        const auto& out = harness_.step();
        shapes_ = out.shapes.size();
        auto meshes = ctx.tessellate(out.shapes, out.pixels_per_point);
        vertices_ = 0;
        for (const auto& mesh : meshes)
            vertices_ += mesh.mesh.vertices.size();
        benchmark::DoNotOptimize(meshes);
        studio::mark_lane_view_stale_if_outdated(studio_);
        studio::maybe_request_lane_strips_for_zoom(studio_, strip_view(), retirement_);
        page_ready_ = canvas.texture.has_value() && !canvas.in_flight;
    }

    /// Runs frames until the page (or the lanes) the view needs are shown; false when they never come.
    bool settle(panels::CenterView view) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (std::chrono::steady_clock::now() < deadline) {
            frame();
            if (view == panels::CenterView::Page ? page_ready_ : lanes_shown())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    /// What the last frame drew: its shapes and the vertices of their meshes.
    [[nodiscard]] std::size_t shapes() const { return shapes_; }
    [[nodiscard]] std::size_t vertices() const { return vertices_; }

  private:
    page::PageCanvasState engrave_page(gui::Context& ctx) {
        const auto text = shell_.musicxml_text && !shell_.musicxml_text->empty() ? shell_.musicxml_text : nullptr;
        engrave_->update(ctx, text, kDocument, shell_.musicxml_revision, score_view_.engraving_options(),
                         shell_.current_page);
        page::PageCanvasState state;
        state.texture = engrave_->texture();
        state.aspect = engrave_->aspect();
        state.page_count = engrave_->page_count();
        state.page_number = engrave_->page_number();
        state.in_flight = engrave_->in_flight();
        state.has_error = engrave_->page_error().has_value();
        state.fit = score_view_.fit;
        return state;
    }

    void draw(gui::Context& ctx, const page::PageCanvasState& canvas) {
        quova_app_shell::NativeShellAction action;
        quova_app_views::ShellFrame shell_frame{shell_, audio_, tree_, chrome_, {}, {"Große Fuge", false, false},
                                                &menu_, false,  {},    action};
        shell_frame.content = [this, &canvas](gui::Ui& ui, quova_app_views::PaneKind pane) {
            if (pane == quova_app_views::PaneKind::ScorePage)
                page::draw_page_canvas(ui, shell_, canvas, reveal_);
            if (pane == quova_app_views::PaneKind::DawTimeline)
                studio::draw_studio_canvas(ui, shell_, audio_, studio_.installed ? &*studio_.installed : nullptr);
        };
        quova_app_views::draw_native_shell(ctx, shell_frame);
    }

    studio::StripRequestView strip_view() const {
        studio::SessionLaneSource source;
        source.native_mode = session_.native_mode;
        if (const auto* compiled = session_.current_compiled()) {
            source.revision = compiled->revision;
            source.score = compiled->orvik_score;
        }
        return {source, &shell_.studio_view, std::chrono::steady_clock::now(), [] {}};
    }

    bool lanes_shown() const {
        const auto& lanes = studio_.installed;
        const auto& last = studio_.requests.requested;
        return lanes && !lanes->stale && !studio_.upload && last && last->revision == lanes->revision &&
               last->bucket == lanes->bucket;
    }

    static constexpr std::uint64_t kDocument = 1;
    gui::Harness harness_{quova_app_support::theme::font_definitions(), {1200, 800}};
    document::ScoreSession session_;
    quova_app_shell::ShellState shell_;
    quova_app_shell::NoAudioOutput audio_{"audio: no output device is open"};
    panels::PaneTree tree_ = panels::default_tree();
    panels::PanelChrome chrome_;
    quova_app_views::menu_bar::MenuHandles menu_ = quova_app_views::menu_bar::build_menu();
    quova_app_shell::SourceReveal reveal_;
    page::ScoreViewSettings score_view_;
    std::unique_ptr<page::EngraveView> engrave_ = page::EngraveView::with_backend(false);
    studio::StudioLanes studio_;
    studio::LaneRetirement retirement_{[] { return true; }, [](std::vector<studio::LaneStripRetirement>) {}};
    bool page_ready_ = false;
    std::size_t shapes_ = 0;
    std::size_t vertices_ = 0;
};

std::unique_ptr<Window> open_window(benchmark::State& state) {
    if (!std::filesystem::exists(score_path())) {
        state.SkipWithError("the score is absent (QUOVA_BENCH_SCORE or the corpus)");
        return nullptr;
    }
    auto outcome = document::prepare_open_path(score_path(), std::make_shared<const std::atomic<bool>>(false));
    auto* prepared = std::get_if<document::SessionOpenWorkerOutcome::Prepared>(&outcome.outcome);
    auto* doc = prepared ? std::get_if<document::PreparedDocument>(&prepared->open->content) : nullptr;
    if (!doc) {
        state.SkipWithError("the score did not open");
        return nullptr;
    }
    return std::make_unique<Window>(std::move(*doc));
}

void run_view(benchmark::State& state, panels::CenterView view) {
    auto window = open_window(state);
    if (!window)
        return;
    window->show(view);
    if (!window->settle(view)) {
        state.SkipWithError("the view never showed the score");
        return;
    }
    for (auto _ : state)
        window->frame();
    state.counters["shapes"] = double(window->shapes());
    state.counters["vertices"] = double(window->vertices());
}

void BM_ShellPassPageView(benchmark::State& state) {
    run_view(state, panels::CenterView::Page);
}
void BM_ShellPassStudioView(benchmark::State& state) {
    run_view(state, panels::CenterView::Studio);
}
BENCHMARK(BM_ShellPassPageView)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShellPassStudioView)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
