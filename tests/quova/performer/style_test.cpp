/*
 * Checks how a playback style is found by name, which humanising options it brings, and how the
 * user's controls narrow them. A name resolves to an optional style, and the style to a full set
 * of options. The resolver starts from that set, then applies a swing percentage, an intensity
 * percentage and the switches of the interpretation layers. The expected numbers are the tuned
 * values themselves, so retuning a style means changing them here too.
 */
#include <gtest/gtest.h>

#include "quova/performer/controls.h"
#include "quova/performer/style.h"

namespace quova_performer {
namespace {

using style::PlaybackStyle;

// Case, outer spaces, underscores and slashes do not matter, but the whole name has to match: an
// extra word such as "band" gives no style. An empty name or bare dashes also give no style, which
// differs from "none", a real name for the default.
TEST(PlaybackStyleName, AcceptsLabelsSpellingsAndSynonyms) {
    const std::vector<std::pair<std::string_view, std::optional<PlaybackStyle>>> cases{
        {"  Jazz / Swing  ", PlaybackStyle::JazzSwing},
        {"JAZZ_SWING", PlaybackStyle::JazzSwing},
        {"jazz swing band", std::nullopt},
        {"renaisance", PlaybackStyle::Renaissance},
        {"Mid Ages", PlaybackStyle::Medieval},
        {"virtuoso", PlaybackStyle::AiPianist},
        {"Pop / Rock", PlaybackStyle::PopRock},
        {"none", PlaybackStyle::Default},
        {"", std::nullopt},
        {"--", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(style::from_name(name), expected) << name;
    }
    // Each label has to parse back to its own style, so a synonym that captures another style's
    // label fails here.
    for (PlaybackStyle s : style::all_styles) {
        EXPECT_EQ(style::from_name(style::label(s)), s) << style::label(s);
    }
}

TEST(PlaybackStyleOptions, StylesDifferWhereTheirCharacterDoes) {
    // These two styles share one set of options, equal to a default-constructed HumanizeOptions.
    // Changing a default member value therefore changes what both of them must return.
    EXPECT_EQ(style::options(PlaybackStyle::Default), style::options(PlaybackStyle::AiPianist));
    EXPECT_EQ(style::options(PlaybackStyle::Default), HumanizeOptions{});
    const HumanizeOptions baroque = style::options(PlaybackStyle::Baroque);
    EXPECT_TRUE(baroque.swing && baroque.inegales && baroque.final_ritard);
    EXPECT_DOUBLE_EQ(baroque.legato_percent, 82.0);
    EXPECT_DOUBLE_EQ(baroque.rules.double_duration, -0.6);
    const HumanizeOptions jazz = style::options(PlaybackStyle::JazzSwing);
    EXPECT_DOUBLE_EQ(jazz.swing_ratio, 1.9);
    EXPECT_DOUBLE_EQ(jazz.rules.beat_delay, 25.0);
    EXPECT_TRUE(jazz.swing_follows_tempo);
    const HumanizeOptions romantic = style::options(PlaybackStyle::Romantic);
    EXPECT_DOUBLE_EQ(romantic.phrase_tempo_depth, 0.14);
    EXPECT_DOUBLE_EQ(romantic.phrase_peak, 0.35);
    EXPECT_DOUBLE_EQ(romantic.final_ritard_exponent, 2.5);
    EXPECT_EQ(romantic.velocity_jitter_range, 4u);
}

TEST(ResolveHumanizeOptions, SwingAmountScalesTheStylesSwing) {
    const interpretation::InterpretationLayers all;
    const HumanizeOptions half = controls::resolve_humanize_options(PlaybackStyle::JazzSwing, 50, 100, all);
    // Only the part of the ratio above an even 1.0 is scaled: 1 + (1.9 - 1) * 0.5 = 1.45.
    EXPECT_DOUBLE_EQ(half.swing_ratio, 1.45);
    EXPECT_TRUE(half.swing);
    // At 0 percent the swing flag itself goes off.
    EXPECT_FALSE(controls::resolve_humanize_options(PlaybackStyle::JazzSwing, 0, 100, all).swing);
}

TEST(ResolveHumanizeOptions, ZeroIntensityKeepsOnlySwing) {
    // Swing is at 100 and intensity at 0, which shows the two are independent: swing and inegales
    // stay on while the other flags listed here go off.
    const HumanizeOptions o =
        controls::resolve_humanize_options(PlaybackStyle::Baroque, 100, 0, interpretation::InterpretationLayers{});
    EXPECT_TRUE(o.swing && o.inegales);
    EXPECT_EQ(o.intensity, 0.0);
    EXPECT_FALSE(o.articulation || o.final_ritard || o.phrase || o.phrase_tempo || o.micro_timing || o.dynamics ||
                 o.accents || o.velocity_jitter || o.pedal || o.score_pedal || o.auto_pedal || o.tempo_words);
    EXPECT_EQ(o.rules, RuleWeights{});
}

TEST(ResolveHumanizeOptions, EachLayerClearsItsParameters) {
    // A default-constructed set has every layer on, so only the three switched off here can
    // account for what is cleared.
    interpretation::InterpretationLayers layers;
    layers.ritard = false;
    layers.dynamics = false;
    layers.micro_timing = false;
    EXPECT_FALSE(layers.all_enabled());
    const HumanizeOptions o = controls::resolve_humanize_options(PlaybackStyle::Romantic, 100, 100, layers);
    EXPECT_FALSE(o.final_ritard || o.tempo_words || o.dynamics || o.micro_timing);
    // Switching off a layer must also zero the rule weights that belong to it, as the rules act
    // through their weights apart from the flags above.
    EXPECT_EQ(o.rules.high_loud, 0.0);
    EXPECT_EQ(o.rules.balance, 0.0);
    EXPECT_EQ(o.rules.melody_lead, 0.0);
    EXPECT_EQ(o.rules.tempo_drift, 0.0);
    // The phrase layer is still on, so its weight keeps the Romantic value.
    EXPECT_DOUBLE_EQ(o.rules.phrase_end, 1.8);
    EXPECT_TRUE(o.phrase && o.accents && o.pedal);
    EXPECT_TRUE(interpretation::InterpretationLayers{}.all_enabled());
    // The text is compared whole, so the names, order and spacing of the layers are all fixed by
    // it.
    EXPECT_EQ(interpretation::debug_text_of(layers),
              "InterpretationLayers { dynamics: false, accents: true, articulation: true, pedal: true, ritard: false, "
              "phrase: true, micro_timing: false, swing: true, jitter: true }");
}

}  // namespace
}  // namespace quova_performer
