/*
 * Takes MusicXML text to laid-out pages and to cleaned MIDI bytes. Both entry points parse the
 * text first and stop quietly if that fails. engrave_and_play then runs the layout and the
 * performance and drops their results, while midi_of runs only the performance and returns its
 * bytes. The two halves share the parsed score, and the layout also uses a painter kept for the
 * whole process.
 */
#include "fuzz/support/score_road.h"

#include <cstdio>
#include <cstdlib>

#include "quova/app/playback/performance_midi.h"
#include "quova/performer/sanitize.h"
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
    // Without a painter no input can be laid out, so a failure here ends the run instead of
    // passing as a rejected input.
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

/// The performance compiled and written with the application's own options, then repaired by its cleaner, as
/// playback and the MIDI export take it.
std::optional<std::vector<std::uint8_t>> play(const stavel_model::score::Score& score, std::string_view musicxml) {
    // The plan must compile before it can be encoded, and a failure of either gives nothing. The
    // cleaner takes the source text beside the encoded bytes, so musicxml has to be the text that
    // score was parsed from.
    const auto plan =
        stavel_performance::plan::compile_performance(score, {}, quova_app_playback::performance_compile_options());
    if (!plan) {
        return std::nullopt;
    }
    auto encoded = stavel_midi::exporter::encode(*plan, quova_app_playback::performance_midi_options());
    if (!encoded) {
        return std::nullopt;
    }
    return quova_performer::sanitize::sanitize(encoded->bytes, musicxml).bytes;
}

}  // namespace

void engrave_and_play(std::string_view musicxml) {
    const auto parsed = stavel_musicxml::parse_str(musicxml);
    if (!parsed) {
        return;
    }
    lay_out(parsed->score);
    (void)play(parsed->score, musicxml);
}

std::optional<std::vector<std::uint8_t>> midi_of(std::string_view musicxml) {
    const auto parsed = stavel_musicxml::parse_str(musicxml);
    if (!parsed) {
        return std::nullopt;
    }
    return play(parsed->score, musicxml);
}

}  // namespace quova_fuzz
