// The propose_wiring tool over a small document: a bank of two woodwinds, a horn and a viola on General MIDI,
// and a parked bank; each call is replayed on a copy of the wiring as the turn found it.
#include "quova/app/assistant/wiring/wiring_session.h"

#include <gtest/gtest.h>

#include "quova/app/assistant/abc_tool_host.h"
#include "quova/app/assistant/state.h"
#include "quova/app/assistant/worker.h"
#include "quova/app/wiring/wiring_fixture.h"

namespace quova_app_assistant_wiring {
namespace {

namespace fixture = quova_app_wiring_tests;
using quova_app_assistant::Lang;
using quova_app_shell::ShellState;

// Builds the wiring that the expected texts below rely on. Flute and Oboe share Bank 2, named
// Winds, on channels 1 and 2. Horn and Viola belong to no bank, and Bank 3 is parked with no
// members.
ShellState document() {
    ShellState shell;
    const struct {
        const char* name;
        const char* key;
        std::uint8_t channel;
    } parts[] = {{"Flute", "Fl", 1}, {"Oboe", "Ob", 2}, {"Horn", "Hn", 3}, {"Viola", "Vla", 4}};
    // The score channel is the one a part takes when a proposal names none, so Horn lands on Ch 3
    // without asking for it.
    for (const auto& p : parts) {
        quova_app_shell::PartRow row;
        row.name = p.name;
        row.voice_key = p.key;
        row.score_channel = p.channel;
        shell.parts.push_back(row);
    }
    // The first argument, 5, is the rack's id and the second, 2, is the bank number that users and
    // the tool calls see. The two are easily confused.
    auto woodwinds = fixture::bank(5, 2, {fixture::member(0, 1, 0), fixture::member(1, 2, 1)}, "Winds");
    woodwinds.members[0].voice_key = "Fl";
    woodwinds.members[1].voice_key = "Ob";
    shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{woodwinds});
    shell.parked_racks =
        std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{fixture::bank(6, 3, {})});
    // Must lie above the ids in use, 5 for Winds and 6 for the parked bank.
    shell.next_rack_id = 7;
    return shell;
}

const Catalog kCatalog{fixture::orchestra_row(8)};
// With a single product, refusals for an unknown plug-in list just Orchestra.
const std::vector<BankProduct> kProducts{{fixture::orchestra(), "Orchestra"}};

// A typing error in a test's JSON is reported with its text, and an empty value is returned so
// that the optional is not read without a value.
base::JsonValue args(std::string_view json) {
    auto parsed = base::parse_json(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed ? std::move(*parsed) : base::JsonValue();
}

// The message stands for the user's latest request, which the session checks before it accepts any
// call. The default document is a temporary that is gone after the calling statement, so the
// session must not depend on it staying alive.
WiringSession session(std::string message, const ShellState& shell = document()) {
    return WiringSession(WiringPlanner::of(shell, kCatalog, kProducts), std::move(message));
}

// Has voices for Flute and Oboe only. Horn and Viola are found through the document's part rows.
constexpr std::string_view kSource = "X:1\nT:Tune\nM:4/4\nL:1/4\nK:C\nV:Fl\nCDEF|\nV:Ob\nCDEF|\n";

TEST(WiringSession, RefusesWhenTheUserDidNotAskForWiring) {
    auto s = session("make the horn louder");
    // The arguments are well formed; it is the user's message that fails, since it speaks of
    // loudness and not of banks or channels. No line may be left behind.
    const auto out = s.call(args(R"({"part":"Horn","action":"set_channel","channel":5})"), kSource);
    EXPECT_TRUE(out.is_error);
    EXPECT_TRUE(out.content.starts_with("refused, nothing proposed: the user's latest message does not ask"));
    EXPECT_TRUE(s.lines().empty());
}

TEST(WiringSession, EachLineIsJudgedAfterTheLinesBeforeIt) {
    auto s = session("put the horn and the viola in a new bank, and move the oboe to channel 5");
    // The product is matched by its beginning, "orch". The new bank gets number 1, the lowest one
    // free, since 2 is Winds and 3 is held by the parked bank.
    auto out = s.call(args(R"({"part":"Horn","action":"new_bank","product":"orch"})"), kSource);
    ASSERT_FALSE(out.is_error) << out.content;
    EXPECT_EQ(out.content,
              "proposed (NOT applied): Horn → new Bank 1 (Orchestra) · Ch 3. The user sees a confirm card and "
              "decides; do not say the wiring changed.");
    // A part can be named by its name in any case, by its voice key or by the key with V: in
    // front; the calls in this test use all of these.
    out = s.call(args(R"({"part":"V:Vla","action":"new_bank","product":"Orchestra"})"), kSource);
    ASSERT_FALSE(out.is_error) << out.content;
    // The second part joins the bank the first line made.
    ASSERT_EQ(s.changes().size(), 2U);
    EXPECT_EQ(s.changes()[1].bank.number, 1);
    EXPECT_TRUE(s.changes()[1].bank.new_bank);

    out = s.call(args(R"({"part":"oboe","action":"set_channel","channel":5})"), kSource);
    ASSERT_FALSE(out.is_error) << out.content;
    EXPECT_EQ(s.changes()[2].line_in(Lang::English), "Oboe: Winds (Bank 2) Ch 2 → Ch 5");
    // A second call for the oboe replaces its line.
    out = s.call(args(R"({"part":"Ob","action":"set_channel","channel":1})"), kSource);
    // Flute holds Ch 1 in the same bank, so the replacement fails. The line it would have replaced
    // must survive, which leaves three lines and the oboe still going to Ch 5.
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.content, "refused, nothing proposed: Ch 1 is used by Flute");
    EXPECT_EQ(s.lines().size(), 3U);
    EXPECT_EQ(s.changes()[2].channel_after, 5);
}

TEST(WiringSession, ALineThatBreaksAnEarlierOneNamesItAndKeepsTheProposal) {
    auto s = session("put the horn and the viola in a new bank");
    // Horn takes its score channel, 3, in the new bank, and Viola then asks for Ch 4 there.
    ASSERT_FALSE(s.call(args(R"({"part":"Hn","action":"new_bank","product":"Orchestra"})"), kSource).is_error);
    ASSERT_FALSE(
        s.call(args(R"({"part":"Vla","action":"new_bank","product":"Orchestra","channel":4})"), kSource).is_error);
    // The new line replaces Horn's first one and the whole list is replayed. With Horn now on Ch
    // 4, Viola's line no longer fits. The refusal names Viola, whose line broke, and the old list
    // stays with Horn on Ch 3.
    const auto out = s.call(args(R"({"part":"Hn","action":"new_bank","product":"Orchestra","channel":4})"), kSource);
    EXPECT_TRUE(out.is_error);
    EXPECT_EQ(out.content,
              "refused, nothing proposed: together with the earlier proposal for Viola, Ch 4 is used by Horn");
    EXPECT_EQ(s.changes().at(0).channel_after, 3);
}

TEST(WiringSession, RefusalsNameWhatCannotBeWired) {
    // This message does ask for wiring, so the calls get past the first check and are refused for
    // reasons of their own.
    auto s = session("wire everything");
    // The cases run from a part without a bank, through a parked bank, an unknown bank and an
    // unknown product, to an unknown part. The last two replies list the valid choices so that the
    // model can correct its call.
    const struct {
        const char* json;
        const char* reply;
    } cases[] = {
        {R"({"part":"Horn","action":"set_channel","channel":5})", "refused, nothing proposed: Horn is not in a bank."},
        {R"({"part":"Horn","action":"assign_bank","bank":3})",
         "refused, nothing proposed: Bank 3 is parked — restore it from View ▸ Banks first."},
        {R"({"part":"Horn","action":"assign_bank","bank":9})",
         "refused, nothing proposed: This bank no longer exists."},
        {R"({"part":"Horn","action":"new_bank","product":"Kontakt"})",
         "refused, nothing proposed: \"Kontakt\" is not a bank-capable plug-in here. Available: Orchestra"},
        {R"({"part":"Tuba","action":"remove_from_bank"})",
         "refused, nothing proposed: No part matches \"Tuba\". Parts: V:Fl \"Flute\", V:Ob \"Oboe\", V:Hn \"Horn\", "
         "V:Vla \"Viola\""},
    };
    for (const auto& c : cases) {
        const auto out = s.call(args(c.json), kSource);
        EXPECT_TRUE(out.is_error) << c.json;
        EXPECT_EQ(out.content, c.reply) << c.json;
    }
    EXPECT_TRUE(s.changes().empty());
    // Without an accepted line there is no proposal at all, not an empty one. The call also
    // consumes the session, so the next check starts another.
    EXPECT_FALSE(std::move(s).into_proposal(false).has_value());
    // Horn joins the existing bank on its own score channel.
    auto joined = session("put the horn in bank 2");
    EXPECT_FALSE(joined.call(args(R"({"part":"Horn","action":"assign_bank","bank":2})"), kSource).is_error);
    EXPECT_EQ(joined.changes().at(0).line_in(Lang::English), "Horn → Winds (Bank 2) (Orchestra) · Ch 3");
}

TEST(WiringSession, APartAddedByTheTurnsEditsIsFoundInTheEditedSource) {
    auto s = session("put the new clarinet in bank 2");
    // The document has no clarinet; the voice exists only in the source as edited during the turn.
    // The tool therefore has to look at the source passed with the call as well as at the
    // document's parts.
    const std::string edited = std::string(kSource) + "V:Cl name=\"Clarinet\"\nCDEF|\n";
    const auto out = s.call(args(R"({"part":"Cl","action":"assign_bank","bank":2})"), edited);
    ASSERT_FALSE(out.is_error) << out.content;
    EXPECT_NE(out.content.find(" — the part comes from your edits this turn; it can be applied once they are in the "
                               "score. "),
              std::string::npos)
        << out.content;
    // The mark goes with the change, because it cannot be applied before the edits have created
    // the part.
    EXPECT_TRUE(s.changes().at(0).from_edits);
}

TEST(WiringSession, AProposalHoldsAtMostEightChanges) {
    ShellState shell = document();
    std::vector<std::string> keys{"Hn", "Vla"};
    // Two keys from the document and seven extra ones make nine parts, one more than a proposal
    // may hold.
    for (int i = 0; i < 7; ++i) {
        quova_app_shell::PartRow row;
        row.name = "Extra " + std::to_string(i);
        row.voice_key = "X" + std::to_string(i);
        shell.parts.push_back(row);
        keys.push_back(*row.voice_key);
    }
    auto s = session("put these parts in a new bank", shell);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto out =
            s.call(args(R"({"part":")" + keys[i] + R"(","action":"new_bank","product":"Orchestra"})"), kSource);
        // Indexes 0 to 7 fill the eight places, so index 8 must be the first and only refusal.
        EXPECT_EQ(out.is_error, i == 8) << out.content;
        if (i == 8) {
            EXPECT_EQ(out.content, "refused, nothing proposed: One proposal holds at most 8 changes.");
        }
    }
    EXPECT_EQ(s.lines().size(), 8U);
    // Asking again for a listed part replaces its line and does not count.
    EXPECT_FALSE(
        s.call(args(R"({"part":"Hn","action":"new_bank","product":"Orchestra","channel":9})"), kSource).is_error);
    // The replacement keeps the place of the old line at the front, now with channel 9, even
    // though the list is full.
    EXPECT_EQ(s.changes().front().channel_after, 9);
}

TEST(WiringProposals, ApplyOnlyToTheWiringTheyWereMadeAgainst) {
    ShellState shell = document();
    auto s = session("move the oboe to channel 5", shell);
    // The proposal is made from this very shell, which lets the checks below alter it and see
    // whether the proposal still holds.
    ASSERT_FALSE(s.call(args(R"({"part":"Oboe","action":"set_channel","channel":5})"), kSource).is_error);
    auto proposal = std::move(s).into_proposal(false);
    ASSERT_TRUE(proposal.has_value());
    EXPECT_EQ(proposal->quoted_request, "move the oboe to channel 5");

    // The wiring is unchanged, so the proposal turns into operations: one change gives one
    // SetChannel.
    const auto ops = ops_for_apply(shell, kCatalog, kProducts, *proposal, false);
    ASSERT_TRUE(ops) << ops.error().message_in(Lang::English);
    ASSERT_EQ(ops->size(), 1U);
    EXPECT_TRUE(std::holds_alternative<quova_app_wiring::op::SetChannel>(ops->front()));

    // The last argument tells whether the turn's edits are still pending. If they are, a proposal
    // that depends on them has to wait; if they are not, it no longer matches and is refused as
    // changed.
    auto waiting = *proposal;
    waiting.waits_for_edits = true;
    EXPECT_EQ(ops_for_apply(shell, kCatalog, kProducts, waiting, true).error().message_in(Lang::English),
              "Waiting for Vovidar's score edits to apply.");
    EXPECT_EQ(ops_for_apply(shell, kCatalog, kProducts, waiting, false).error().message_in(Lang::English),
              "Wiring changed since this proposal.");

    // The generation alone decides: no bank or channel differs here, and still the proposal is
    // refused.
    ++shell.rack_generation;
    EXPECT_EQ(ops_for_apply(shell, kCatalog, kProducts, *proposal, false).error().kind,
              ProposalError::Kind::WiringChanged);
}

TEST(WiringToolHost, ForwardsCallsAndLeavesAProposalThatWaitsForTheTurnsEdits) {
    quova_app_assistant::AbcToolHost host(
        std::string(kSource), 3,
        std::make_unique<WiringSession>(WiringPlanner::of(document(), kCatalog, kProducts),
                                        "move the oboe to channel 5"));
    const auto out = host.execute("propose_wiring", R"({"part":"Ob","action":"set_channel","channel":5})");
    ASSERT_FALSE(out.is_error) << out.content;
    // The wiring call came first and concerns a part that already exists, yet a later edit in the
    // same turn is enough to make the proposal wait. The flag must be settled when the proposal is
    // taken, not when the line is accepted.
    EXPECT_FALSE(host.execute("edit_abc", R"({"find":"V:Ob\nCDEF|","replace":"V:Ob\nFEDC|"})").is_error);
    auto proposal = host.take_wiring_proposal();
    ASSERT_TRUE(proposal.has_value());
    EXPECT_TRUE(proposal->waits_for_edits);
    // Taking the proposal moves it out of the host, so a second take finds nothing.
    EXPECT_FALSE(host.take_wiring_proposal().has_value());

    quova_app_assistant::VovidarState state;
    // The state holds the proposal from this event until WiringClosed clears it.
    state.apply_event(quova_app_assistant::event::WiringProposed{*proposal});
    ASSERT_TRUE(state.wiring_proposal.has_value());
    EXPECT_EQ(state.wiring_proposal->changes.size(), 1U);
    state.apply_event(quova_app_assistant::event::WiringClosed{});
    EXPECT_FALSE(state.wiring_proposal.has_value());

    // A host built without a session still answers the tool call, with a text that tells the model
    // where to send the user.
    quova_app_assistant::AbcToolHost without(std::string(kSource), 3);
    EXPECT_EQ(without.execute("propose_wiring", R"({"part":"Ob","action":"remove_from_bank"})").content,
              "wiring proposals are not available in this conversation; point the user to the track's bank and "
              "channel chip");
}

/// The events a finished turn sends, after one accepted wiring call.
std::vector<quova_app_assistant::VovidarEvent> finished_turn(bool failed) {
    quova_app_assistant::AbcToolHost host(
        std::string(kSource), 3,
        std::make_unique<WiringSession>(WiringPlanner::of(document(), kCatalog, kProducts),
                                        "move the oboe to channel 5"));
    EXPECT_FALSE(host.execute("propose_wiring", R"({"part":"Ob","action":"set_channel","channel":5})").is_error);
    auto channel = quova_app_assistant::EventChannel::make();
    quova_app_assistant::ChannelSink sink(channel.sender, std::make_shared<std::atomic<bool>>(false));
    base::Result<std::uint64_t, quova_llm::chat::LlmError> result = std::uint64_t{0};
    // Swaps in an error as the turn's result while the host still holds an accepted proposal, so
    // the two runs differ in nothing else.
    if (failed)
        result = base::fail(quova_llm::chat::LlmError{});
    // Takes over the host, since the proposal is drawn from it at the end, and sends its events
    // through the sink.
    quova_app_assistant::finish_tool_turn(result, std::move(host), sink);
    std::vector<quova_app_assistant::VovidarEvent> events;
    // Reads until nothing is queued. All events have been sent by now, so there is no need to wait
    // for more.
    while (auto e = channel.receiver.try_receive())
        events.push_back(std::move(*e));
    return events;
}

TEST(WiringToolHost, AFinishedTurnHandsOverItsProposalAndAFailedOneDoesNot) {
    const auto done = finished_turn(false);
    ASSERT_FALSE(done.empty());
    // The proposal has to come first among the closing events.
    EXPECT_TRUE(std::holds_alternative<quova_app_assistant::event::WiringProposed>(done.front()));
    for (const auto& e : finished_turn(true))
        EXPECT_FALSE(std::holds_alternative<quova_app_assistant::event::WiringProposed>(e));
}

TEST(WiringProducts, AreChosenByTheirNormalizedNameOrAnUnambiguousBeginning) {
    std::vector<BankProduct> products{{fixture::orchestra(), "Kontakt 7"}, {fixture::orchestra(), "Kontakt 8"}};
    // Results are indexes into the product list. A trailing space here, and the case and missing
    // space in the next call, are ignored.
    EXPECT_EQ(find_product(products, "Kontakt 7 ").value(), 0U);
    EXPECT_EQ(find_product(products, "KONTAKT8").value(), 1U);
    // The beginning fits both products. Instead of taking the first, the lookup fails and lists
    // the two.
    const auto ambiguous = find_product(products, "kontakt");
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().message_in(Lang::English),
              "\"kontakt\" is not a bank-capable plug-in here. Available: Kontakt 7, Kontakt 8");
}

}  // namespace
}  // namespace quova_app_assistant_wiring
