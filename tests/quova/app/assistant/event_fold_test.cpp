/*
 * Feeds streamed chat events and application events into a conversation state and checks the
 * entries, status and counters that result. Text and reasoning gather in temporary fields while a
 * round streams, and the end of the round turns the text into a stored entry. Tool runs are
 * entries from the moment they open and are closed later by id. Source changes pass through
 * pending, applied and rolled back, leaving outcome entries behind. Separate counters tell what is
 * shown from what must be stored, and a request locks the shown conversation from begin_request to
 * end_request.
 */
#include <gtest/gtest.h>

#include "quova/app/assistant/state.h"

namespace {

using namespace quova_app_assistant;
namespace chat = quova_llm::chat;

// Wraps a chat event as a backend event, the form in which the state takes streamed input.
void fold(VovidarState& state, chat::ChatEvent streamed) {
    state.apply_event(event::Backend{std::move(streamed)});
}

// at() throws on a missing entry and std::get on one of another kind, so a wrong transcript fails
// the test instead of being misread. The reference points into the state and should be used before
// the next event.
const ToolRun& run_at(const VovidarState& state, std::size_t i) {
    return std::get<ToolRun>(state.entries().at(i));
}

std::string text_at(const VovidarState& state, std::size_t i) {
    return *std::get<VovidarMessage>(state.entries().at(i)).text;
}

TEST(VovidarEventFold, AStreamedReplyBecomesOneAssistantMessageAndTheStateReturnsToIdle) {
    VovidarState state;
    // Runs of blanks and newlines become one space in the title, and those at the ends are
    // dropped.
    state.apply_event(event::UserPrompt{"  add a   coda\n please  "});
    EXPECT_EQ(*state.active().title, "add a coda please");
    fold(state, chat::event::Started{"m1"});
    EXPECT_EQ(state.status, VovidarStatus(status::Streaming{"m1"}));
    fold(state, chat::event::ReasoningDelta{"thinking"});
    fold(state, chat::event::TextDelta{"Here "});
    fold(state, chat::event::TextDelta{"it is."});
    // Three sources are sent but the first two share an address, so two remain.
    fold(state, chat::event::Sources{{{"https://a", "A"}, {"https://a", "again"}, {"https://b", "B"}}});
    fold(state, chat::event::Usage{10, 20, 1});
    EXPECT_EQ(state.reasoning, "thinking");
    EXPECT_EQ(state.partial_reply, "Here it is.");
    // Finishing adds both the reply and its sources, yet the stored revision must rise by exactly
    // one.
    const std::uint64_t before = state.persisted_revision;
    fold(state, chat::event::Finished{2, chat::StopReason::Completed});
    EXPECT_EQ(state.persisted_revision, before + 1);
    // The prompt, the reply and the sources, in that order.
    ASSERT_EQ(state.entries().size(), 3U);
    EXPECT_EQ(text_at(state, 1), "Here it is.");
    EXPECT_EQ(std::get<Sources>(state.entries()[2]).sources->size(), 2U);
    EXPECT_EQ(state.status, VovidarStatus(status::Idle{}));
    EXPECT_TRUE(state.reasoning.empty());
    EXPECT_EQ(state.partial_reply, std::nullopt);
    // 10 input tokens, 20 output tokens and 1 search add up to 31.
    EXPECT_EQ(state.input_tokens + state.output_tokens + state.web_search_requests, 31U);
    // Only the first user message names the conversation.
    state.apply_event(event::UserPrompt{"something else"});
    EXPECT_EQ(*state.active().title, "add a coda please");
}

TEST(VovidarEventFold, ToolRunsOpenOnceCloseByIdAndAnUnknownResultAddsAFinishedRun) {
    VovidarState state;
    fold(state, chat::event::Started{"m"});
    fold(state, chat::event::ToolCallStarted{"t1", "abc_edit"});
    // Carries the same id as the start event before it, so it must not open a second run.
    fold(state, chat::event::ToolCall{{"t1", "abc_edit", "{}"}});
    ASSERT_EQ(state.entries().size(), 1U);
    fold(state, chat::event::ToolResult{"t1", "abc_edit", "replaced 2 lines", true});
    EXPECT_EQ(run_at(state, 0).result, std::optional<bool>(true));
    EXPECT_EQ(run_at(state, 0).detail, "replaced 2 lines");
    // No run with this id was opened, so the result adds an entry that is already finished.
    fold(state, chat::event::ToolResult{"web", "web_search", "3 results", false});
    ASSERT_EQ(state.entries().size(), 2U);
    EXPECT_EQ(run_at(state, 1).result, std::optional<bool>(false));
    EXPECT_EQ(run_at(state, 1).detail, "3 results");
}

TEST(VovidarEventFold, TheEndOfARoundAddsTheNoteItsStopCallsFor) {
    struct Case {
        chat::StopReason stop;
        bool text;
        std::optional<std::string> note;
    };
    // Each round holds a finished tool run, and `text` says whether a reply follows it. A
    // completed round needs a note only when no text came; the token cap gets its note even after
    // text, and the content filter has its own wording.
    const Case cases[] = {
        {chat::StopReason::Completed, false,
         "(Vovidar ended this round after the tool calls without a text reply — ask again to continue.)"},
        {chat::StopReason::Completed, true, std::nullopt},
        {chat::StopReason::MaxTokens, true,
         "(The reply hit the output-token cap before finishing. Raise \"Max reply tokens\" in Vovidar settings and "
         "ask again.)"},
        {chat::StopReason::ContentFilter, false,
         "(The provider's content filter stopped this reply. Rephrase the request and ask again.)"},
    };
    for (const Case& c : cases) {
        VovidarState state;
        fold(state, chat::event::Started{"m"});
        fold(state, chat::event::ToolCallStarted{"t1", "abc_read"});
        fold(state, chat::event::ToolResult{"t1", "abc_read", "ok", true});
        if (c.text) {
            fold(state, chat::event::TextDelta{"done"});
        }
        fold(state, chat::event::Finished{0, c.stop});
        const auto* last = std::get_if<VovidarMessage>(&state.entries().back());
        // The last entry may be the tool run, the streamed "done" or a note. Without streamed text
        // a closing message can only be a note; with it, anything other than "done" is one.
        const bool noted = last != nullptr && (!c.text || *last->text != "done");
        EXPECT_EQ(noted ? std::optional<std::string>(*last->text) : std::nullopt, c.note) << static_cast<int>(c.stop);
    }
}

TEST(VovidarEventFold, AFailureClosesOpenToolRunsAndShowsTheStreamError) {
    VovidarState state;
    fold(state, chat::event::Started{"m"});
    fold(state, chat::event::ToolCallStarted{"t1", "abc_edit"});
    fold(state, chat::event::TextDelta{"partial"});
    fold(state, chat::event::Failed{"request timed out"});
    // A run still open when the stream fails is closed as unsuccessful, so it does not stay
    // pending. The text received so far is kept ahead of the error message.
    EXPECT_EQ(run_at(state, 0).result, std::optional<bool>(false));
    EXPECT_EQ(run_at(state, 0).detail, "not completed");
    EXPECT_EQ(text_at(state, 1), "partial");
    EXPECT_EQ(text_at(state, 2), "(Stream error: request timed out)");
    EXPECT_EQ(state.status, VovidarStatus(status::Failed{"request timed out"}));

    VovidarState cancelled;
    fold(cancelled, chat::event::Started{"m"});
    fold(cancelled, chat::event::ToolCallStarted{"t1", "abc_edit"});
    fold(cancelled, chat::event::Cancelled{});
    // Cancelling closes the run too, but with its own detail, and the state goes back to idle
    // instead of failed.
    EXPECT_EQ(run_at(cancelled, 0).detail, "cancelled");
    EXPECT_EQ(cancelled.status, VovidarStatus(status::Idle{}));
}

TEST(VovidarEventFold, TitlesCollapseWhiteSpaceAndCutLongMessages) {
    // The ideographic space U+3000 counts as white space along with blanks, tabs and newlines.
    EXPECT_EQ(conversation_title("  one  two\n three\t\u3000four "), "one two three four");
    EXPECT_EQ(conversation_title(" \n\t "), "New chat");
    const std::string sixty(60, 'x');
    // The limit is 48 characters including the ellipsis: 60 characters are cut to 47 plus "…",
    // while exactly 48 stay whole.
    EXPECT_EQ(conversation_title(sixty), std::string(47, 'x') + "…");
    EXPECT_EQ(conversation_title(std::string(48, 'y')), std::string(48, 'y'));
    // Characters, not bytes, are counted.
    std::string accents;
    // Fifty characters take 100 bytes in UTF-8, so a cut by bytes would keep far fewer than 47 or
    // split one in half.
    for (int i = 0; i < 50; ++i) {
        accents += "é";
    }
    std::string cut;
    for (int i = 0; i < 47; ++i) {
        cut += "é";
    }
    EXPECT_EQ(conversation_title(accents), cut + "…");
}

TEST(VovidarEventFold, SourceChangesSupersedeApplyAndRollBack) {
    const quova_llm::teacher::SourceChange change{quova_llm::teacher::WholeDocument{}, "X:1\nK:C\nC|\n", "edit", 4};
    VovidarState state;
    state.apply_event(event::SourceEdited{change});
    ASSERT_TRUE(state.pending_change);
    // The first change is waiting when a second one arrives, which must leave Superseded as the
    // outcome shown last.
    state.apply_event(event::Outcome{outcome::Waiting{false}});
    state.apply_event(event::SourceEdited{change});
    EXPECT_EQ(std::get<Outcome>(state.entries().back()).outcome, VovidarOutcome(outcome::Superseded{}));

    // The final value is the revision the change produced, and the Applied and RolledBack outcomes
    // both repeat it.
    state.apply_event(event::ChangeApplied{{"old", "new", "edit", 5}});
    EXPECT_FALSE(state.pending_change);
    ASSERT_TRUE(state.applied);
    EXPECT_EQ(std::get<Outcome>(state.entries().back()).outcome, VovidarOutcome(outcome::Applied{5}));

    state.apply_event(event::ChangeRolledBack{});
    EXPECT_FALSE(state.applied);
    const auto& entries = state.entries();
    // The rollback message comes last, so the outcome is the entry before it.
    EXPECT_EQ(std::get<Outcome>(entries[entries.size() - 2]).outcome, VovidarOutcome(outcome::RolledBack{5}));
    EXPECT_EQ(text_at(state, entries.size() - 1), "(Rolled back the applied source change.)");

    state.apply_event(event::SourceEdited{change});
    // A refusal drops the pending change and keeps its message for display.
    state.apply_event(event::ApplyRefused{"the score changed", NotAppliedReason::Stale});
    EXPECT_FALSE(state.pending_change);
    EXPECT_EQ(state.last_apply_error, "the score changed");
}

// A request runs from submit until its worker ends, not only while text streams: the conversation shown cannot
// change while the request is still connecting, or its reply would land in another conversation.
TEST(VovidarEventFold, OpeningAndClosingAWiringProposalIsShownButNotStored) {
    VovidarState state;
    // Read before any event, so the last check covers opening, closing and the close that finds
    // nothing open.
    const std::uint64_t stored = state.persisted_revision;
    state.apply_event(event::WiringProposed{WiringProposal{}});
    EXPECT_TRUE(state.wiring_proposal);
    EXPECT_EQ(state.revision, 1U);
    state.apply_event(event::WiringClosed{});
    EXPECT_FALSE(state.wiring_proposal);
    EXPECT_EQ(state.revision, 2U);
    state.apply_event(event::WiringClosed{});  // nothing was open
    EXPECT_EQ(state.revision, 2U);
    EXPECT_EQ(state.persisted_revision, stored);
}

TEST(VovidarEventFold, TheShownConversationIsHeldFromSubmitUntilTheRequestEnds) {
    VovidarState state;
    const auto second = state.new_conversation(10);
    ASSERT_TRUE(second);
    // Creating a conversation leaves the new one shown, so the test goes back to the first, whose
    // id is 1.
    ASSERT_TRUE(state.switch_conversation(1));
    state.apply_event(event::UserPrompt{"make it faster"});
    // The hold starts here, before any Started event: switching, creating and deleting must all be
    // refused already.
    state.begin_request();
    EXPECT_FALSE(state.switch_conversation(*second));
    EXPECT_EQ(state.new_conversation(11), std::nullopt);
    EXPECT_FALSE(state.delete_conversation(1));
    fold(state, chat::event::Started{"m"});
    fold(state, chat::event::TextDelta{"Faster now."});
    fold(state, chat::event::Finished{1, chat::StopReason::Completed});
    state.apply_event(event::Outcome{outcome::NoChanges{}});
    // The stream has finished and its outcome is recorded, but the hold lasts until end_request.
    EXPECT_FALSE(state.switch_conversation(*second));
    state.end_request();
    EXPECT_EQ(state.active_id, 1U);
    EXPECT_EQ(text_at(state, 1), "Faster now.");
    EXPECT_TRUE(state.switch_conversation(*second));
}

}  // namespace
