// How long the score page takes to show a page: turning a page of a laid-out score (QUOVA_BENCH_SCORE, by default
// the large string quartet fugue of the corpus), and showing the page of a 32-bar tune after an edit, when the
// whole tune is read and laid out again.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "quova/render/page_engraver.h"

namespace {

const quova_render::CancelProbe kNeverCancelled = [] { return false; };

std::shared_ptr<const std::string> read_score() {
    const char* path = std::getenv("QUOVA_BENCH_SCORE");
    std::ifstream in(path ? path : "/work/shared/corpus/scores/beethoven-opus133.musicxml", std::ios::binary);
    if (!in) {
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return std::make_shared<const std::string>(text.str());
}

/// A one-part tune of 32 bars of quavers, as an edit would leave it.
std::shared_ptr<const std::string> tune_of_32_bars() {
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Fiddle</part-name></score-part></part-list>
<part id="P1">)";
    const char* steps[] = {"D", "E", "F", "G", "A", "B", "C"};
    for (int m = 1; m <= 32; ++m) {
        text += "<measure number=\"" + std::to_string(m) + "\">";
        if (m == 1) {
            text +=
                "<attributes><divisions>2</divisions><key><fifths>2</fifths></key><time><beats>4</beats>"
                "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>";
        }
        for (int n = 0; n < 8; ++n) {
            text += std::string("<note><pitch><step>") + steps[(m * 3 + n) % 7] +
                    "</step><octave>5</octave></pitch><duration>1</duration><type>eighth</type></note>";
        }
        text += "</measure>";
    }
    text += "</part></score-partwise>";
    return std::make_shared<const std::string>(std::move(text));
}

void check(const quova_render::PageRenderOutcome& outcome, benchmark::State& state) {
    if (const auto* failed = std::get_if<quova_render::PageFailed>(&outcome)) {
        state.SkipWithError(failed->message.c_str());
    }
}

void BM_PageTurnOfALaidOutScore(benchmark::State& state) {
    const auto score = read_score();
    if (!score) {
        state.SkipWithError("the score is not at hand");
        return;
    }
    quova_render::PageEngraver engraver;
    quova_render::PageRequestKey key{1, 1, {}, 0, 0};
    check(engraver.render_page(score, key, kNeverCancelled), state);
    std::uint32_t page = 0;
    for (auto _ : state) {
        key.page_index = ++page % 8;
        auto outcome = engraver.render_page(score, key, kNeverCancelled);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_PageTurnOfALaidOutScore)->Unit(benchmark::kMillisecond);

void BM_PageOfAnEditedTune(benchmark::State& state) {
    const auto tune = tune_of_32_bars();
    quova_render::PageEngraver engraver;
    quova_render::PageRequestKey key{1, 1, {}, 0, 0};
    for (auto _ : state) {
        ++key.revision;  // every edit is a new revision: read and laid out again
        auto outcome = engraver.render_page(tune, key, kNeverCancelled);
        check(outcome, state);
    }
}
BENCHMARK(BM_PageOfAnEditedTune)->Unit(benchmark::kMillisecond);

}  // namespace
