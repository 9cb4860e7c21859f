#include <gtest/gtest.h>

#include "loopback_server.h"
#include "quova/llm/models/discovery.h"

namespace quova_llm_test {
namespace {

using namespace quova_llm;
using models::AvailableModel;
using models::ModelConnection;
using models::ModelListStyle;

ScriptedReply json_reply(std::string body, int status = 200) {
    return {status, std::move(body), "application/json"};
}

ModelConnection connection_to(const LoopbackServer& server, ModelListStyle style, std::string path = "/v1/") {
    return ModelConnection{server.url(path), "key", style, presets::ProviderPreset::OpenRouter};
}

TEST(ModelDiscovery, KeepsModelsFitForTheAssistantAcrossPages) {
    LoopbackServer server([](std::size_t index, const ReceivedRequest&) {
        if (index == 0) {
            return json_reply(R"({"data":[
                {"id":"z/big-model","context_length":131072,"display_name":"Big"},
                {"id":"z/edge","context_length":127999},
                {"id":"z/exact","context_length":128000},
                {"id":"z/Llama-8B-chat","context_length":200000},
                {"id":"z/gpt-oss-120b"},
                {"id":"z/unknown"},
                {"id":"z/no-tools","context_length":200000,"supported_parameters":["temperature"]},
                {"id":"z/painter","context_length":200000,"architecture":{"output_modalities":["image"]}}
            ],"has_more":true,"last_id":"p1"})");
        }
        return json_reply(R"({"data":[{"id":"z/big-model","context_length":200000,"display_name":"Again"},
                                      {"id":"a/first","context_window":300000,"outputTokenLimit":8000}]})");
    });
    const auto listed = connection_to(server, ModelListStyle::OpenAi).fetch();
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(*listed, (std::vector<AvailableModel>{{"a/first", "a/first", 8000},
                                                    {"z/big-model", "Big", std::nullopt},
                                                    {"z/exact", "z/exact", std::nullopt},
                                                    {"z/gpt-oss-120b", "z/gpt-oss-120b", std::nullopt}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].target, "/v1/models");
    EXPECT_EQ(requests[1].target, "/v1/models?after=p1");
    EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer key");
}

TEST(ModelDiscovery, SpeaksEachListingDialect) {
    LoopbackServer server([](std::size_t, const ReceivedRequest& request) {
        if (request.target.starts_with("/v1beta/models")) {
            return json_reply(R"({"models":[
                {"name":"models/gemini-3.8-flash","supportedGenerationMethods":["generateContent"]},
                {"name":"models/gemini-3.8-pro","supportedGenerationMethods":["embedContent"],"inputTokenLimit":1000000}
            ]})");
        }
        return json_reply(R"({"data":[{"id":"claude-sonnet-5-5","max_input_tokens":1000000,"max_tokens":64000}]})");
    });
    const auto gemini = connection_to(server, ModelListStyle::Gemini, "/v1beta/openai/").fetch();
    ASSERT_TRUE(gemini) << gemini.error();
    EXPECT_EQ(*gemini, (std::vector<AvailableModel>{{"gemini-3.8-flash", "gemini-3.8-flash", std::nullopt}}));
    const auto anthropic = connection_to(server, ModelListStyle::Anthropic).fetch();
    ASSERT_TRUE(anthropic) << anthropic.error();
    EXPECT_EQ(anthropic->front().max_output_tokens, 64000U);
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].target, "/v1beta/models?pageSize=1000");
    EXPECT_EQ(requests[0].headers.at("x-goog-api-key"), "key");
    EXPECT_EQ(requests[1].target, "/v1/models?limit=1000");  // no second "/v1"
    EXPECT_EQ(requests[1].headers.at("anthropic-version"), "2023-06-01");
}

TEST(ModelDiscovery, FailuresEndTheWholeListing) {
    std::pair<ScriptedReply, std::string_view> cases[] = {
        {json_reply("{}", 401), "Model discovery returned HTTP 401. Check the endpoint and API key."},
        {json_reply("{}", 302), "Model discovery requires a direct successful response."},
        {json_reply("not json"), "Invalid model list JSON."},
        {json_reply(R"({"models":[]})"), "Missing model list in response."},
        {json_reply(R"({"data":[{"id":""}]})"), "Invalid model identifier in response."},
        {json_reply(R"({"data":[],"has_more":true})"), "Missing model pagination cursor."},
        {json_reply(R"({"data":[],"has_more":true,"last_id":"same"})"),
         "The model list repeated its pagination cursor."},
        {json_reply(std::string(2U * 1024U * 1024U + 1U, ' ')), "Model list exceeds the response limit."},
    };
    cases[std::size(cases) - 1].first.chunk_bytes = 64 * 1024;
    for (const auto& [reply, message] : cases) {
        LoopbackServer server([&](std::size_t, const ReceivedRequest&) { return reply; });
        const auto listed = connection_to(server, ModelListStyle::OpenAi).fetch();
        ASSERT_FALSE(listed) << message;
        EXPECT_EQ(listed.error(), message);
    }
    ScriptedReply refused;
    refused.refuse = true;
    LoopbackServer silent([&](std::size_t, const ReceivedRequest&) { return refused; });
    EXPECT_EQ(connection_to(silent, ModelListStyle::OpenAi).fetch().error(),
              "Model discovery could not reach the endpoint.");
}

TEST(ModelDiscovery, ConnectionsComeFromTheSettings) {
    config::VovidarConfig config;
    EXPECT_EQ(ModelConnection::from_config(config), std::nullopt);  // the local backend lists nothing
    config.backend = config::BackendKind::OpenAi;
    config.openai.preset = presets::ProviderPreset::Gemini;
    config.openai.base_url = presets::default_base_url(presets::ProviderPreset::Gemini);
    config.openai.base_url.append("//");
    EXPECT_EQ(ModelConnection::from_config(config)->style, ModelListStyle::Gemini);
    config.openai.base_url = "https://proxy.example/v1";
    EXPECT_EQ(ModelConnection::from_config(config)->style, ModelListStyle::OpenAi);
    config.backend = config::BackendKind::Anthropic;
    EXPECT_EQ(ModelConnection::from_config(config)->style, ModelListStyle::Anthropic);
}

}  // namespace
}  // namespace quova_llm_test
