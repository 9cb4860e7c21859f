/*
 * Drives the Anthropic backend against a scripted loopback server and checks both directions: the
 * events a streamed reply turns into, and the requests that are sent. Replies go through a
 * recording sink, which the tests query by event type. The later tests follow web search, from the
 * streamed blocks through the continuation kept for replay to the plain text that replaces it once
 * the search budget is gone. The block log, the budget and the clean-up are also called directly,
 * without a server.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "loopback_server.h"
#include "quova/llm/api/anthropic.h"
#include "quova/llm/tools/tool_loop.h"
#include "recording_sink.h"

namespace quova_llm_test {
namespace {

using namespace chat::event;
using api::anthropic::AnthropicBackend;
using api::anthropic::AnthropicOptions;
using chat::StopReason;

AnthropicOptions options_for(const LoopbackServer& server, std::string model = "claude-sonnet-5-5") {
    AnthropicOptions options;
    // The base address ends in a slash, yet the request target checked below is "/v1/messages", so
    // the join must not double it.
    options.base_url = server.url("/");
    options.api_key = "sk-ant";
    options.model = std::move(model);
    return options;
}

chat::ChatRequest user_request(std::string text) {
    chat::ChatRequest request;
    request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::User, std::move(text), {}});
    return request;
}

base::JsonValue json(std::string_view text) {
    return base::parse_json(text).value();
}

// One reply with three blocks: thinking, text and a tool call. The tool's arguments arrive in two
// fragments that are not valid JSON on their own, and the token counts are split between the first
// message event and the closing delta.
const std::string kToolStream = sse_body({
    R"({"type":"message_start","message":{"usage":{"input_tokens":30}}})",
    R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":"","signature":""}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Hmm."}})",
    R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"sig"}})",
    R"({"type":"content_block_stop","index":0})",
    R"({"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})",
    R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Editing"}})",
    R"({"type":"content_block_stop","index":1})",
    R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"tu_1","name":"edit_abc"}})",
    R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"find\":"}})",
    R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"\"C\"}"}})",
    R"({"type":"content_block_stop","index":2})",
    R"({"type":"ping"})",
    R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":9}})",
    R"({"type":"message_stop"})",
});

TEST(AnthropicClient, StreamsReasoningTextAndToolUseSplitAtEveryByte) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, kToolStream}; });
    const AnthropicBackend backend(options_for(server));
    RecordingSink sink;
    const auto count = backend.stream_chat(user_request("hi"), sink);
    ASSERT_TRUE(count) << count.error().message;
    EXPECT_EQ(*count, 1U);
    EXPECT_EQ(sink.text(), "Editing");
    const auto blocks = sink.all<ReasoningBlock>();
    ASSERT_EQ(blocks.size(), 1U);
    // The thinking text and its signature come in separate deltas but are reported as one block,
    // which the tool loop has to send back with both parts.
    EXPECT_EQ(blocks[0].block, (tools::ThinkingBlock{"Hmm.", "sig"}));
    const auto calls = sink.all<ToolCall>();
    ASSERT_EQ(calls.size(), 1U);
    // The fragments {"find": and "C"} are joined in order before the call is reported.
    EXPECT_EQ(calls[0].call.arguments, R"({"find":"C"})");
    EXPECT_TRUE(sink.all<Continuation>().empty());  // nothing searched, nothing to replay
    const auto usage = sink.all<Usage>();
    // Input tokens from message_start and output tokens from message_delta end up in a single
    // usage event.
    ASSERT_EQ(usage.size(), 1U);
    EXPECT_EQ(usage[0].input_tokens, 30U);
    EXPECT_EQ(usage[0].output_tokens, 9U);
    EXPECT_EQ(std::get<Finished>(sink.events.back()).stop, StopReason::ToolUse);

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].target, "/v1/messages");
    EXPECT_EQ(received[0].headers.at("x-api-key"), "sk-ant");
    EXPECT_EQ(received[0].headers.at("anthropic-version"), "2023-06-01");
    const auto body = json(received[0].body);
    EXPECT_EQ(body.member("temperature"), nullptr);  // this model takes no sampling settings
    EXPECT_EQ(*body.member("thinking"), json(R"({"type":"adaptive","display":"summarized"})"));
}

TEST(AnthropicClient, AModelThatAlwaysCallsAToolSeesNineRequests) {
    // The server asks for the tool in every reply, even the last, so the loop has to stop by its
    // own limit rather than by the model's choice.
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) { return ScriptedReply{200, kToolStream}; });
    const AnthropicBackend backend(options_for(server));
    struct Tools : tools::ToolExecutor {
        // The second field marks the output as an error; it shows up below as "is_error":true in
        // the tool result.
        tools::ToolOutput execute(std::string_view, std::string_view) override { return {"no match", true}; }
    } executor;
    RecordingSink sink;
    chat::ChatRequest request = user_request("fix it");
    request.tools.push_back({"edit_abc", "edits", base::JsonObject{{"type", "object"}}});
    ASSERT_TRUE(tools::drive_chat_with_tools(backend, request, executor, sink));
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 9U);
    // The ninth request, at index 8, forbids tool calls. The loop ends after it although the
    // scripted reply contains a call again.
    EXPECT_EQ(*json(received[8].body).member("tool_choice"), json(R"({"type":"none"})"));
    const auto second = json(received[1].body);
    const auto& messages = *second.member("messages")->if_array();
    // The second request holds the user's turn, the assistant's round and the tool result. The
    // assistant's blocks go back in the order they were streamed, with the joined argument text
    // parsed into an "input" object.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_EQ(*messages[1].member("content"),
              json(R"([{"type":"thinking","thinking":"Hmm.","signature":"sig"},{"type":"text","text":"Editing"},)"
                   R"({"type":"tool_use","id":"tu_1","name":"edit_abc","input":{"find":"C"}}])"));
    EXPECT_EQ(*messages[2].member("content"),
              json(R"([{"type":"tool_result","tool_use_id":"tu_1","content":"no match","is_error":true}])"));
    // Nine replies each carry a stop reason, but the caller's sink sees one finish for the whole
    // conversation.
    EXPECT_EQ(sink.all<Finished>().size(), 1U);
}

TEST(AnthropicClient, FailuresAreReportedAndTheNextCallWorks) {
    const std::string ok = sse_body({
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"ok"}})",
        R"({"type":"message_stop"})",
    });
    // The index counts requests across the test, so the calls below must keep this order: a
    // refused status, a stream that breaks off, an error event inside a stream, and a good reply.
    LoopbackServer server([&](std::size_t index, const ReceivedRequest&) {
        switch (index) {
            case 0:
                return ScriptedReply{529, " overloaded ", "application/json"};
            case 1:
                return ScriptedReply{200, ok, "text/event-stream", {}, 30};
            case 2:
                return ScriptedReply{200,
                                     sse_body({R"({"type":"message_start","message":{"usage":{"input_tokens":4}}})",
                                               R"({"type":"error","error":{"message":"Overloaded"}})"})};
            default:
                return ScriptedReply{200, ok};
        }
    });
    const AnthropicBackend backend(options_for(server));

    RecordingSink status;
    const auto refused = backend.stream_chat(user_request("hi"), status);
    ASSERT_FALSE(refused);
    // The reply's body is trimmed and put on a second line under the status message.
    EXPECT_EQ(refused.error().message, "HTTP 529: Request rejected by the provider.\noverloaded");
    EXPECT_EQ(status.all<Failed>().size(), 1U);

    RecordingSink dropped;
    const auto cut = backend.stream_chat(user_request("hi"), dropped);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("stream read error: ")) << cut.error().message;

    // A failure inside the stream is an event, and the call itself succeeds.
    RecordingSink in_stream;
    ASSERT_TRUE(backend.stream_chat(user_request("hi"), in_stream));
    ASSERT_EQ(in_stream.all<Failed>().size(), 1U);
    EXPECT_EQ(in_stream.all<Failed>()[0].message, "Overloaded");
    // Usage received before the error is still reported, while no finish follows it.
    EXPECT_EQ(in_stream.all<Usage>().size(), 1U);
    EXPECT_TRUE(in_stream.all<Finished>().empty());

    RecordingSink again;
    // The same backend object serves this call after three failures, so none of them may leave
    // state behind that spoils the next.
    ASSERT_TRUE(backend.stream_chat(user_request("hi"), again));
    EXPECT_EQ(again.text(), "ok");
}

TEST(AnthropicClient, ProviderSearchesAreReportedAndTheirRoundKeptForReplay) {
    // The reply holds a search call, its result and a cited text. The search input starts as an
    // empty object and is filled by a delta, and the text block's citations start as null and are
    // added one by one.
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) {
        return ScriptedReply{
            200, sse_body({
                     R"({"type":"content_block_start","index":0,"content_block":{"type":"server_tool_use",)"
                     R"("id":"st_1","name":"web_search","input":{}}})",
                     R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta",)"
                     R"("partial_json":"{\"query\":\"bach chorales\"}"}})",
                     R"({"type":"content_block_stop","index":0})",
                     R"({"type":"content_block_start","index":1,"content_block":{"type":"web_search_tool_result",)"
                     R"("tool_use_id":"st_1","content":[{"type":"web_search_result","url":"https://a.org"},{}]}})",
                     R"({"type":"content_block_stop","index":1})",
                     R"({"type":"content_block_start","index":2,"content_block":{"type":"text","text":"",)"
                     R"("citations":null}})",
                     R"({"type":"content_block_delta","index":2,"delta":{"type":"citations_delta","citation":)"
                     R"({"type":"web_search_result_location","url":"https://a.org","title":"A"}}})",
                     R"({"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"Chorales."}})",
                     R"({"type":"content_block_stop","index":2})",
                     R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":3,)"
                     R"("server_tool_use":{"web_search_requests":1}}})",
                     R"({"type":"message_stop"})",
                 })};
    });
    const AnthropicBackend backend(options_for(server));
    RecordingSink sink;
    chat::ChatRequest request = user_request("find chorales");
    request.capabilities.web_search = true;
    ASSERT_TRUE(backend.stream_chat(request, sink));
    const auto results = sink.all<ToolResult>();
    ASSERT_EQ(results.size(), 1U);
    // The query comes from the streamed input. The count is the length of the result list, so the
    // empty object in it counts too and gives 2.
    EXPECT_EQ(results[0].preview, R"({"query":"bach chorales","results":2})");
    EXPECT_TRUE(results[0].ok);
    ASSERT_EQ(sink.all<Sources>().size(), 1U);
    // Sources come from the citation on the text, which has the title; the entry in the search
    // result has none.
    EXPECT_EQ(sink.all<Sources>()[0].sources, (std::vector<chat::WebSource>{{"https://a.org", "A"}}));
    const auto continuation = sink.all<Continuation>();
    ASSERT_EQ(continuation.size(), 1U);
    const auto& blocks = *continuation[0].blocks.if_array();
    ASSERT_EQ(blocks.size(), 3U);
    // The kept block holds the input parsed from the delta, not the empty object it started with.
    // Replay depends on this, because the blocks are sent back as they are.
    EXPECT_EQ(*blocks[0].member("input"), json(R"({"query":"bach chorales"})"));
    EXPECT_EQ(*blocks[2].member("text"), base::JsonValue("Chorales."));
    EXPECT_EQ(sink.all<Usage>()[0].web_search_requests, 1U);
    const auto body = json(server.requests()[0].body);
    // The allowance offered is 5, as no search has been used yet in this request.
    EXPECT_EQ(body.member("tools")->if_array()->back(),
              json(R"({"type":"web_search_20260209","name":"web_search","max_uses":5})"));

    // Replayed verbatim while the tool is offered; cleaned into plain text once the budget is spent.
    tools::AssistantRound round;
    round.continuation = continuation[0].blocks;
    chat::ChatRequest later = request;
    later.turns.emplace_back(round);
    // Index 1 is the replayed round, since index 0 is the user's message.
    EXPECT_EQ(*AnthropicBackend::messages_json(later)[1].member("content"), continuation[0].blocks);
    // Five used searches with none pending leave no allowance, so the tool is no longer offered.
    // The search blocks are then dropped, and the cited source moves into the text.
    later.web_searches_used = 5;
    EXPECT_EQ(api::anthropic::search_tool_max_uses(later), std::nullopt);
    EXPECT_EQ(*AnthropicBackend::messages_json(later)[1].member("content"),
              json(R"j([{"type":"text","text":"Chorales.\n\nSources: A (https://a.org)"}])j"));
}

TEST(AnthropicClient, SearchBudgetLeavesRoomForAnUnansweredSearch) {
    chat::ChatRequest request = user_request("hi");
    request.capabilities.web_search = true;
    request.web_searches_used = 5;
    tools::AssistantRound round;
    // A search call with no matching result block is still open. With 5 of 5 used the allowance
    // would be gone, but the open search raises it to 1 so that the tool stays offered for the
    // replay. Switching the capability off overrides that.
    round.continuation = json(R"([{"type":"server_tool_use","id":"st_9","name":"web_search"}])");
    request.turns.emplace_back(round);
    EXPECT_EQ(api::anthropic::search_tool_max_uses(request), 1U);
    request.capabilities.web_search = false;
    EXPECT_EQ(api::anthropic::search_tool_max_uses(request), std::nullopt);
}

TEST(AnthropicClient, SearchArtifactsBecomeOneTextWithItsSources) {
    // The texts on either side of the search blocks join into one with their spaces kept,
    // including the block of blanks. The source list follows once, at the end: the second citation
    // repeats an address already listed and adds nothing. The tool call is not a search block and
    // passes through unchanged.
    const auto cleaned = api::anthropic::without_search_artifacts(*json(R"([
        {"type":"text","text":"Intro. "},
        {"type":"server_tool_use","id":"s","name":"web_search"},
        {"type":"web_search_tool_result","tool_use_id":"s","content":[]},
        {"type":"text","text":"Cited.","citations":[{"url":"https://b.org","title":"B"},{"url":"https://b.org"}]},
        {"type":"text","text":"   "},
        {"type":"tool_use","id":"t","name":"read_abc","input":{}}
    ])")
                                                                       .if_array());
    EXPECT_EQ(cleaned, *json(R"j([
        {"type":"text","text":"Intro. Cited.   \n\nSources: B (https://b.org)"},
        {"type":"tool_use","id":"t","name":"read_abc","input":{}}
    ])j")
                            .if_array());
}

TEST(AnthropicClient, AnImplausibleBlockIndexFailsTheCall) {
    LoopbackServer server([&](std::size_t, const ReceivedRequest&) {
        return ScriptedReply{200, sse_body({R"({"type":"content_block_start","index":99999999999,)"
                                            R"("content_block":{"type":"text","text":""}})"})};
    });
    const AnthropicBackend backend(options_for(server));
    RecordingSink sink;
    const auto result = backend.stream_chat(user_request("hi"), sink);
    ASSERT_FALSE(result);
    // Unlike an error event sent by the provider, which leaves the call successful, a block index
    // out of range makes the call itself fail, with the index named in the message.
    EXPECT_TRUE(result.error().message.contains("99999999999"));
}

TEST(AnthropicClient, ALongReplyIsLoggedInTimeLinearInItsDeltas) {
    // Kept for replay, a block's text grows where it stands; copying it at each delta took about ten seconds.
    api::anthropic::ContentLog log;
    RecordingSink sink;
    // The block has to be opened before its deltas, which refer to it by index.
    ASSERT_TRUE(log.start(json(R"({"index":0,"content_block":{"type":"text","text":""}})"), sink));
    // Parsed once outside the timed loop, so the measurement covers the log and not the JSON
    // parser.
    const base::JsonValue delta = json(R"({"index":0,"delta":{"type":"text_delta","text":"abcdefgh"}})");
    constexpr std::size_t kDeltas = 200'000;
    const auto begun = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kDeltas; ++i) {
        ASSERT_TRUE(log.delta(delta));
    }
    // A wide bound: it tells linear growth from repeated copying without depending much on the
    // speed of the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
    const base::JsonArray blocks = log.finish();
    ASSERT_EQ(blocks.size(), 1U);
    // 200,000 deltas of 8 characters make 1,600,000, so the speed is not gained by losing text.
    EXPECT_EQ(blocks[0].member("text")->if_string()->size(), kDeltas * 8);
}

}  // namespace
}  // namespace quova_llm_test
