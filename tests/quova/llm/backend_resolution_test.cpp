#include <gtest/gtest.h>

#include "quova/llm/backend/resolve.h"
#include "recording_sink.h"

namespace quova_llm_test {
namespace {

using backend::resolve_backend;
using config::BackendKind;
using config::VovidarConfig;
using presets::ProviderPreset;

TEST(BackendResolution, FallsBackToAnotherConfiguredProviderWithANotice) {
    VovidarConfig config;
    config.backend = BackendKind::Anthropic;
    config.openai.api_key = "gsk";
    const auto resolved = resolve_backend(config);
    EXPECT_EQ(resolved.kind, BackendKind::OpenAi);
    EXPECT_EQ(resolved.notice,
              "Anthropic API key is empty — using the groq backend instead. Open Vovidar Settings "
              "and check the backend's URL, model, and API key.");

    config.backend = BackendKind::OpenAi;
    config.openai.base_url.clear();
    config.anthropic.api_key = "ant";
    const auto second = resolve_backend(config);
    EXPECT_EQ(second.kind, BackendKind::Anthropic);
    ASSERT_TRUE(second.notice);
    EXPECT_TRUE(second.notice->starts_with("OpenAI base URL is empty — using the anthropic backend instead."));
}

TEST(BackendResolution, AConfiguredBackendThatCannotBuildGivesThePlaceholder) {
    VovidarConfig config;
    config.backend = BackendKind::Llama;
    const auto resolved = resolve_backend(config);
    EXPECT_EQ(resolved.kind, BackendKind::Llama);
    EXPECT_EQ(resolved.notice,
              "Vovidar unavailable: local model support was not compiled in (enable the `llama` feature). Open "
              "Vovidar Settings to configure a provider.");
    RecordingSink sink;
    const auto call = resolved.backend->stream_chat({}, sink);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, "Vovidar unavailable. Configure a provider in Vovidar Settings.");
    EXPECT_TRUE(sink.events.empty());

    config.backend = BackendKind::OpenAi;
    config.openai.base_url.clear();
    EXPECT_EQ(resolve_backend(config).notice,
              "Vovidar unavailable: OpenAI base URL is empty. Open Vovidar Settings to configure a provider.");
}

// Settings that name no provider, with none configured to fall back on, run the mock backend: its call finishes
// an empty reply, which the application answers with the mock teacher.
TEST(BackendResolution, NothingConfiguredRunsTheMockBackend) {
    VovidarConfig config;
    config.backend = BackendKind::Mock;
    EXPECT_FALSE(backend::build_backend(config));
    const auto resolved = resolve_backend(config);
    EXPECT_EQ(resolved.kind, BackendKind::Mock);
    EXPECT_FALSE(resolved.notice);
    RecordingSink sink;
    const auto call = resolved.backend->stream_chat({}, sink);
    ASSERT_TRUE(call);
    EXPECT_EQ(*call, 0u);
    ASSERT_EQ(sink.events.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<chat::event::Started>(sink.events[0]));
    EXPECT_EQ(std::get<chat::event::Started>(sink.events[0]).model, "mock-local");
    EXPECT_TRUE(std::holds_alternative<chat::event::Finished>(sink.events[1]));
}

TEST(BackendResolution, OnlyKeylessPresetsFallBackWithoutAKey) {
    VovidarConfig config;
    config.backend = BackendKind::Llama;
    for (const auto& [preset, falls_back] :
         {std::pair{ProviderPreset::Ollama, true}, std::pair{ProviderPreset::Custom, true},
          std::pair{ProviderPreset::Groq, false}}) {
        config.openai.preset = preset;
        EXPECT_EQ(resolve_backend(config).notice->contains("using the"), falls_back);
    }
}

TEST(BackendResolution, AdvancedParametersOfEachBackendAreTheirOwn) {
    VovidarConfig config;
    config.backend = BackendKind::OpenAi;
    config.set_advanced_params_text(BackendKind::OpenAi, "[1]");
    const auto built = backend::build_backend(config);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, R"(Advanced parameters: Must be a JSON object, like {"top_p": 0.9}.)");
    config.anthropic.api_key = "ant";
    EXPECT_EQ(resolve_backend(config).kind, BackendKind::Anthropic);

    // An empty model, key or Anthropic base URL is not refused here; the provider says what is wrong.
    VovidarConfig sparse;
    sparse.backend = BackendKind::OpenAi;
    sparse.openai.model.clear();
    EXPECT_TRUE(backend::build_backend(sparse));
    sparse.backend = BackendKind::Anthropic;
    sparse.anthropic.api_key = "ant";
    sparse.anthropic.base_url.clear();
    EXPECT_TRUE(backend::build_backend(sparse));
}

}  // namespace
}  // namespace quova_llm_test
