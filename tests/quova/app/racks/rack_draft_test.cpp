/*
 * Checks the life of a rack draft: it is built from an active rack, a parked bank or a new plugin,
 * changed by edits, validated, and resolved back into rack data. Edits go one at a time through
 * reduce, which returns either a new draft or an error, so the racks in the document stay as they
 * were. Validation lists faults in a fixed order, and the apply tests decide whether a lifecycle
 * fence is needed, which owners are touched and how returns get their final ids and mixes.
 */
#include "quova/app/racks/rack_draft.h"

#include <gtest/gtest.h>

#include <limits>

#include "quova/app/racks/draft_apply.h"
#include "quova/app/racks/draft_validation.h"
#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;
using Kind = RackDraftFault::Kind;

// Each edit sees the result of the one before. The draft is replaced only on success, so a refused
// edit records a test failure and hands back the last accepted state.
RackDraft edited(RackDraft draft, std::initializer_list<RackEdit> edits) {
    for (const RackEdit& e : edits) {
        auto next = reduce(draft, e);
        if (!next) {
            ADD_FAILURE() << "edit " << e.index() << " refused";
            return draft;
        }
        draft = std::move(next->draft);
    }
    return draft;
}

RackEditError refusal(RackDraft draft, RackEdit e) {
    auto next = reduce(std::move(draft), std::move(e));
    EXPECT_FALSE(next.has_value());
    // The error may be read only when there is no value, so an edit accepted by mistake yields a
    // default error after the failed expectation.
    return next ? RackEditError{} : next.error();
}

// Keeps the validator's order, so comparing with a list checks the sequence of faults as well as
// their kinds.
std::vector<Kind> fault_kinds(const RackDraft& draft, RackRuntimeLayoutEvidence runtime = {}) {
    std::vector<Kind> out;
    for (const RackDraftFault& fault : validate_draft(draft, runtime, {}).faults) {
        out.push_back(fault.kind);
    }
    return out;
}

struct Document {
    std::vector<InstrumentRack> active;
    std::vector<InstrumentRack> parked;
    // The 7 and 9 are the routing and projection revisions that a draft copies from the view.
    RackDocumentView view() const { return {active, parked, 7, 9}; }
};

// Rack 1 is a bank with parts 0 and 1 on channels and buses 0 and 1, plus return 3 on bus 2. Rack
// 2 is dedicated to part 4. Rack 5 is parked without members and keeps voice T on channel 2 and
// bus 2 in an unplaced slot.
Document strings_document() {
    InstrumentRack strings = bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")});
    strings.returns = {ret(3, 2)};
    InstrumentRack parked = bank(5, 2, {});
    parked.bank->unplaced.push_back(
        UnplacedSlot{.voice_key = "T", .midi = {RackMidiRoute::Explicit{2}}, .output = {RackMemberOutput::Bus{2}}});
    return {{strings, dedicated(2, 4)}, {parked}};
}

TEST(RackDraft, BuiltFromRacksParkedBanksAndPlugins) {
    Document doc = strings_document();
    auto draft = RackDraft::from_rack(doc.view(), 1);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->members, doc.active[0].members);
    EXPECT_EQ(draft->returns,
              (std::vector<DraftReturnRoute>{{"Return", DraftReturnId::existing(3), 1.0f, 0.0f, false, false, 2}}));
    EXPECT_EQ(draft->rack_id, 1u);
    EXPECT_EQ(draft->routing_revision, 7u);
    EXPECT_EQ(draft->projection_revision, 9u);
    EXPECT_TRUE(draft->plugin.state.same_value(doc.active[0].state));
    // Rack 5 exists only among the parked banks, and the two builders do not search each other's
    // list.
    EXPECT_FALSE(RackDraft::from_rack(doc.view(), 5));

    auto restoring = RackDraft::from_parked(doc.view(), 5);
    ASSERT_TRUE(restoring);
    EXPECT_TRUE(restoring->restoring_parked);
    EXPECT_TRUE(restoring->members.empty());
    // A parked bank may be restored with no members, whereas the new draft below is faulted for
    // the same emptiness.
    EXPECT_TRUE(fault_kinds(*restoring).empty());
    EXPECT_FALSE(RackDraft::from_parked(doc.view(), 1));

    RackDraft fresh = RackDraft::create(doc.view(), {"/plugins/Synth.vst3", RackClassRef::explicit_text(kClass), {}});
    EXPECT_EQ(fault_kinds(fresh), (std::vector{Kind::EmptyMembers}));
    EXPECT_FALSE(fresh.rack_id);
}

TEST(RackDraft, MemberEdits) {
    RackDraft draft = *RackDraft::from_rack(strings_document().view(), 1);
    // Part 0 is already a member, so it is rerouted and keeps its voice key S. Part 6 is not, so
    // it is appended as the third member.
    draft = edited(draft, {edit::SetMemberRoute{0, 0, 9, 4}, edit::SetMemberRoute{6, 0, 5, 6}});
    EXPECT_EQ(draft.members[0], member(0, 9, 4, "S"));
    EXPECT_EQ(draft.members[2], member(6, 5, 6));

    // Moves work on positions: taking position 2 to 0 turns parts 0, 1, 6 into 6, 0, 1. Moving a
    // member onto itself is accepted.
    draft = edited(draft, {edit::MoveMember{2, 0}, edit::MoveMember{1, 1}});
    EXPECT_EQ(draft.members[0].part_index, 6u);
    EXPECT_EQ(refusal(draft, edit::MoveMember{3, 0}).kind, RackEditError::Kind::IndexOutOfRange);
    // Removal goes by part index, not position, and the error carries the part that was not found.
    EXPECT_EQ(refusal(draft, edit::RemoveMember{8}), (RackEditError{RackEditError::Kind::MemberNotFound, 8}));

    struct LabelCase {
        std::string given;
        std::optional<std::string> kept;
    };
    // Control characters are dropped, including the two-byte UTF-8 form of U+0085, and the text is
    // cut at 160. A trailing space survives, but a label with nothing except blanks left becomes
    // no label.
    const LabelCase labels[] = {
        {"   ", std::nullopt},
        {std::string(200, 'x'), std::string(160, 'x')},
        {"Violin\tI ", "ViolinI "},
        {"\x1b\xc2\x85", std::nullopt},
    };
    for (const LabelCase& c : labels) {
        RackDraft labelled = edited(draft, {edit::SetMemberLabel{0, c.given}});
        // The label edit names part 0, which the move above put at position 1.
        EXPECT_EQ(labelled.members[1].instrument_label, c.kept) << c.given;
    }
}

TEST(RackDraft, ReturnEditsNumberPendingReturnsOnce) {
    RackDraft draft = RackDraft::create({}, {"/p.vst3", RackClassRef::explicit_text(kClass), {}});
    // Hall takes pending id 1, Room 2 and Plate 3. Removing Hall does not free its id, so an id
    // held elsewhere cannot come to mean another return.
    draft = edited(draft, {edit::AddReturn{"Hall", 1}, edit::AddReturn{"Room", 2},
                           edit::RemoveReturn{DraftReturnId::pending(1)}, edit::AddReturn{"Plate", 3}});
    ASSERT_EQ(draft.returns.size(), 2u);
    EXPECT_EQ(draft.returns[0].id, DraftReturnId::pending(2));
    EXPECT_EQ(draft.returns[1].id, DraftReturnId::pending(3));
    // Existing and pending ids are separate: pending 2 is in the draft, existing 2 is not.
    EXPECT_EQ(refusal(draft, edit::RenameReturn{DraftReturnId::existing(2), "x"}).kind,
              RackEditError::Kind::ReturnNotFound);

    draft = edited(draft, {edit::SetReturnMix{DraftReturnId::pending(3), 0.5f, -1.0f, true, false},
                           edit::RenameReturn{DraftReturnId::pending(3), "  Plate "}});
    // Return labels keep their outer blanks, unlike bank names, which are trimmed.
    EXPECT_EQ(draft.returns[1].label, "  Plate ");
    EXPECT_TRUE(draft.mix_edited.contains(DraftReturnId::pending(3)));

    // At the end of the id range a new return is refused rather than given a repeated number.
    draft.next_pending_return = kPendingReturnsExhausted;
    EXPECT_EQ(refusal(draft, edit::AddReturn{"x", 4}).kind, RackEditError::Kind::ReturnIdsExhausted);

    auto noop = reduce(draft, edit::Noop{});
    ASSERT_TRUE(noop);
    EXPECT_EQ(noop->kind, RackReduction::Kind::Unchanged);
}

TEST(RackDraft, BankEdits) {
    Document doc = strings_document();
    RackDraft draft = *RackDraft::from_rack(doc.view(), 1);
    // The bell character is removed and the outer blanks trimmed; a name with nothing left becomes
    // no name.
    draft = edited(draft, {edit::SetBankName{"  Strings\x07 "}});
    EXPECT_EQ(draft.bank->name, "Strings");
    draft = edited(draft, {edit::SetBankName{" \t"}});
    EXPECT_EQ(draft.bank->name, std::nullopt);

    RackDraft restoring = *RackDraft::from_parked(doc.view(), 5);
    EXPECT_EQ(refusal(restoring, edit::PlaceUnplaced{3, "X"}).kind, RackEditError::Kind::BankTargetMissing);
    // The slot supplies channel 2 and bus 2, and the edit supplies part 3. Placing uses the slot
    // up, so discarding T afterwards finds no target.
    restoring = edited(restoring, {edit::PlaceUnplaced{3, "T"}});
    EXPECT_TRUE(restoring.bank->unplaced.empty());
    EXPECT_EQ(restoring.members, (std::vector{member(3, 2, 2)}));
    EXPECT_EQ(refusal(restoring, edit::DiscardUnplaced{"T"}).kind, RackEditError::Kind::BankTargetMissing);

    RackDraft plain = RackDraft::create({}, {});
    EXPECT_EQ(refusal(plain, edit::SetOutputMode{BankOutputMode::SharedMain}).kind, RackEditError::Kind::NotABank);
    EXPECT_EQ(refusal(plain, edit::SetBankName{"x"}).kind, RackEditError::Kind::BankTargetMissing);
}

TEST(RackDraft, SharedOutputKeepsTheMainStripWhileAsleep) {
    RackDraft draft = RackDraft::create({}, {"/p.vst3", RackClassRef::explicit_text(kClass), {}});
    draft.set_bank(BankMeta{.number = 1});
    // The only member plays on bus 1, so nothing carries bus 0 yet and switching to one shared
    // output adds a main return there at unity gain.
    draft = edited(draft, {edit::SetMemberRoute{0, 0, 0, 1}, edit::SetOutputMode{BankOutputMode::SharedMain}});
    ASSERT_EQ(draft.returns.size(), 1u);
    EXPECT_EQ(draft.returns[0], (DraftReturnRoute{"", DraftReturnId::pending(1), 1.0f, 0.0f, false, false, 0}));

    // With no member on bus 0 the main return stays when per-part outputs come back.
    EXPECT_EQ(edited(draft, {edit::SetOutputMode{BankOutputMode::PerPart}}).returns.size(), 1u);

    // Moving the member to bus 0 lets the switch to per-part outputs remove the main return. Its
    // label and mix are kept in the bank as the dormant strip.
    draft = edited(draft, {edit::SetReturnMix{DraftReturnId::pending(1), 0.5f, 0.25f, true, false},
                           edit::SetMemberOutputBus{0, 0}, edit::SetOutputMode{BankOutputMode::PerPart}});
    EXPECT_TRUE(draft.returns.empty());
    EXPECT_EQ(draft.bank->dormant_shared_strip, (SharedStripSettings{"", 0.5f, 0.25f, true, false}));

    // Switching back uses up the dormant strip and restores its mix, but under the new pending id
    // 2, since 1 was already given out.
    draft = edited(draft, {edit::SetOutputMode{BankOutputMode::SharedMain}});
    EXPECT_FALSE(draft.bank->dormant_shared_strip);
    EXPECT_EQ(draft.returns,
              (std::vector<DraftReturnRoute>{{"", DraftReturnId::pending(2), 0.5f, 0.25f, true, false, 0}}));
}

TEST(RackDraftValidation, FaultsInOrderWithTheirTexts) {
    RackDraft dedicated_draft = RackDraft::create({}, {"/p.vst3", {}, {}});
    dedicated_draft.members = {dedicated(1, 0).members[0]};
    EXPECT_TRUE(fault_kinds(dedicated_draft).empty());
    // A lone dedicated member passes without a class id. Adding a return ends that exception, so
    // the missing class and the return are both reported.
    dedicated_draft.returns.push_back(DraftReturnRoute{.id = DraftReturnId::existing(1), .output_bus = 1});
    EXPECT_EQ(fault_kinds(dedicated_draft),
              (std::vector{Kind::InvalidClassId, Kind::CompatibilityRouteMustBeDedicated}));

    RackDraft draft = RackDraft::create({}, {"", RackClassRef::explicit_text(kClass), {}});
    // Part 0 appears twice, both times on channel 2. The clash is reported even though the second
    // entry is then put on another event bus.
    draft.members = {member(0, 2, 0), member(0, 2, 3), member(1, 3, 5)};
    draft.members[1].event_bus = 1;
    draft.returns = {DraftReturnRoute{.id = DraftReturnId::pending(1), .gain = 2.0f, .output_bus = 3}};
    // The list holds the channel count of each output bus: bus 3 exists with none, and bus 5 lies
    // past the end.
    RackRuntimeLayoutEvidence runtime{std::vector<std::size_t>{2, 2, 2, 0}};
    const auto validation = validate_draft(draft, runtime, {{"Check the outputs."}});
    std::vector<std::string> texts;
    for (const RackDraftFault& fault : validation.faults) {
        texts.push_back(rack_fault_message(fault));
    }
    // Parts, MIDI channels and output buses are shown from one, so bus 3 reads as 4, but the event
    // bus is printed as stored. Bus 3 is named three times: for the member, for the return, and
    // because both use it.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "The plugin path is invalid.",
                         "Part 1 is attached more than once.",
                         "Event bus 1 is not supported.",
                         "MIDI channel 3 is used more than once.",
                         "Runtime output bus 4 has no channels.",
                         "Runtime output bus 6 does not exist.",
                         "Runtime output bus 4 has no channels.",
                         "Output bus 4 has more than one destination.",
                         "A return gain is invalid.",
                     }));
    EXPECT_EQ(validation.advisories, (std::vector<std::string>{"Check the outputs."}));
    // The message quotes only the first fault, so the order of validation decides what the user
    // reads.
    EXPECT_EQ(rack_apply_error_message(RackApplyError::DraftFaults, validation.faults),
              "Rack routing was not applied: The plugin path is invalid.");

    // Converting checks only that the parts are distinct; dissolving and parking check nothing.
    draft.disposition = RackDraftDisposition::ConvertToDedicated;
    // The empty plugin path is still reported here, while the channel, bus and gain faults are
    // gone.
    EXPECT_EQ(fault_kinds(draft, runtime), (std::vector{Kind::EmptyPluginPath, Kind::DuplicatePart}));
    draft.disposition = RackDraftDisposition::Park;
    EXPECT_TRUE(fault_kinds(draft, runtime).empty());

    RackDraftFault capacity{Kind::ReturnCapacityExceeded, 5000, 4096};
    EXPECT_EQ(rack_fault_message(capacity), "5000 returns exceed the meter capacity of 4096.");
    // Adding one to the largest index would wrap to 0, so the shown number stops at the maximum.
    EXPECT_EQ(rack_fault_message(RackDraftFault{Kind::DuplicatePart, std::numeric_limits<std::size_t>::max()}),
              "Part " + std::to_string(std::numeric_limits<std::size_t>::max()) + " is attached more than once.");
}

TEST(RackDraftValidation, SharedMainReturnIsExemptOnce) {
    RackDraft draft = RackDraft::create({}, {"/p.vst3", RackClassRef::explicit_text(kClass), {}});
    draft.bank = BankMeta{.number = 1, .output_mode = BankOutputMode::SharedMain};
    draft.members = {member(0, 0, 0)};
    EXPECT_EQ(fault_kinds(draft), (std::vector{Kind::SharedOutputWithoutMainReturn}));
    auto main = [](std::uint32_t n) { return DraftReturnRoute{.id = DraftReturnId::pending(n), .output_bus = 0}; };
    // The main return may share bus 0 with the member, which would otherwise count as two
    // destinations.
    draft.returns = {main(1)};
    EXPECT_TRUE(fault_kinds(draft).empty());
    draft.returns.push_back(main(2));
    EXPECT_EQ(fault_kinds(draft), (std::vector{Kind::DuplicateOutputBus}));
    // The exemption takes one return out of the count for bus 0. With the member on bus 1, two
    // returns leave one counted and pass; a third leaves two and is a duplicate.
    draft.members = {member(0, 0, 1)};
    EXPECT_TRUE(fault_kinds(draft).empty());
    draft.returns.push_back(main(3));
    EXPECT_EQ(fault_kinds(draft), (std::vector{Kind::DuplicateOutputBus}));
}

TEST(DraftApply, FenceOnlyForWhatTheWorkerDependsOn) {
    Document doc = strings_document();
    RackDraft draft = *RackDraft::from_rack(doc.view(), 1);
    EXPECT_FALSE(draft_requires_lifecycle_fence(draft, doc.active));
    // Names, labels and return mixes can change without a fence; the channel edit below cannot.
    EXPECT_FALSE(draft_requires_lifecycle_fence(
        edited(draft, {edit::RenameReturn{DraftReturnId::existing(3), "Hall"},
                       edit::SetReturnMix{DraftReturnId::existing(3), 0.5f, 0.0f, false, false},
                       edit::SetMemberLabel{0, "Violins"}}),
        doc.active));
    EXPECT_TRUE(draft_requires_lifecycle_fence(edited(draft, {edit::SetMemberChannel{0, 7}}), doc.active));
    EXPECT_TRUE(draft_requires_lifecycle_fence(edited(draft, {edit::Dissolve{}}), doc.active));
    // A draft that has no rack yet needs the fence, but one that restores a parked bank does not.
    EXPECT_TRUE(draft_requires_lifecycle_fence(RackDraft::create(doc.view(), {}), doc.active));
    RackDraft restoring = *RackDraft::from_parked(doc.view(), 5);
    EXPECT_FALSE(draft_requires_lifecycle_fence(restoring, doc.active));

    // Taking the dedicated piano's part touches both the bank and the piano.
    RackDraft taking = edited(draft, {edit::SetMemberRoute{4, 0, 5, 5}});
    // The first list holds the bank's 1; the second holds the piano's part 4, not its rack id 2.
    EXPECT_EQ(affected_owners(taking, doc.view()), (AffectedOwners{{1}, {4}}));
    EXPECT_EQ(affected_owners(draft, doc.view()), AffectedOwners{});
}

TEST(DraftApply, ReturnsResolveWithReservedIdsAndLiveMixes) {
    Document doc = strings_document();
    RackDraft draft = *RackDraft::from_rack(doc.view(), 1);
    draft = edited(draft, {edit::AddReturn{"Hall", 4}, edit::RenameReturn{DraftReturnId::existing(3), "Room"}});
    doc.active[0].returns[0].gain = 0.25f;  // moved on the mixer while the draft was open
    // One reserved id is supplied for the one pending return.
    const RackReturnId reserved[] = {11};
    ASSERT_EQ(pending_return_count(draft), 1u);
    auto returns = resolve_draft_returns(draft, &doc.active[0], reserved);
    ASSERT_EQ(returns.size(), 2u);
    // The name comes from the draft, but the gain is the live 0.25 because the draft never edited
    // this mix.
    EXPECT_EQ(returns[0], (RackReturnRoute{3, 2, "Room", 0.25f}));
    EXPECT_EQ(returns[1], (RackReturnRoute{11, 4, "Hall", 1.0f}));

    // Once the mix is edited in the draft, its 0.75 wins over the live 0.25.
    draft = edited(draft, {edit::SetReturnMix{DraftReturnId::existing(3), 0.75f, 0.0f, false, true}});
    EXPECT_EQ(resolve_draft_returns(draft, &doc.active[0], reserved)[0],
              (RackReturnRoute{3, 2, "Room", 0.75f, 0.0f, false, true}));
}

}  // namespace

namespace {

TEST(DraftApply, AnUneditedDraftGivesItsRackBack) {
    Document doc = strings_document();
    doc.active[0].returns.push_back(ret(5, 3));
    doc.active[0].returns[1].pan = -0.5f;
    const RackDraft draft = *RackDraft::from_rack(doc.view(), 1);
    // Starts from the rack itself and replaces only members, returns and bank, the three things
    // the draft gives back.
    InstrumentRack rebuilt = doc.active[0];
    rebuilt.members = draft.members;
    // No return is pending, so an empty list of reserved ids is enough.
    rebuilt.returns = resolve_draft_returns(draft, &doc.active[0], {});
    rebuilt.bank = draft.bank;
    EXPECT_EQ(rebuilt, doc.active[0]);
    EXPECT_FALSE(draft_requires_lifecycle_fence(draft, doc.active));

    // Every edit and its inverse lead back to the same routing.
    RackDraft edited_back =
        edited(draft, {edit::SetMemberChannel{0, 9}, edit::SetMemberChannel{0, 0}, edit::MoveMember{0, 1},
                       edit::MoveMember{1, 0}, edit::SetBankName{"Strings"}, edit::SetBankName{std::nullopt}});
    // Channel 0 goes to 9 and back, and the two moves swap the members twice. The fence therefore
    // depends on the final routing, not on whether edits took place.
    EXPECT_EQ(edited_back.members, draft.members);
    EXPECT_EQ(edited_back.bank, draft.bank);
    EXPECT_FALSE(draft_requires_lifecycle_fence(edited_back, doc.active));
}

}  // namespace
