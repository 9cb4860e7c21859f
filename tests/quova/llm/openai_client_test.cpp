#include <gtest/gtest.h>

#include "loopback_server.h"
#include "quova/llm/api/openai.h"
#include "quova/llm/tools/tool_loop.h"
#include "recording_sink.h"

namespace quova_llm_test {
namespace {

using namespace chat::event;
using api::openai::OpenAiBackend;
using api::openai::OpenAiOptions;
using chat::StopReason;

OpenAiOptions options_for(const LoopbackServer& server, std::string key = "sk-test") {
    OpenAiOptions options;
    options.base_url = server.url("/v1//");
    options.api_key = std::move(key);
    options.model = "openai/gpt-oss-120b";
    return options;
}

chat::ChatRequest user_request(std::string text) {
    chat::ChatRequest request;
    request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::User, std::move(text), {}});
    return request;
}

base::JsonValue body_of(const ReceivedRequest& request) {
    return base::parse_json(request.body).value();
}

const std::string kToolStream = sse_body({
    R"({"choices":[{"delta":{"reasoning_content":"Let me look."}}]})",
    R"({"choices":[{"delta":{"content":"Reading"}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"id":"call_1","function":{"name":"read_abc","arguments":""}}]}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"function":{"arguments":"{\"a\":"}}]}}]})",
    R"({"choices":[{"delta":{"tool_calls":[{"id":"call_1","function":{"arguments":"1}"}}]}}]})",
    R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
    R"({"choices":[],"x_groq":{"usage":{"prompt_tokens":12,"completion_tokens":7}}})",
    "[DONE]",
});

TEST(OpenAiClient, StreamsTextReasoningAndAssembledToolCallsSplitAtEveryByte) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, kToolStream}; });
    const OpenAiBackend backend(options_for(server));
    RecordingSink sink;
    const auto count = backend.stream_chat(user_request("hi"), sink);
    ASSERT_TRUE(count) << count.error().message;
    EXPECT_EQ(*count, 1U);
    EXPECT_EQ(std::get<Started>(sink.events.front()).model, "openai/gpt-oss-120b");
    EXPECT_EQ(sink.text(), "Reading");
    const auto calls = sink.all<ToolCall>();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].call, (tools::ToolCallRecord{"call_1", "read_abc", R"({"a":1})"}));
    ASSERT_EQ(sink.all<ReasoningBlock>().size(), 1U);
    const auto usage = sink.all<Usage>();
    ASSERT_EQ(usage.size(), 1U);
    EXPECT_EQ(usage[0].input_tokens, 12U);
    EXPECT_EQ(usage[0].output_tokens, 7U);
    EXPECT_EQ(std::get<Finished>(sink.events.back()).stop, StopReason::ToolUse);

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].target, "/v1/chat/completions");
    EXPECT_EQ(received[0].headers.at("authorization"), "Bearer sk-test");
    const auto body = body_of(received[0]);
    EXPECT_EQ(*body.member("stream"), base::JsonValue(true));
    EXPECT_NE(body.member("stream_options"), nullptr);
}

TEST(OpenAiClient, AModelThatAlwaysCallsAToolSeesNineRequests) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, kToolStream}; });
    const OpenAiBackend backend(options_for(server));
    struct Tools : tools::ToolExecutor {
        tools::ToolOutput execute(std::string_view, std::string_view) override { return {"X:1", false}; }
    } executor;
    RecordingSink sink;
    chat::ChatRequest request = user_request("fix it");
    request.tools.push_back({"read_abc", "reads", base::JsonObject{{"type", "object"}}});
    ASSERT_TRUE(tools::drive_chat_with_tools(backend, request, executor, sink));
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 9U);
    EXPECT_EQ(*body_of(received[8]).member("tool_choice"), base::JsonValue("none"));
    EXPECT_EQ(body_of(received[0]).member("tool_choice"), nullptr);
    // The eighth request carries seven answered rounds: system, user, then a call and its result per round.
    EXPECT_EQ(body_of(received[7]).member("messages")->if_array()->size(), 2U + 7U * 2U);
}

TEST(OpenAiClient, FailuresAreReportedAndTheNextCallWorks) {
    const std::string done = sse_body({R"({"choices":[{"delta":{"content":"ok"},"finish_reason":"stop"}]})", "[DONE]"});
    LoopbackServer server([&](std::size_t index, const ReceivedRequest&) {
        switch (index) {
            case 0:
                return ScriptedReply{401, R"({"error":"bad key"})", "application/json"};
            case 1:
                return ScriptedReply{200, done, "text/event-stream", {}, 20};
            case 2: {
                ScriptedReply refused;
                refused.refuse = true;
                return refused;
            }
            default:
                return ScriptedReply{200, done};
        }
    });
    const OpenAiBackend backend(options_for(server));

    RecordingSink rejected;
    const auto status = backend.stream_chat(user_request("hi"), rejected);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message,
              "HTTP 401: API key rejected. Check the key for this provider.\n{\"error\":\"bad key\"}");
    ASSERT_EQ(rejected.all<Failed>().size(), 1U);
    EXPECT_EQ(rejected.all<Failed>()[0].message, status.error().message);

    RecordingSink dropped;
    const auto cut = backend.stream_chat(user_request("hi"), dropped);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("stream read error: ")) << cut.error().message;
    EXPECT_TRUE(dropped.all<Finished>().empty());

    RecordingSink refused;
    const auto lost = backend.stream_chat(user_request("hi"), refused);
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().message.starts_with("request failed: ")) << lost.error().message;

    RecordingSink again;
    ASSERT_TRUE(backend.stream_chat(user_request("hi"), again));
    EXPECT_EQ(again.text(), "ok");
    EXPECT_EQ(std::get<Finished>(again.events.back()).stop, StopReason::Completed);
}

TEST(OpenAiClient, RedirectsAreNotFollowedSoTheKeyStaysWithItsHost) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) {
        ScriptedReply moved{307, "", "text/plain"};
        moved.headers = {{"Location", "/elsewhere/chat/completions"}};
        return moved;
    });
    const OpenAiBackend backend(options_for(server));
    RecordingSink sink;
    const auto result = backend.stream_chat(user_request("hi"), sink);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("HTTP 307: Request rejected by the provider."));
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST(OpenAiClient, APeerThatFallsSilentTimesOut) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) {
        ScriptedReply slow{200, sse_body({"[DONE]"})};
        slow.pause_before_body = std::chrono::milliseconds(800);
        return slow;
    });
    OpenAiOptions options = options_for(server);
    options.timeouts.read = std::chrono::milliseconds(200);
    const OpenAiBackend backend(options);
    RecordingSink sink;
    const auto result = backend.stream_chat(user_request("hi"), sink);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("stream read error: ")) << result.error().message;
}

TEST(OpenAiClient, StreamOptionsAreDroppedForGoodAfterOneRefusal) {
    const std::string done = sse_body({R"({"choices":[{"delta":{"content":"ok"},"finish_reason":"stop"}]})", "[DONE]"});
    LoopbackServer server([&](std::size_t index, const ReceivedRequest&) {
        if (index == 0 || index == 2) {
            return ScriptedReply{400, R"({"error":{"code":"1210","message":"bad"}})", "application/json"};
        }
        return ScriptedReply{200, done};
    });
    const OpenAiBackend backend(options_for(server));
    RecordingSink first;
    ASSERT_TRUE(backend.stream_chat(user_request("hi"), first));
    RecordingSink second;
    const auto refused = backend.stream_chat(user_request("hi"), second);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("HTTP 400: Request rejected by the provider.\n"));
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 3U);
    EXPECT_NE(body_of(received[0]).member("stream_options"), nullptr);
    EXPECT_EQ(body_of(received[1]).member("stream_options"), nullptr);
    EXPECT_EQ(body_of(received[2]).member("stream_options"), nullptr);
}

TEST(OpenAiClient, AnImplausibleToolCallIndexFailsTheCall) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) {
        return ScriptedReply{200, sse_body({R"({"choices":[{"delta":{"tool_calls":[{"index":4000000000,)"
                                            R"("function":{"name":"x"}}]}}]})"})};
    });
    const OpenAiBackend backend(options_for(server));
    RecordingSink sink;
    const auto result = backend.stream_chat(user_request("hi"), sink);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.contains("4000000000"));
}

TEST(OpenAiClient, CitationsUsageAndCancellation) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) {
        return ScriptedReply{200, sse_body({
                                      R"({"choices":[{"delta":{"content":"a","annotations":[)"
                                      R"({"type":"url_citation","url":"https://x.org","title":" X "},)"
                                      R"({"type":"url_citation","url":"https://x.org"}]}}]})",
                                      R"({"choices":[{"delta":{"content":"b"},"finish_reason":"stop"}]})",
                                      "[DONE]",
                                  })};
    });
    const OpenAiBackend backend(options_for(server, ""));
    RecordingSink sink;
    ASSERT_TRUE(backend.stream_chat(user_request("hi"), sink));
    const auto sources = sink.all<Sources>();
    ASSERT_EQ(sources.size(), 1U);
    EXPECT_EQ(sources[0].sources, (std::vector<chat::WebSource>{{"https://x.org", "X"}}));
    // Search activity without a figure counts one search, with no token usage.
    const auto usage = sink.all<Usage>();
    ASSERT_EQ(usage.size(), 1U);
    EXPECT_EQ(usage[0].web_search_requests, 1U);
    EXPECT_FALSE(server.requests()[0].headers.contains("authorization"));

    RecordingSink stopped;
    stopped.cancel_after_event = 2;  // after Started and the first delta
    ASSERT_TRUE(backend.stream_chat(user_request("hi"), stopped));
    EXPECT_EQ(stopped.all<Cancelled>().size(), 1U);
    EXPECT_TRUE(stopped.all<Sources>().empty());
    EXPECT_TRUE(stopped.all<Finished>().empty());
    EXPECT_EQ(stopped.all<Usage>().size(), 1U);
}

}  // namespace
}  // namespace quova_llm_test
