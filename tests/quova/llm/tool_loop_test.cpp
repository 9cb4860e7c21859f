/*
 * Runs the chat drive against a scripted backend and checks what went out and what came back. Each
 * test lists the events of the rounds to replay, hands backend, request, executor and sink to the
 * drive, and then looks at three records: the requests the backend received, the calls the
 * executor ran and the events that reached the sink. When a drive asks for more rounds than were
 * scripted, the last one is played again, which is how single-round scripts reach the loop's
 * limits.
 */
#include "quova/llm/tools/tool_loop.h"

#include <gtest/gtest.h>

#include "recording_sink.h"

namespace quova_llm_test {
namespace {

using namespace chat::event;
using chat::StopReason;
using tools::AssistantRound;
using tools::ToolResults;

// Stands in for real tools: it notes each call before answering. Name and arguments arrive as
// views and are stored as strings, so the record does not depend on the caller's buffers.
class EchoTools : public tools::ToolExecutor {
  public:
    tools::ToolOutput execute(std::string_view name, std::string_view arguments) override {
        calls.emplace_back(name, arguments);
        return {output, name == "broken"};
    }
    std::vector<std::pair<std::string, std::string>> calls;
    // Two lines, so that a test can tell the full output from its one-line preview.
    std::string output = "edited\nsecond line";
};

// The start event and the call carry the same id and name. The round finishes with 0 where
// text_round finishes with 1, which gives the first test its total of 1.
ScriptedBackend::Round tool_round(std::string id, std::string name = "edit_abc") {
    return {Started{"m"}, ToolCallStarted{id, name}, ToolCall{{id, name, "{}"}}, Finished{0, StopReason::ToolUse}};
}
ScriptedBackend::Round text_round(std::string text, StopReason stop = StopReason::Completed) {
    return {Started{"m"}, TextDelta{std::move(text)}, Finished{1, stop}};
}

// The tool offered has the default name used by tool_round, so the scripted calls match the
// request.
chat::ChatRequest request_with_tools() {
    chat::ChatRequest request;
    request.turns.emplace_back(chat::ChatMessage{chat::ChatRole::User, "add a bar", {}});
    request.tools.push_back({"edit_abc", "edits", base::JsonObject{}});
    return request;
}

TEST(ToolLoop, ToolCallsAreRunAndFedBackUntilTheModelAnswers) {
    ScriptedBackend backend({tool_round("c1"), text_round("Done.")});
    EchoTools executor;
    RecordingSink sink;
    const auto total = tools::drive_chat_with_tools(backend, request_with_tools(), executor, sink);
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, 1U);
    ASSERT_EQ(backend.requests.size(), 2U);
    // The second request holds the user's message, the assistant's round with its call, and the
    // results, in that order.
    const auto& turns = backend.requests[1].turns;
    ASSERT_EQ(turns.size(), 3U);
    const auto& round = std::get<AssistantRound>(turns[1]);
    ASSERT_EQ(round.tool_calls.size(), 1U);
    const auto& answers = std::get<ToolResults>(turns[2]).results;
    ASSERT_EQ(answers.size(), 1U);
    // The model gets the whole output, while the sink below gets just its first line.
    EXPECT_EQ(answers[0].content, "edited\nsecond line");
    const auto results = sink.all<ToolResult>();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].preview, "edited");
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(sink.all<Started>().size(), 1U);  // once per drive, not per round
    // The first round's Finished, with ToolUse as its stop, is held back; the sink sees only the
    // one that ends the drive.
    const auto finished = sink.all<Finished>();
    ASSERT_EQ(finished.size(), 1U);
    EXPECT_EQ(finished[0].stop, StopReason::Completed);
}

TEST(ToolLoop, EveryRoundSharesTheImagesInsteadOfCopyingThem) {
    ScriptedBackend backend({tool_round("c1"), text_round("Done.")});
    EchoTools executor;
    RecordingSink sink;
    chat::ChatRequest request = request_with_tools();
    const auto png = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(1000, 7));
    std::get<chat::ChatMessage>(request.turns[0]).images.push_back({"image/png", png});
    ASSERT_TRUE(tools::drive_chat_with_tools(backend, request, executor, sink));
    ASSERT_EQ(backend.requests.size(), 2U);
    // Compares addresses, since a copy would have equal bytes too. The test holds its own pointer
    // to the image, so that address cannot be reused by another buffer.
    EXPECT_EQ(std::get<chat::ChatMessage>(backend.requests[1].turns[0]).images[0].data.get(), png.get());
}

TEST(ToolLoop, AModelThatAlwaysCallsToolsGetsEightRoundsAndAFinalRoundWithoutTools) {
    // This one round answers each request with another call: eight are run, and the ninth request
    // is the final round, hence 9 requests against 8 calls.
    ScriptedBackend backend({tool_round("c")});
    EchoTools executor;
    RecordingSink sink;
    ASSERT_TRUE(tools::drive_chat_with_tools(backend, request_with_tools(), executor, sink));
    ASSERT_EQ(backend.requests.size(), 9U);
    EXPECT_EQ(executor.calls.size(), 8U);
    const auto& last = backend.requests.back();
    EXPECT_TRUE(last.final_round);
    const auto& note = std::get<chat::ChatMessage>(last.turns.back());
    EXPECT_EQ(note.text, "Tool round limit reached. Answer now with a brief summary; no more tool calls.");
    // The final round's call is neither forwarded nor answered.
    EXPECT_EQ(sink.all<ToolCall>().size(), 8U);
    EXPECT_EQ(sink.all<ToolResult>().size(), 8U);
    EXPECT_EQ(sink.all<Finished>().size(), 1U);
}

TEST(ToolLoop, AnEmptyReplyIsNudgedOnceThenTheDriveFinishes) {
    // Blanks and a newline count as empty. The nudged request gets the same blank reply, and the
    // drive then ends instead of nudging again, so there are two requests and one Finished.
    ScriptedBackend backend({text_round("  \n")});
    EchoTools executor;
    RecordingSink sink;
    ASSERT_TRUE(tools::drive_chat_with_tools(backend, request_with_tools(), executor, sink));
    ASSERT_EQ(backend.requests.size(), 2U);
    const auto& nudge = std::get<chat::ChatMessage>(backend.requests[1].turns.back());
    EXPECT_TRUE(nudge.text.starts_with("Your last reply was empty."));
    EXPECT_EQ(sink.all<Finished>().size(), 1U);
}

TEST(ToolLoop, CutRepliesReportTheirPendingCallsAsNotRun) {
    struct Case {
        StopReason stop;
        std::string_view preview;
        // Requests the backend should have received by the end of the drive.
        std::size_t rounds;
    };
    const Case cases[] = {
        {StopReason::ContentFilter, "not run — the provider's content filter stopped the reply", 1},
        {StopReason::Repetition, "not run — the provider cut the reply because the model started repeating itself", 1},
        // Not cut by the provider: an empty reply is nudged first.
        {StopReason::MaxTokens, "not run — the reply hit the output-token cap", 2},
    };
    for (const Case& c : cases) {
        // The arguments stop after the opening brace, as in a reply cut in the middle of a call,
        // and the stop reason is not ToolUse, so the call must not be run.
        ScriptedBackend backend({{ToolCall{{"c1", "edit_abc", "{"}}, Finished{0, c.stop}}});
        EchoTools executor;
        RecordingSink sink;
        ASSERT_TRUE(tools::drive_chat_with_tools(backend, request_with_tools(), executor, sink));
        EXPECT_EQ(backend.requests.size(), c.rounds);
        const auto results = sink.all<ToolResult>();
        ASSERT_FALSE(results.empty());
        // The nudged case goes through two rounds, so the last result and the last Finished are
        // the ones compared.
        EXPECT_EQ(results.back().preview, c.preview);
        EXPECT_FALSE(results.back().ok);
        EXPECT_EQ(sink.all<Finished>().back().stop, c.stop);
        EXPECT_TRUE(executor.calls.empty());
    }
}

TEST(ToolLoop, PausedTurnsContinueThreeTimesAtMost) {
    // The first request and three continuations make 4. The replayed round pauses each time, so
    // only the limit ends the drive.
    ScriptedBackend backend({{TextDelta{"x"}, Continuation{base::JsonArray{}}, Finished{1, StopReason::PauseTurn}}});
    EchoTools executor;
    RecordingSink sink;
    ASSERT_TRUE(tools::drive_chat_with_tools(backend, request_with_tools(), executor, sink));
    EXPECT_EQ(backend.requests.size(), 4U);
    // The paused round goes back as the last turn together with its continuation.
    EXPECT_TRUE(std::get<AssistantRound>(backend.requests[3].turns.back()).continuation.has_value());

    // The drive without tools keeps the same limit.
    ScriptedBackend plain({{TextDelta{"x"}, Continuation{base::JsonArray{}}, Finished{1, StopReason::PauseTurn}}});
    RecordingSink plain_sink;
    ASSERT_TRUE(tools::drive_chat(plain, chat::ChatRequest{}, plain_sink));
    EXPECT_EQ(plain.requests.size(), 4U);
}

TEST(ToolLoop, AFailedEventBecomesTheDrivesError) {
    ScriptedBackend backend({{Started{"m"}, Failed{"overloaded"}}});
    EchoTools executor;
    RecordingSink sink;
    const auto total = tools::drive_chat_with_tools(backend, request_with_tools(), executor, sink);
    // The failure reaches the caller as the returned error and the sink as an event, once each.
    ASSERT_FALSE(total);
    EXPECT_EQ(total.error().message, "overloaded");
    EXPECT_EQ(sink.all<Failed>().size(), 1U);
}

TEST(ToolLoop, StoppingEndsTheDriveWithExactlyOneCancelled) {
    // Stop pressed while the round's stream had already ended: the backend never saw it.
    ScriptedBackend late({tool_round("c1")});
    EchoTools executor;
    RecordingSink sink;
    // The flag is raised from inside the backend call, yet the scripted round still plays to its
    // end. The loop has to look at the flag itself before running c1, and then reports Cancelled
    // in place of Finished.
    late.on_call = [&](std::size_t) { sink.cancelled = true; };
    ASSERT_TRUE(tools::drive_chat_with_tools(late, request_with_tools(), executor, sink));
    EXPECT_EQ(late.requests.size(), 1U);
    EXPECT_EQ(sink.all<Cancelled>().size(), 1U);
    EXPECT_TRUE(sink.all<Finished>().empty());
    EXPECT_TRUE(executor.calls.empty());

    // The backend noticed it mid-stream and said so itself.
    ScriptedBackend early({{Started{"m"}, Cancelled{}}});
    RecordingSink early_sink;
    early.on_call = [&](std::size_t) { early_sink.cancelled = true; };
    // Cancelling is not an error: the drive returns a value. As the backend has already sent
    // Cancelled, the loop must not add a second one.
    ASSERT_TRUE(tools::drive_chat_with_tools(early, request_with_tools(), executor, early_sink));
    EXPECT_EQ(early_sink.all<Cancelled>().size(), 1U);

    // A complete text reply is treated the same way without tools: its Finished gives way to
    // Cancelled.
    ScriptedBackend plain({text_round("hi")});
    RecordingSink plain_sink;
    plain.on_call = [&](std::size_t) { plain_sink.cancelled = true; };
    ASSERT_TRUE(tools::drive_chat(plain, chat::ChatRequest{}, plain_sink));
    EXPECT_EQ(plain_sink.all<Cancelled>().size(), 1U);
    EXPECT_TRUE(plain_sink.all<Finished>().empty());
}

TEST(ToolLoop, PreviewIsTheFirstLineCutAtAHundredCharacters) {
    EXPECT_EQ(tools::tool_result_preview(std::string(150, 'a')), std::string(100, 'a') + "…");
    // Exactly a hundred characters fit, so no ellipsis is added.
    EXPECT_EQ(tools::tool_result_preview(std::string(100, 'a')), std::string(100, 'a'));
    EXPECT_EQ(tools::tool_result_preview(""), "");
    // The carriage return belongs to the line break and is dropped with it.
    EXPECT_EQ(tools::tool_result_preview("ok\r\nmore"), "ok");
    // Characters, not bytes.
    std::string accents;
    for (int i = 0; i < 101; ++i) {
        accents += "é";
    }
    // Each é takes two bytes in UTF-8, so the hundred characters kept are 200 bytes; counting
    // bytes would have kept only fifty.
    EXPECT_EQ(tools::tool_result_preview(accents), accents.substr(0, 200) + "…");
}

}  // namespace
}  // namespace quova_llm_test
