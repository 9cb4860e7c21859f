/*
 * Exercises the assistant's state for one document: its conversations, the score change waiting to
 * be applied, and the outcomes reported back about such changes. An outcome reaches two places, a
 * row in the transcript and a queue from which the next request takes a note for the model. Many
 * tests therefore record an outcome, then check the last row and the note against each other.
 * Others cover the ids of conversations, the reply in progress, and what survives when the
 * document changes.
 */
#include "quova/app/assistant/state.h"

#include <gtest/gtest.h>

namespace {

using namespace quova_app_assistant;

// The tests look at whether a change is pending, not at what it contains, so these values are
// arbitrary.
quova_llm::teacher::SourceChange some_change() {
    return {quova_llm::teacher::WholeDocument{}, "X:1\nK:C\nCDEF|\n", "more notes", 3};
}

std::vector<std::uint64_t> ids(const VovidarState& state) {
    std::vector<std::uint64_t> out;
    for (const auto& conversation : *state.conversations) {
        out.push_back(conversation.id);
    }
    return out;
}

// Searches from the end and skips rows that are not outcomes. The pointer leads into the state's
// own transcript, so use it before the state changes again; it is null when no outcome was
// recorded.
const VovidarOutcome* last_outcome(const VovidarState& state) {
    for (auto entry = state.entries().rbegin(); entry != state.entries().rend(); ++entry) {
        if (const auto* row = std::get_if<Outcome>(&*entry)) {
            return &row->outcome;
        }
    }
    return nullptr;
}

TEST(VovidarState, NewConversationsAreRefusedWhileStreamingOrWhenTheDocumentIsFull) {
    VovidarState state;
    state.status = status::Streaming{"m"};
    EXPECT_EQ(state.new_conversation(), std::nullopt);
    // The refusal leaves the list alone: a fresh state already has conversation 1.
    EXPECT_EQ(ids(state), std::vector<std::uint64_t>{1});
    state.status = status::Idle{};
    // Counts from 1 because the first conversation exists already. Ids rise by one, so the last
    // one made has the id kMaxConversations, and the refused call after the loop must leave it
    // active.
    for (std::size_t i = 1; i < VovidarState::kMaxConversations; ++i) {
        ASSERT_TRUE(state.new_conversation(100));
    }
    EXPECT_EQ(state.new_conversation(), std::nullopt);
    EXPECT_EQ(state.active_id, VovidarState::kMaxConversations);
    EXPECT_EQ(state.active().created_at, 100U);
}

TEST(VovidarState, SwitchingChatsSettlesAWaitingChange) {
    VovidarState state;
    state.pending_change = some_change();
    // The result tells whether the transcript changed, so a caller may report the same waiting
    // state again and again without adding rows.
    ASSERT_TRUE(state.record_outcome(outcome::Waiting{false}));
    EXPECT_FALSE(state.record_outcome(outcome::Waiting{false}));  // once, not every frame
    const std::uint64_t revision = state.revision;
    // Leaving the chat discards the pending change, and the outcome is written to conversation 1,
    // where the change was made. The new conversation therefore starts with no entries.
    ASSERT_EQ(state.new_conversation(), 2U);
    EXPECT_GT(state.revision, revision + 1);
    EXPECT_FALSE(state.pending_change);
    EXPECT_TRUE(state.entries().empty());
    ASSERT_TRUE(state.switch_conversation(1));
    // ChatSwitched has taken the place of the waiting outcome in the queue as well, so the note
    // has a single line and no longer says that the edits are waiting.
    EXPECT_EQ(*last_outcome(state), VovidarOutcome(outcome::ChatSwitched{}));
    EXPECT_EQ(state.take_outcome_note(3),
              "Score updates since your last reply, reported by the app (authoritative over anything said earlier in "
              "this chat):\n- those edits were discarded when the user switched chats; they were NOT applied.");
}

TEST(VovidarState, DeletingPicksTheNeighbourOrStartsAfresh) {
    VovidarState state;
    state.new_conversation();
    state.new_conversation();
    state.new_conversation();  // 1 2 3 4, 4 active
    ASSERT_TRUE(state.switch_conversation(2));
    // Deleting the active conversation moves to the one after it, here from 2 to 3.
    ASSERT_TRUE(state.delete_conversation(2));
    EXPECT_EQ(state.active_id, 3U);
    ASSERT_TRUE(state.delete_conversation(1));
    EXPECT_EQ(state.active_id, 3U);  // an inactive one goes quietly
    ASSERT_TRUE(state.switch_conversation(4));
    // Conversation 4 has none after it, so the choice falls back to the one before, 3.
    ASSERT_TRUE(state.delete_conversation(4));
    EXPECT_EQ(state.active_id, 3U);
    // The list is never left empty: deleting the last conversation makes a new one. It gets id 5
    // and not 1, because ids already handed out are not used again.
    ASSERT_TRUE(state.delete_conversation(3));
    EXPECT_EQ(ids(state), std::vector<std::uint64_t>{5});
    EXPECT_EQ(state.active_id, 5U);
    EXPECT_EQ(state.next_id, 6U);
    EXPECT_FALSE(state.delete_conversation(42));
}

TEST(VovidarState, RestoringDropsBadAndRepeatedIds) {
    VovidarState state;
    // Queued outcomes are tied to a conversation by id. After a restore the same id may stand for
    // another conversation, so the queue has to be emptied.
    state.undelivered.emplace_back(1, outcome::NoChanges{});
    // Id 0 is invalid and goes, and of the two conversations with id 5 the first is kept, which is
    // why the active title is B.
    state.restore_conversations(
        {VovidarConversation::restored(0, "A", 1, 1, {}), VovidarConversation::restored(5, "B", 2, 2, {}),
         VovidarConversation::restored(5, "C", 3, 3, {}), VovidarConversation::restored(9, "D", 4, 4, {})},
        7);
    EXPECT_EQ(ids(state), (std::vector<std::uint64_t>{5, 9}));
    EXPECT_EQ(*state.active().title, "B");
    // One past the highest id that was kept, 9, so a new conversation cannot collide with a
    // restored one.
    EXPECT_EQ(state.next_id, 10U);
    EXPECT_TRUE(state.undelivered.empty());
    // Restoring nothing gives one fresh conversation, with numbering from 1 again.
    state.restore_conversations({}, 3);
    EXPECT_EQ(ids(state), std::vector<std::uint64_t>{1});
    EXPECT_EQ(state.next_id, 2U);
}

TEST(VovidarState, AWaitingRowTurnsIntoWhatSettledIt) {
    VovidarState state;
    state.pending_change = some_change();
    state.record_outcome(outcome::Waiting{false});
    state.pending_change.reset();
    // The waiting row is rewritten in place, so one row remains. The note below compares the
    // applied revision, 12, with the current one, 10, and adds a warning because they differ.
    ASSERT_TRUE(state.record_outcome(outcome::Applied{12}));
    ASSERT_EQ(state.entries().size(), 1U);
    EXPECT_EQ(*last_outcome(state), VovidarOutcome(outcome::Applied{12}));
    // The user restored revision 10 in the meantime.
    EXPECT_EQ(state.take_outcome_note(10),
              "Score updates since your last reply, reported by the app (authoritative over anything said earlier in "
              "this chat):\n- your edits were applied to the score (source revision r12), but the source has "
              "changed since (now r10: rolled back, restored from History, or edited by the user). The ABC above "
              "is current and may not contain them.");
    // Taking the note empties the queue, so the model hears of an outcome once.
    EXPECT_EQ(state.take_outcome_note(10), std::nullopt);

    // Nothing was waiting, so there is nothing visible to supersede.
    EXPECT_FALSE(state.record_outcome(outcome::Superseded{}));
}

TEST(VovidarState, ARequestSentWhileAChangeWaitsTellsTheModelItIsNotInTheScore) {
    const std::string header =
        "Score updates since your last reply, reported by the app (authoritative over anything said earlier in this "
        "chat):\n- ";
    struct Case {
        bool audio_engine;
        std::string note;
    };
    // The flag changes the reason for the wait and nothing else; both notes must tell the model
    // that the score lacks its edits.
    const Case cases[] = {
        {false,
         "your edits are NOT in the score yet — they wait for the user to stop playback. The ABC above does not "
         "include them; do not say they were applied."},
        {true,
         "your edits are NOT in the score yet — they wait for an audio-engine update to finish. The ABC above does "
         "not include them; do not say they were applied."},
    };
    for (const Case& c : cases) {
        VovidarState state;
        state.pending_change = some_change();
        ASSERT_TRUE(state.record_outcome(outcome::Waiting{c.audio_engine}));
        EXPECT_EQ(state.take_outcome_note(4), header + c.note) << c.audio_engine;
    }
}

TEST(VovidarState, TheNoteCarriesTheLastFourOutcomes) {
    VovidarState state;
    // Five outcomes are queued and the note has room for four, so the oldest, r1, drops out while
    // r2 to r5 stay. The checks include the closing parenthesis so that the whole revision number
    // is matched.
    for (std::uint64_t r = 1; r <= 5; ++r) {
        state.record_outcome(outcome::RolledBack{r});
    }
    const std::string note = state.take_outcome_note(0).value();
    EXPECT_FALSE(note.contains("r1)"));
    EXPECT_TRUE(note.contains("r2)"));
    EXPECT_TRUE(note.contains("r5)"));
}

TEST(VovidarState, AScoreThatCannotBeEditedIsSaidOnceAndNeverToTheModel) {
    VovidarState state;
    // This outcome gets a transcript row for the user but is kept out of the model's note. A
    // repeat adds no second row.
    EXPECT_TRUE(state.record_outcome(outcome::NotEditable{}));
    EXPECT_FALSE(state.record_outcome(outcome::NotEditable{}));
    EXPECT_EQ(state.entries().size(), 1U);
    EXPECT_EQ(state.take_outcome_note(1), std::nullopt);
}

TEST(VovidarState, OutcomesGoToTheConversationThatMadeThem) {
    VovidarState state;
    state.new_conversation();  // 2 shown
    const std::uint64_t revision = state.revision;
    // Conversation 1 is not on screen, so its new row must not raise the revision. Id 77 belongs
    // to no conversation, and the outcome is dropped without an error.
    state.record_outcome_in(1, outcome::NoChanges{});
    state.record_outcome_in(77, outcome::NoChanges{});
    EXPECT_EQ(state.revision, revision);
    EXPECT_TRUE(state.entries().empty());
    ASSERT_TRUE(state.switch_conversation(1));
    EXPECT_EQ(*last_outcome(state), VovidarOutcome(outcome::NoChanges{}));
    EXPECT_TRUE(state.take_outcome_note(0)->contains("you did not change the score in that turn"));
}

TEST(VovidarState, RollingBackRewritesTheAppliedRow) {
    VovidarState state;
    state.record_outcome(outcome::Applied{12});
    // Finds the applied row by its revision and rewrites both the row and the outcome still
    // queued. Otherwise the note would tell the model that its edits were applied.
    state.mark_rolled_back(12);
    EXPECT_EQ(*last_outcome(state), VovidarOutcome(outcome::RolledBack{12}));
    const std::string note = state.take_outcome_note(11).value();
    EXPECT_FALSE(note.contains("were applied"));
    EXPECT_TRUE(note.contains("the user rolled back your edits (source revision r12)"));

    state.pending_change = some_change();
    // Reports a failure only while a change is pending, and clears that change. The second call
    // finds nothing pending, returns false and so leaves the first error message standing.
    EXPECT_TRUE(state.fail_pending_change(NotAppliedReason::Compile, "line 3: bad note"));
    EXPECT_EQ(state.last_apply_error, "line 3: bad note");
    EXPECT_FALSE(state.fail_pending_change(NotAppliedReason::Other, "again"));
}

TEST(VovidarState, TheReplyInProgressLandsInTheTranscript) {
    VovidarState state;
    state.partial_reply = " ";
    // Two flushes treat blank text differently. This one keeps a reply of a single space as a row,
    // while flush_partial_assistant further down drops a reply of nothing but white space.
    state.flush_partial_assistant_keep_streaming();  // white space counts here
    EXPECT_EQ(state.entries().size(), 1U);
    state.partial_reply = "";
    state.push_running_tool_chip("c1", "edit_abc");
    // The call id identifies the chip, so announcing c1 twice gives one row. With the flushed
    // reply that makes two entries.
    state.push_running_tool_chip("c1", "edit_abc");
    EXPECT_EQ(state.entries().size(), 2U);
    EXPECT_TRUE(state.partial_reply.has_value());  // an empty reply stays shown as in progress
    state.resolve_running_tool_chips("stopped");
    // Resolving with a message marks a chip that was still running as failed; the result must be
    // false, not unset.
    EXPECT_EQ(std::get<ToolRun>(state.entries().back()).result, false);
    state.partial_reply = "  \n";
    state.flush_partial_assistant();  // a blank reply is dropped
    EXPECT_EQ(state.entries().size(), 2U);
    state.pending_sources = {{"https://a.org", "A"}};
    state.land_pending_sources();
    EXPECT_TRUE(std::holds_alternative<Sources>(state.entries().back()));
}

TEST(VovidarState, SnapshotsNeverChange) {
    VovidarState state;
    // These copies share the lists with the state. A later change has to build new lists and swap
    // them in, because editing in place would show through to whoever holds a snapshot.
    const auto snapshot = state.conversations;
    const auto transcript = state.active().entries;
    state.partial_reply = "hello";
    state.flush_partial_assistant();
    EXPECT_TRUE(transcript->empty());
    EXPECT_TRUE((*snapshot)[0].entries->empty());
    EXPECT_EQ(state.entries().size(), 1U);
}

TEST(VovidarState, ADocumentSwitchKeepsSpendAndUsage) {
    VovidarState state;
    state.spent_micro_usd = 1500;
    state.input_tokens = 10;
    state.new_conversation();
    state.pending_change = some_change();
    state.wiring_proposal = WiringProposal{};
    // Hands the conversations and the pending change to the caller and leaves a fresh document
    // state behind, with one conversation and numbering from 1. Spend and token counts stay, since
    // they belong to the session and not to the document.
    const TakenDocumentState taken = state.take_document_state();
    EXPECT_FALSE(state.wiring_proposal);  // the old document's proposal must not apply to the new one
    EXPECT_EQ(taken.conversations->size(), 2U);
    EXPECT_TRUE(taken.pending_change);
    EXPECT_EQ(ids(state), std::vector<std::uint64_t>{1});
    EXPECT_EQ(state.next_id, 2U);
    EXPECT_EQ(state.spent_micro_usd, 1500U);
    EXPECT_EQ(state.input_tokens, 10U);
}

TEST(OutcomeDiff, ShowsTheChangedLines) {
    EXPECT_EQ(diff_preview("a\nb", "a\nb", 5), "(no textual change)\n");
    // Unchanged lines a and c are left out of the preview.
    EXPECT_EQ(diff_preview("a\nb\nc", "a\nB\nc", 5), "- b\n+ B\n");
    // The limit is 3, so three of the eight removed lines are shown and the other 5 are counted.
    // Empty text still counts as one empty line, hence the bare plus at the end.
    EXPECT_EQ(diff_preview("1\n2\n3\n4\n5\n6\n7\n8", "", 3), "- 1\n- 2\n- 3\n  … 5 more removed\n+ \n");
}

}  // namespace
