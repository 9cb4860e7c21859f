#include <gtest/gtest.h>

#include "quova/llm/capabilities/capability_support.h"
#include "quova/llm/capabilities/server_tool_summary.h"

namespace {

using namespace quova_llm;
using capabilities::Capability;
using capabilities::ServerToolSummary;
using config::BackendKind;
using presets::ProviderPreset;

std::optional<std::string_view> support(ProviderPreset preset, std::string model, Capability ability) {
    config::VovidarConfig config;
    config.openai.preset = preset;
    config.openai.model = std::move(model);
    return capabilities::capability_support(config, BackendKind::OpenAi, ability);
}

TEST(Capabilities, SupportFollowsThePresetAndTheModelsBaseName) {
    struct Case {
        ProviderPreset preset;
        std::string model;
        Capability ability;
        bool supported;
    };
    const Case cases[] = {
        {ProviderPreset::Zai, "z/glm-5.3", Capability::WebSearch, true},
        {ProviderPreset::Zai, "glm-5.3", Capability::ImageInput, false},
        {ProviderPreset::Zai, "glm-4.6v-plus", Capability::ImageInput, true},
        {ProviderPreset::Zai, "glm-4.5v-plus", Capability::ImageInput, false},
        {ProviderPreset::Moonshot, "kimi-k2.6-preview", Capability::ImageInput, true},
        {ProviderPreset::Moonshot, "kimi-k2.5", Capability::ImageInput, false},
        {ProviderPreset::Moonshot, "kimi-k3", Capability::WebSearch, false},
        {ProviderPreset::Mimo, "x/MIMO-V2.6-PRO", Capability::ImageInput, true},
        {ProviderPreset::Mimo, "mimo-v2.6-pro-ultra", Capability::ImageInput, false},
        {ProviderPreset::Groq, "openai/gpt-oss-120b", Capability::WebSearch, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!support(c.preset, c.model, c.ability).has_value(), c.supported) << c.model;
    }
    EXPECT_EQ(support(ProviderPreset::Zai, "glm-5.3", Capability::ImageInput),
              "GLM-5.3 is text-only — choose GLM-5.3-Flash or GLM-5.3-FlashX for image input.");
}

TEST(Capabilities, ARequestUsesWhatIsBothSwitchedOnAndSupported) {
    config::VovidarConfig config;
    config.capabilities = {true, true};
    EXPECT_EQ(capabilities::request_capabilities(config, BackendKind::OpenAi),
              (chat::CapabilitySettings{false, false}));
    EXPECT_EQ(capabilities::request_capabilities(config, BackendKind::Anthropic),
              (chat::CapabilitySettings{true, true}));
    EXPECT_EQ(capabilities::request_capabilities(config, BackendKind::Mock), (chat::CapabilitySettings{false, false}));
    config.capabilities.web_search = false;
    EXPECT_EQ(capabilities::request_capabilities(config, BackendKind::Anthropic),
              (chat::CapabilitySettings{false, true}));
}

TEST(Capabilities, SearchSummariesRoundTrip) {
    EXPECT_EQ(ServerToolSummary{}.to_summary(), "{}");
    EXPECT_EQ((ServerToolSummary{std::nullopt, std::nullopt, "max_uses_exceeded"}).to_summary(),
              R"({"error":"max_uses_exceeded"})");
    const ServerToolSummary full{"bach \"chorales\"", 5, std::nullopt};
    EXPECT_EQ(ServerToolSummary::parse(full.to_summary()), full);
    EXPECT_EQ(ServerToolSummary::parse("{}"), ServerToolSummary{});
    for (std::string_view bad : {" {}", "", R"({"results":-1})", R"({"results":"5"})", R"({"query":1})", "{"}) {
        EXPECT_EQ(ServerToolSummary::parse(bad), std::nullopt) << bad;
    }
}

}  // namespace
