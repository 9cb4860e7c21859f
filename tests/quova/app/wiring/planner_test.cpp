/*
 * Gives plan one wiring operation at a time on a small document and checks the refusal or the
 * draft that comes back. plan takes the document's state, a catalog of plug-ins and the op, and
 * returns its result without touching the document, so one test can try many ops on the same Doc.
 * Most tests start from orchestra_doc and change only the fields that matter to them. The last two
 * tests exercise the channel and output choice directly, below the planner.
 */
#include "quova/app/wiring/planner.h"

#include <gtest/gtest.h>

#include "quova/app/wiring/bank_slots.h"
#include "wiring_fixture.h"

namespace {

using namespace quova_app_wiring_tests;
using Kind = WiringRefusal::Kind;

// A plan that succeeds is recorded as a failure and an empty refusal is returned, so the caller's
// comparison goes on without reading an error that does not exist. ASSERT macros cannot be used
// here because the function returns a value.
WiringRefusal refused(const Doc& doc, const WiringOp& op, const Catalog& catalog = {}) {
    auto result = plan(kEn, doc.state(), catalog, op);
    EXPECT_FALSE(result.has_value());
    return result ? WiringRefusal{} : result.error();
}

// Counterpart of refused: an unexpected refusal is reported with its message, and the caller gets
// an empty plan.
WiringPlan planned(const Doc& doc, const WiringOp& op, const Catalog& catalog = {}) {
    auto result = plan(kEn, doc.state(), catalog, op);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message_in(kEn));
    return result ? std::move(*result) : WiringPlan{};
}

// The reference points into the plan, so the plan must outlive it. Passing a temporary is fine
// only while the result is used within the same full expression.
const RackMemberRoute& draft_member(const WiringPlan& plan, std::size_t part) {
    for (const auto& m : plan.apply.draft.members)
        if (m.part_index == part)
            return m;
    // Throwing fails the test at once when the part is not in the draft, for instance after
    // planned has returned an empty plan.
    throw std::runtime_error("no member");
}

// Routes store channels from 0 while ops and messages count from 1, so a stored 9 is shown as 10.
// A route that is not Explicit makes std::get throw.
std::uint8_t shown_channel(const RackMemberRoute& m) {
    return static_cast<std::uint8_t>(std::get<RackMidiRoute::Explicit>(m.midi.value).channel + 1);
}

// A strings bank playing parts 0 and 1, a frozen part 2 in a second bank, part 3 on its own piano.
Doc orchestra_doc() {
    // The numbers are score channels, and part 4 has none. It is also in no rack, which makes it
    // the free part for tests that need one.
    Doc doc = Doc::with_parts({1, 2, 3, 10, std::nullopt});
    doc.racks = {bank(1, 1, {member(0, 1, 0, "Violins"), member(1, 2, 1, "Violas")}, "Strings"),
                 bank(2, 2, {member(2, 3, 0)}), dedicated(3, 3)};
    // Flags are indexed by part. Part 2 is the sole member of Bank 2, so its flag locks that bank
    // as a whole.
    doc.frozen = {false, false, true, false, false};
    return doc;
}

TEST(WiringPlanner, RefusalsComeInTheirOrder) {
    Doc doc = orchestra_doc();
    struct Case {
        const char* what;
        bool playing;
        WiringOp op;
        const char* text;
    };
    // Several ops break more than one rule, and the expected text shows which check comes first.
    // Remove{99} names a missing part, yet during playback the playback refusal wins; once
    // stopped, the missing part is reported.
    const std::vector<Case> cases{
        {"playback before the part", true, op::Remove{99}, "Stop playback to change wiring"},
        {"part gone before frozen", false, op::Remove{99}, "This part is no longer in the score."},
        {"the bank of a frozen part", false, op::Remove{2}, "Unfreeze Bank 2 to change its wiring"},
        {"a dedicated instrument is no bank", false, op::Remove{3}, "This part is not in a bank."},
        {"a bank that is gone", false, op::DeleteBank{77}, "This bank no longer exists."},
        {"a frozen member blocks a bank op", false, op::SetOutputMode{2, BankOutputMode::SharedMain},
         "Unfreeze Bank 2 to change its wiring"},
        {"already in another bank", false, op::Assign{{BankTarget::Existing{2}}, 0, std::nullopt},
         "Remove P0 from Strings (Bank 1) first"},
        {"channel out of range", false, op::SetChannel{0, 17}, "MIDI channels are 1–16."},
        {"channel taken", false, op::SetChannel{0, 2}, "Ch 2 is used by P1"},
        {"same channel", false, op::SetChannel{0, 1}, "Already wired this way."},
        {"swap across banks", false, op::Swap{0, 3}, "Both parts must be in the same bank."},
        {"a label needs a bank, not a dedicated instrument", false, op::SetLabel{"Grand", 3},
         "This part is not in a bank."},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so the playback of the first one does not hide the refusals
        // after it.
        doc.playing = c.playing;
        EXPECT_EQ(refused(doc, c.op).message_in(kEn), c.text) << c.what;
    }
    // Renaming is no wiring change: a bank with a frozen member can still be renamed.
    doc.playing = false;
    EXPECT_TRUE(plan(kEn, doc.state(), {}, op::Rename{"Brass", 2}).has_value());
    // Names and labels may change during playback too, unlike the wiring ops above.
    doc.playing = true;
    EXPECT_TRUE(plan(kEn, doc.state(), {}, op::Rename{"Tutti", 1}).has_value());
    EXPECT_TRUE(plan(kEn, doc.state(), {}, op::SetLabel{"Fiddles", 0}).has_value());
}

TEST(WiringPlanner, FrozenPartInABankNamesTheBank) {
    Doc doc = orchestra_doc();
    // Part 1 is frozen but part 0 is the one being changed: a frozen member locks the channels of
    // its whole bank. Part 4 belongs to no bank, so its refusal names the part itself.
    doc.frozen = {false, true, false, false, false};
    EXPECT_EQ(refused(doc, op::SetChannel{0, 5}).kind, Kind::BankFrozen);
    doc.frozen = {false, false, false, false, true};
    EXPECT_EQ(refused(doc, op::Assign{{BankTarget::New{orchestra()}}, 4, std::nullopt}).message_in(kEn),
              "Unfreeze P4 to change its wiring");
}

TEST(WiringPlanner, NewBankTakesTheScoreChannelAndItsOutput) {
    Doc doc = orchestra_doc();
    const WiringOp assign = op::Assign{{BankTarget::New{orchestra()}}, 3, std::nullopt};
    // Each pair is the plug-in's output count and the bus expected for channel 10. With 16 outputs
    // the matching bus 9 exists; with 2 it does not, and the choice falls back to bus 0.
    for (const auto& [outputs, bus] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{16, 9}, {2, 0}}) {
        const WiringPlan p = planned(doc, assign, {orchestra_row(outputs)});
        EXPECT_EQ(p.channel, 10);
        // The label counts banks, not racks: the dedicated piano is the third rack but does not
        // use up a bank number.
        EXPECT_EQ(p.bank_label, "Bank 3");
        EXPECT_EQ(p.replaces_dedicated, "Piano");
        EXPECT_TRUE(p.needs_confirmation());
        ASSERT_EQ(p.apply.draft.members.size(), 1u);
        EXPECT_EQ(p.apply.draft.members[0].output, RackMemberOutput{RackMemberOutput::Bus{bus}});
        EXPECT_EQ(p.apply.draft.bank->admission, quova_app_racks::BankAdmission::Curated);
    }
}

TEST(WiringPlanner, AssigningToItsOwnBank) {
    Doc doc = orchestra_doc();
    // Without a channel, assigning a part to the bank it is in changes nothing and is refused.
    // With a channel the same op is a move, which reports the channel it gives up.
    EXPECT_EQ(refused(doc, op::Assign{{BankTarget::Existing{1}}, 0, std::nullopt}).kind, Kind::AlreadyWired);
    const WiringPlan moved = planned(doc, op::Assign{{BankTarget::Existing{1}}, 0, 7});
    EXPECT_EQ(moved.channel, 7);
    EXPECT_EQ(moved.freed_channel, 1);
}

TEST(WiringPlanner, JoiningABankSkipsReservedChannels) {
    Doc doc = orchestra_doc();
    // The reservation holds channel 10 and bus 2 for a part that is not in the score. Part 3 wants
    // 10 and gets 11; buses 0 and 1 belong to members, so 3 is the lowest one left.
    doc.racks[0].bank->unplaced = {reserved("v5", 10, 2)};
    const WiringPlan p = planned(doc, op::Assign{{BankTarget::Existing{1}}, 3, std::nullopt});
    EXPECT_EQ(p.channel, 11);  // 10 is reserved
    EXPECT_EQ(p.replaces_dedicated, "Piano");
    EXPECT_EQ(draft_member(p, 3).output, RackMemberOutput{RackMemberOutput::Bus{3}});
    // Asking for the reserved channel outright does not override the reservation, and the refusal
    // names its holder.
    EXPECT_EQ(refused(doc, op::Assign{{BankTarget::Existing{1}}, 4, 10}).message_in(kEn),
              "Ch 10 is used by v5 (not in score)");
}

TEST(WiringPlanner, RemovingTheLastPartParksOnlyABankWithReservedChannels) {
    Doc doc = orchestra_doc();
    // Part 2 must be unfrozen here, or the removal would be refused for that reason first. An
    // empty list freezes nobody.
    doc.frozen.clear();
    EXPECT_EQ(refused(doc, op::Remove{2}).message_in(kEn), "Last part of Bank 2 — its Orchestra state would be lost");
    // With a reservation left, the bank still has something to keep, so the same removal now parks
    // it instead of being refused.
    doc.racks[1].bank->unplaced = {reserved("v9", 4, 1)};
    const WiringPlan parked = planned(doc, op::Remove{2});
    EXPECT_EQ(parked.leave, BankLeave::Parked);
    EXPECT_EQ(parked.apply.draft.disposition, quova_app_racks::RackDraftDisposition::Park);
    // Part 1 remains in Bank 1, so that bank simply stays.
    const WiringPlan stays = planned(doc, op::Remove{0});
    EXPECT_EQ(stays.leave, BankLeave::Stays);
    EXPECT_EQ(stays.freed_channel, 1);
}

TEST(WiringPlanner, DeletingABankNamesEachPartOnce) {
    Doc doc = orchestra_doc();
    // Parts 0 and 1 now share a name, which must be listed once. The member added below has no
    // entry in the score and gives an empty name instead of an out of range read.
    doc.parts[1].name = "P0";
    doc.racks[0].members.push_back(member(40, 5, 4));  // a part beyond the score
    const WiringPlan p = planned(doc, op::Delete{0});
    EXPECT_EQ(p.part_names, (std::vector<std::string>{"P0", ""}));
    EXPECT_EQ(p.leave, BankLeave::Deleted);
    EXPECT_EQ(p.apply.draft.disposition, quova_app_racks::RackDraftDisposition::Dissolve);
}

TEST(WiringPlanner, SwapExchangesChannelsOutputsAndLabels) {
    Doc doc = orchestra_doc();
    // The label travels with the channel and output: part 0 takes over channel 2, bus 1 and
    // "Violas" together.
    const WiringPlan p = planned(doc, op::Swap{0, 1});
    EXPECT_EQ(shown_channel(draft_member(p, 0)), 2);
    EXPECT_EQ(shown_channel(draft_member(p, 1)), 1);
    EXPECT_EQ(draft_member(p, 0).output, RackMemberOutput{RackMemberOutput::Bus{1}});
    EXPECT_EQ(draft_member(p, 0).instrument_label, "Violas");
    EXPECT_EQ(draft_member(p, 1).instrument_label, "Violins");
    // A member that keeps its source channel has no channel of its own to exchange, so the swap is
    // refused even though both parts are in one bank.
    doc.racks[0].members[1].midi.value = RackMidiRoute::PreserveSourceChannel{};
    EXPECT_EQ(refused(doc, op::Swap{0, 1}).kind, Kind::NotSameBank);
}

TEST(WiringPlanner, OutputsAreNamedAndChecked) {
    Doc doc = orchestra_doc();
    // Four outputs mean buses 0 to 3. Bus 1 is held by part 1, bus 0 is part 0's present one, 9
    // does not exist and 3 is free.
    const Catalog catalog{orchestra_row(4)};
    EXPECT_EQ(refused(doc, op::SetOutput{0, 1}, catalog).kind, Kind::OutputTaken);
    EXPECT_EQ(refused(doc, op::SetOutput{0, 0}, catalog).kind, Kind::AlreadyWired);
    EXPECT_EQ(refused(doc, op::SetOutput{0, 9}, catalog).kind, Kind::NotPrepared);
    EXPECT_EQ(draft_member(planned(doc, op::SetOutput{0, 3}, catalog), 0).output,
              RackMemberOutput{RackMemberOutput::Bus{3}});
}

TEST(WiringPlanner, RenameAndOutputModeCompareWithThePresent) {
    Doc doc = orchestra_doc();
    // Names are compared after trimming, so added spaces are no change. A blank name is accepted
    // and takes the name away, leaving the numbered label.
    EXPECT_EQ(refused(doc, op::Rename{"  Strings ", 1}).kind, Kind::AlreadyWired);
    EXPECT_EQ(planned(doc, op::Rename{" Tutti ", 1}).bank_label, "Tutti (Bank 1)");
    EXPECT_EQ(planned(doc, op::Rename{"  ", 1}).bank_label, "Bank 1");
    EXPECT_EQ(refused(doc, op::SetOutputMode{1, BankOutputMode::PerPart}).kind, Kind::AlreadyWired);
    const WiringPlan shared = planned(doc, op::SetOutputMode{1, BankOutputMode::SharedMain});
    EXPECT_TRUE(shared.shared_output.has_value());
    EXPECT_TRUE(shared.needs_confirmation());
}

TEST(WiringPlanner, ReservedChannelsAreReconnectedOrForgotten) {
    Doc doc = orchestra_doc();
    // The parked bank has id 8 and number 5: ops address it by id, messages show the number. It
    // has no members, so its one reservation is what keeps it.
    InstrumentRack parked = bank(8, 5, {});
    parked.bank->unplaced = {reserved("flute", 6, 5)};
    doc.parked = {parked};
    EXPECT_EQ(refused(doc, op::ForgetReserved{"flute", 8}).message_in(kEn),
              "Bank 5 is parked and this is its last reserved channel — use Delete Bank 5… instead");
    EXPECT_EQ(refused(doc, op::ForgetReserved{"oboe", 8}).kind, Kind::ReservedGone);
    // The part takes over the reserved channel 6. Part 0 is still in another bank and has to leave
    // it before it can do the same.
    const WiringPlan back = planned(doc, op::Reconnect{"flute", 8, 4});
    EXPECT_EQ(back.channel, 6);
    EXPECT_EQ(shown_channel(draft_member(back, 4)), 6);
    EXPECT_EQ(refused(doc, op::Reconnect{"flute", 8, 0}).kind, Kind::RemoveFirst);
}

TEST(WiringPlanner, RestoringAParkedBankFindsAFreeChannel) {
    Doc doc = orchestra_doc();
    InstrumentRack parked = bank(8, 5, {});
    parked.bank->unplaced = {reserved("flute", 10, 9)};
    doc.parked = {parked};
    // Part 3 wants its score channel 10, which the reservation holds, so it gets 11. Naming 10
    // explicitly is refused instead of being moved.
    const WiringPlan p = planned(doc, op::Restore{8, 3, std::nullopt});
    EXPECT_EQ(p.channel, 11);
    EXPECT_EQ(p.replaces_dedicated, "Piano");
    EXPECT_EQ(refused(doc, op::Restore{8, 3, 10}).kind, Kind::ChannelTaken);
}

TEST(BankSlots, SuggestAndPick) {
    UsedChannels used{};
    for (int c = 5; c <= 16; ++c)
        used[c - 1] = true;
    // The search starts at the wanted channel and wraps past 16, so with 5 to 16 taken it ends at
    // 1. With none free there is no suggestion.
    EXPECT_EQ(suggest_channel(used, 5), 1);
    used.fill(true);
    EXPECT_EQ(suggest_channel(used, 5), std::nullopt);

    const OutputBuses four = std::vector<bool>(4, true);
    struct Case {
        UsedOutputs used;
        OutputBuses buses;
        std::optional<std::uint32_t> bus;
    };
    // Channel 3 prefers bus 2, one below its own number. When that is taken the lowest free bus is
    // used, and when the four are used up there is none. The last case shows that a choice is
    // still made when the buses are unknown.
    for (const auto& c : std::vector<Case>{{{}, four, 2},
                                           {{2}, four, 0},
                                           {{0, 2}, four, 1},
                                           {{0, 1, 2, 3}, four, std::nullopt},
                                           {{0, 1, 3}, std::nullopt, 2}})
        EXPECT_EQ(pick_output_bus(c.used, 3, c.buses), c.bus);
}

TEST(BankSlots, TableOffersSixteenBusesWhenNothingTells) {
    const InstrumentRack strings = bank(1, 1, {member(0, 1, 0)});
    EXPECT_EQ(table_output_buses(strings, {}, {}).size(), 16u);
    // Known buses are keyed by rack id; the table sorts them and drops the repeated 2.
    EXPECT_EQ(table_output_buses(strings, {}, {{1, {2, 0, 2}}}), (std::vector<std::uint32_t>{0, 2}));
}

}  // namespace
