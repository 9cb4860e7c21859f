/*
 * Pins the lookups that map model and preset names to prices, request quirks and presets. Price
 * and quirk lookups are tried with vendor paths and mixed case, while preset names and Anthropic
 * presets have to match to the letter. The tables of cases hold concrete names and numbers, so a
 * change to the model data has to be made here too.
 */
#include <gtest/gtest.h>

#include "quova/llm/presets/models.h"

namespace {

using namespace quova_llm::presets;

TEST(Presets, BasenameIsTheLowerCasedLastSegment) {
    EXPECT_EQ(model_basename("a/b/Kimi-K3"), "kimi-k3");
    EXPECT_EQ(model_basename(""), "");
    // A trailing slash leaves an empty last segment, not the vendor name.
    EXPECT_EQ(model_basename("openai/"), "");
    EXPECT_EQ(preset_from_name("Zai"), ProviderPreset::Zai);
    // A name in the wrong case falls back to Custom instead of failing.
    EXPECT_EQ(preset_from_name("zai"), ProviderPreset::Custom);
}

// A price of zero and no price differ: the free model gives 0.0 and 0.0, an unknown one nullopt.
// Order matters where names share a start, as with claude-opus-4-1 at 15 and 75 but
// claude-opus-4-7 at 5 and 25.
TEST(Presets, PricesComeFromTheFirstMatchingRow) {
    using Price = std::optional<std::pair<double, double>>;
    const std::pair<std::string_view, Price> cases[] = {
        {"vendor/some-model:FREE", std::pair{0.0, 0.0}}, {"openai/gpt-oss-120b", std::pair{0.15, 0.6}},
        {"claude-sonnet-5-5", std::pair{2.0, 10.0}},     {"claude-opus-4-1-20250805", std::pair{15.0, 75.0}},
        {"claude-opus-5", std::pair{5.0, 25.0}},         {"claude-opus-4-7", std::pair{5.0, 25.0}},
        {"glm-5.3-flashx", std::pair{0.37, 1.25}},       {"claude-haiku-5", std::nullopt},
    };
    for (const auto& [model, price] : cases) {
        EXPECT_EQ(model_pricing_usd_per_mtok(model), price) << model;
    }
}

TEST(Presets, ModelQuirksFollowTheBaseName) {
    EXPECT_TRUE(openai_omits_temperature("moonshotai/kimi-k3", false));
    // For this model an unset thinking option counts like true; only an explicit false lets the
    // temperature through.
    EXPECT_TRUE(openai_omits_temperature("mimo-v2.6-pro", std::nullopt));
    EXPECT_TRUE(openai_omits_temperature("mimo-v2.6-pro", true));
    EXPECT_FALSE(openai_omits_temperature("mimo-v2.6-pro", false));
    EXPECT_FALSE(openai_omits_temperature("mimo", std::nullopt));
    EXPECT_EQ(openai_temperature_max("MiMo-V2.6-Flash"), 1.5F);
    EXPECT_EQ(openai_temperature_max("gpt-oss-120b"), 2.0F);
    // The toggle depends on the preset as well as on the model, so the same name behind Custom has
    // none.
    EXPECT_FALSE(openai_thinking_toggle(ProviderPreset::Custom, "mimo-v2.6-pro"));
    EXPECT_TRUE(openai_thinking_toggle(ProviderPreset::Mimo, "mimo-v2.6-pro"));
    EXPECT_TRUE(openai_model_replays_reasoning("z/GLM-5.4"));
    EXPECT_FALSE(anthropic_model_omits_sampling("claude-opus-4-1"));
    EXPECT_TRUE(anthropic_model_omits_sampling("claude-opus-4-7-20260101"));
    EXPECT_TRUE(anthropic_model_supports_thinking("claude-fable-5-2"));
    EXPECT_FALSE(anthropic_model_supports_thinking("claude-opus-4-8"));
}

TEST(Presets, AnthropicPresetsMatchExactly) {
    ASSERT_TRUE(anthropic_model_preset("claude-sonnet-5-5"));
    EXPECT_FALSE(anthropic_model_preset("Claude-sonnet-5-5"));
    EXPECT_FALSE(anthropic_model_preset(" claude-sonnet-5-5"));
    EXPECT_EQ(suggested_models(ProviderPreset::Zai).size(), 4U);
    EXPECT_TRUE(suggested_models(ProviderPreset::Custom).empty());
}

}  // namespace
