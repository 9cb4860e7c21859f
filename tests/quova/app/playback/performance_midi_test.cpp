#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/midi_file.h"
#include "quova/app/playback/performance_midi.h"
#include "quova/performer/controls.h"
#include "quova/performer/humanize.h"
#include "support/corpus.h"

namespace {

using namespace quova_app_playback;
using quova_performer::style::PlaybackStyle;

std::optional<std::string> corpus_score(std::string_view name) {
    const auto folder = quova_tests::corpus_folder();
    if (folder.empty()) {
        return std::nullopt;
    }
    std::ifstream in(folder / "scores" / name, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HumanizedMidi, EveryStyleOfARealScoreIsReproducibleAndReadable) {
    const auto score = corpus_score("mozart-k545-movement1_exposition.musicxml");
    if (!score) {
        GTEST_SKIP() << "no corpus";
    }
    const auto plain = native_midi_cleaned(*score);
    ASSERT_TRUE(plain);
    for (PlaybackStyle style : quova_performer::style::all_styles) {
        const Humanization h{style, 100, 100, {}};
        const auto first = humanized_midi(*score, h);
        ASSERT_TRUE(first) << quova_performer::style::label(style);
        EXPECT_EQ(first, humanized_midi(*score, h)) << quova_performer::style::label(style);
        EXPECT_NE(*first, plain->bytes) << quova_performer::style::label(style);
        EXPECT_TRUE(base::read_midi_file(*first)) << quova_performer::style::label(style);
    }
    // No expression and no swing: the cleaned performance as it is.
    EXPECT_EQ(humanized_midi(*score, Humanization{PlaybackStyle::Romantic, 0, 0, {}}), plain->bytes);
    EXPECT_EQ(humanized_midi(*score, Humanization{PlaybackStyle::Classical, 100, 0, {}}), plain->bytes);
}

TEST(HumanizedMidi, SettingsFromTheShellNameTheirStyleAndLayers) {
    const Humanization h =
        humanization_of("Jazz / Swing", 40, 70, {true, false, true, true, true, true, true, false, true});
    EXPECT_EQ(h.style, PlaybackStyle::JazzSwing);
    EXPECT_EQ(h.swing_percent, 40);
    EXPECT_EQ(h.expression_percent, 70);
    EXPECT_FALSE(h.layers.accents);
    EXPECT_FALSE(h.layers.swing);
    EXPECT_TRUE(h.layers.jitter);
    EXPECT_EQ(humanization_of("no such style", 100, 100, {}).style, PlaybackStyle::Default);
    EXPECT_FALSE(humanized_midi("<not-a-score/>", h));
}

}  // namespace
