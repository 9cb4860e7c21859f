/*
 * Checks the JSON that the OpenAI-style backend sends, without any network call. conversation()
 * builds turns with edge cases, messages_json converts them into the messages array, and
 * request_body joins options and request into the whole body. Expected bodies are written as raw
 * JSON text and parsed by json(), so they can be compared as values or in written form.
 */
#include <gtest/gtest.h>

#include "quova/llm/api/openai.h"
#include "quova/llm/presets/provider_preset.h"

namespace {

using namespace quova_llm;
using api::openai::OpenAiBackend;
using api::openai::OpenAiOptions;

// The parse result is unwrapped without a check, so the text passed in has to be valid JSON.
base::JsonValue json(std::string_view text) {
    return base::parse_json(text).value();
}

// Four turns picked for their edge cases: a user message with blank text and one image, an
// assistant message of white space only, a tool round, and the result for its call c1. Image input
// is not set here, so a test that depends on it sets the capability itself.
chat::ChatRequest conversation() {
    chat::ChatRequest request;
    // Bytes 1, 2, 3 become AQID in base64, which is the tail of the data URL expected below.
    auto png = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::User, "  ", {{"image/png", png}}});
    request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::Assistant, " \n", {}});
    tools::AssistantRound round;
    // Only the block with the empty signature comes back as reasoning_content; the text of the
    // signed one does not appear there.
    round.thinking = {{"thought", ""}, {"signed", "sig"}};
    round.tool_calls = {{"c1", "read_abc", "{}"}};
    request.turns.emplace_back(round);
    request.turns.emplace_back(tools::ToolResults{{{"c1", "read_abc", "X:1", false}}});
    return request;
}

TEST(OpenAiRequest, MessagesFollowTheTurns) {
    chat::ChatRequest request = conversation();
    request.capabilities.image_input = true;
    const auto messages = api::openai::messages_json(request);
    // A system message is put in front, so the four turns come to 4 - 1 + 1 = 4 messages: system,
    // user, tool round, tool result.
    ASSERT_EQ(messages.size(), 4U);  // the blank assistant message is left out
    EXPECT_EQ(*messages[0].member("role"), base::JsonValue("system"));
    EXPECT_EQ(*messages[1].member("content"),
              json(R"([{"type":"image_url","image_url":{"url":"data:image/png;base64,AQID"}}])"));
    // The round has calls but no text, and its content is then an explicit null, not a missing
    // member.
    EXPECT_EQ(*messages[2].member("content"), base::JsonValue(nullptr));
    EXPECT_EQ(*messages[2].member("reasoning_content"), base::JsonValue("thought"));
    EXPECT_EQ(*messages[3].member("tool_call_id"), base::JsonValue("c1"));

    request.capabilities.image_input = false;
    // With the image gone the user message has only blank text, so it is dropped as a whole and
    // system, round and result remain.
    EXPECT_EQ(api::openai::messages_json(request).size(), 3U);  // images alone are not sent
}

TEST(OpenAiRequest, ModelQuirksShapeTheBody) {
    struct Case {
        std::string model;
        std::string base_url;
        // Unset is a state of its own beside true and false. The MiMo row asks for true, yet its
        // web search makes the body say disabled.
        std::optional<bool> thinking;
        bool web_search;
        std::string_view expected;  // the body without "messages"
    };
    // The Kimi and Gemini rows take their addresses from the preset table, so they follow it if it
    // changes.
    const std::string moonshot(presets::default_base_url(presets::ProviderPreset::Moonshot));
    const std::string gemini(presets::default_base_url(presets::ProviderPreset::Gemini));
    const Case cases[] = {
        {"openai/gpt-oss-120b", "https://h/v1", std::nullopt, false,
         R"({"model":"openai/gpt-oss-120b","stream":true,"stream_options":{"include_usage":true},)"
         R"("max_tokens":70000,"temperature":2.0,"tools":[{"type":"function","function":{"name":"t",)"
         R"("description":"d","parameters":{}}}]})"},
        {"kimi-k3", moonshot + "/", std::nullopt, false,
         R"({"model":"kimi-k3","stream":true,"stream_options":{"include_usage":true},"max_tokens":70000,)"
         R"("reasoning_effort":"high","tools":[{"type":"function","function":{"name":"t","description":"d",)"
         R"("parameters":{}}}]})"},
        {"gemini-3.8-flash", gemini, std::nullopt, false,
         R"({"model":"gemini-3.8-flash","stream":true,"stream_options":{"include_usage":true},)"
         R"("max_tokens":65536,"temperature":2.0,"tools":[{"type":"function","function":{"name":"t",)"
         R"("description":"d","parameters":{}}}]})"},
        // Searching turns MiMo's reasoning off, which lets it take a temperature again.
        {"mimo-v2.6-pro", "https://h/v1", true, true,
         R"({"model":"mimo-v2.6-pro","stream":true,"stream_options":{"include_usage":true},)"
         R"("max_completion_tokens":70000,"temperature":1.5,"thinking":{"type":"disabled"},)"
         R"("tools":[{"type":"function","function":{"name":"t","description":"d","parameters":{}}},)"
         R"({"type":"web_search","max_keyword":3,"limit":5}]})"},
    };
    for (const Case& c : cases) {
        OpenAiOptions options;
        options.base_url = c.base_url;
        options.model = c.model;
        // Both limits are set high on purpose, so that each model's own cap shows: 70000 tokens
        // pass except for Gemini, which gets 65536, and a temperature of 9.0 drops to 2.0, or to
        // 1.5 for MiMo, or is left out for Kimi.
        options.max_tokens = 70000;
        options.temperature = 9.0F;
        options.thinking = c.thinking;
        const OpenAiBackend backend(options);
        chat::ChatRequest request;
        request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::User, "hi", {}});
        request.tools.push_back({"t", "d", base::JsonObject{}});
        request.capabilities.web_search = c.web_search;
        base::JsonValue body = backend.request_body(request);
        // The messages are covered by the test above; removing them keeps the expected bodies to
        // the parts that differ by model.
        body.if_object()->erase("messages");
        // Both sides go through the same writer, so the layout of the literals does not matter and
        // a failure prints readable JSON.
        EXPECT_EQ(base::write_json(body), base::write_json(json(c.expected))) << c.model;
    }
}

TEST(OpenAiRequest, FinalRoundAndAdvancedParameters) {
    OpenAiOptions options;
    options.base_url = "https://h/v1";
    options.model = "m";
    // A null in the patch takes the parameter out of the body, while a value is written into it.
    // if_object points into the temporary from json(), which lives until the end of this
    // statement, so the object must be copied here and not kept by pointer.
    options.advanced_patch = *json(R"({"temperature":null,"top_p":0.5})").if_object();
    const OpenAiBackend backend(options);
    chat::ChatRequest request;
    request.tools.push_back({"t", "d", base::JsonObject{}});
    // The tool stays in the request, but tool_choice becomes none, so the model has to answer in
    // text.
    request.final_round = true;
    const base::JsonValue body = backend.request_body(request);
    EXPECT_EQ(*body.member("tool_choice"), base::JsonValue("none"));
    EXPECT_EQ(body.member("temperature"), nullptr);
    EXPECT_EQ(*body.member("top_p"), base::JsonValue(0.5));
}

}  // namespace
