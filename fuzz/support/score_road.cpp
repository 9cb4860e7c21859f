#include "fuzz/support/score_road.h"

#include <cstdio>
#include <cstdlib>

#include "orvik/lower/lower_score.h"
#include "orvik/musicxml/write/write_musicxml.h"
#include "orvik/parse/document.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/midi/exporter/export.h"
#include "stavel/musicxml/parse.h"
#include "stavel/paint/painter.h"
#include "stavel/performance/plan/compile.h"

namespace quova_fuzz {

namespace {

/// Building the font context is the costly part of a painter, so one serves every input of a run.
const stavel_paint::Painter& painter() {
    static const stavel_paint::Painter made = [] {
        auto created = stavel_paint::Painter::create();
        if (!created) {
            std::fprintf(stderr, "no painter: %s\n", created.error().message().c_str());
            std::abort();
        }
        return std::move(*created);
    }();
    return made;
}

void lay_out(const stavel_model::score::Score& score) {
    const stavel_layout::style::LayoutStyle style;
    const stavel_layout::style::LayoutProfile profile{std::nullopt, stavel_layout::style::SystemMode::paged()};
    (void)stavel_layout::LayoutScore::layout_with_metrics_horizontal_options_and_profile(score, style, painter().font(),
                                                                                         style.horizontal, profile);
}

/// The performance compiled and written with the options of the application's cleaned-performance export.
std::optional<std::vector<std::uint8_t>> play(const stavel_model::score::Score& score) {
    const auto plan = stavel_performance::plan::compile_performance(score, {}, {});
    if (!plan) {
        return std::nullopt;
    }
    stavel_midi::exporter::MidiExportOptions options;
    options.max_prepared_events = 2'000'000'000;
    auto encoded = stavel_midi::exporter::encode(*plan, options);
    if (!encoded) {
        return std::nullopt;
    }
    return std::move(encoded->bytes);
}

}  // namespace

std::optional<std::string> musicxml_of_abc(std::string_view abc) {
    orvik_core::options::DiagnosticOptions options;
    options.accept_orvik_carriers = true;
    options.legacy_default = false;
    const auto parsed = orvik_core::parse::parse_document(abc, options);
    const auto lowered = orvik_core::lower_score(parsed.value);
    if (!lowered.value) {
        return std::nullopt;
    }
    return orvik_core::write_musicxml_with_options(*lowered.value, orvik_core::musicxml::WriterOptions{}).text;
}

void engrave_and_play(std::string_view musicxml) {
    const auto parsed = stavel_musicxml::parse_str(musicxml);
    if (!parsed) {
        return;
    }
    lay_out(parsed->score);
    (void)play(parsed->score);
}

std::optional<std::vector<std::uint8_t>> midi_of(std::string_view musicxml) {
    const auto parsed = stavel_musicxml::parse_str(musicxml);
    if (!parsed) {
        return std::nullopt;
    }
    return play(parsed->score);
}

}  // namespace quova_fuzz
