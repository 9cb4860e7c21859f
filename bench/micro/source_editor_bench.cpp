// One typed letter in the source pane's editor: the whole frame of the keystroke, from the key event to the
// tessellated meshes, with the edit written into the shell's source; over a 2 MB ABC source in the virtual
// editor, at its start and at its end, and over the largest source the plain editor takes. And one frame of
// scrolling through the 2 MB source, a window further each frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/source/source_pane.h"

namespace {

std::string abc_of_size(std::size_t bytes) {
    std::string text;
    int tune = 1;
    while (text.size() < bytes) {
        text += "X:" + std::to_string(tune++) + "\nT:Reel\nM:4/4\nL:1/8\nK:D\n";
        for (int l = 0; l < 64; ++l)
            text += "|:\"D\"d2fd Adfd|\"A\"e2ge Bege|\"D\"d2fd Adfd|\"A\"edcB A4:|\n";
    }
    return text;
}

enum class Where : std::uint8_t { Start, End };

// Types one letter a frame into a tune body of an ABC source of `bytes` bytes: its first, or its last.
void keystroke_frames(benchmark::State& state, std::size_t bytes, Where where = Where::Start) {
    quova_app_shell::ShellState shell;
    std::string text = abc_of_size(bytes);
    text.resize(std::min(text.size(), bytes));
    text.resize(text.rfind('\n') + 1);
    shell.source_panel.text = std::make_shared<const std::string>(std::move(text));
    quova_app_shell::NativeShellAction action;
    quova_app_shell::SourceReveal reveal;
    gui::Harness h(quova_app_support::theme::font_definitions(), {1200, 800});
    h.set_body([&](gui::Context& ctx) {
        action = {};
        gui::CentralPanel{}.show(
            ctx, [&](gui::Ui& ui) { quova_app_views_source::source_pane_ui(ui, shell, action, reveal); });
    });
    // Frames until the line index is in and the window's text field shows.
    std::optional<gui::Rect> field;
    for (int i = 0; i < 2000 && !field; ++i) {
        h.step();
        for (const auto& w : h.widgets())
            if (w.info.role == gui::WidgetRole::TextEdit)
                field = w.rect;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!field) {
        state.SkipWithError("the editor never became ready");
        return;
    }
    float row = h.ctx().fonts().row_height(h.ctx().style()->font(gui::TextStyle::Monospace));
    if (where == Where::End) {
        // The last rows: the scroll area stops at its end, and the window there is cut in the frames after.
        h.scroll(field->center(), {0, -1e9f});
        for (int i = 0; i < 20; ++i) {
            h.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (const auto& w : h.widgets())
            if (w.info.role == gui::WidgetRole::TextEdit)
                field = w.rect;
        // The field runs on below the pane: its last row on screen is the pane's.
        h.click_at({field->min.x + 40, std::min(field->max.y, 700.0f) - row * 1.5f});
    } else {
        // A line of the first tune's body, below its five header lines.
        h.click_at(field->min + gui::Vec2{40, row * 7.5f});
    }
    h.run();

    std::size_t before = shell.source_panel.text->size();
    std::size_t frames = 0;
    for (auto _ : state) {
        h.type_text("e");
        const auto& out = h.step();
        auto meshes = h.ctx().tessellate(out.shapes, out.pixels_per_point);
        benchmark::DoNotOptimize(meshes);
        ++frames;
    }
    std::size_t grown = shell.source_panel.text->size() - before;
    state.counters["bytes_per_keystroke"] = double(grown) / double(frames);
}
void KeystrokeFrameInTwoMegabyteAbc(benchmark::State& state) {
    keystroke_frames(state, 2'000'000);
}
BENCHMARK(KeystrokeFrameInTwoMegabyteAbc)->Unit(benchmark::kMillisecond);
void KeystrokeFrameAtTheEndOfATwoMegabyteAbc(benchmark::State& state) {
    keystroke_frames(state, 2'000'000, Where::End);
}
BENCHMARK(KeystrokeFrameAtTheEndOfATwoMegabyteAbc)->Unit(benchmark::kMillisecond);

// One frame of the wheel through the 2 MB source: each turn moves a window's height on, so that every frame cuts
// and lays out a new window; back to the top at the end.
void ScrollFrameInTwoMegabyteAbc(benchmark::State& state) {
    quova_app_shell::ShellState shell;
    std::string text = abc_of_size(2'000'000);
    shell.source_panel.text = std::make_shared<const std::string>(std::move(text));
    quova_app_shell::NativeShellAction action;
    quova_app_shell::SourceReveal reveal;
    gui::Harness h(quova_app_support::theme::font_definitions(), {1200, 800});
    h.set_body([&](gui::Context& ctx) {
        action = {};
        gui::CentralPanel{}.show(
            ctx, [&](gui::Ui& ui) { quova_app_views_source::source_pane_ui(ui, shell, action, reveal); });
    });
    std::optional<gui::Rect> field;
    for (int i = 0; i < 2000 && !field; ++i) {
        h.step();
        for (const auto& w : h.widgets())
            if (w.info.role == gui::WidgetRole::TextEdit)
                field = w.rect;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!field) {
        state.SkipWithError("the editor never became ready");
        return;
    }
    const gui::Vec2 inside = field->center();
    int turns = 0;
    for (auto _ : state) {
        h.scroll(inside, {0, ++turns % 1000 == 0 ? 1e9f : -600.0f});
        const auto& out = h.step();
        auto meshes = h.ctx().tessellate(out.shapes, out.pixels_per_point);
        benchmark::DoNotOptimize(meshes);
    }
}
BENCHMARK(ScrollFrameInTwoMegabyteAbc)->Unit(benchmark::kMillisecond);

// The largest source the plain editor shows: it lays out and colours the whole text.
void KeystrokeFrameInPlainEditorBelowTheVirtualThreshold(benchmark::State& state) {
    keystroke_frames(state, quova_app_views_source::kVirtualizationBytes - 100);
}
BENCHMARK(KeystrokeFrameInPlainEditorBelowTheVirtualThreshold)->Unit(benchmark::kMillisecond);

}  // namespace
