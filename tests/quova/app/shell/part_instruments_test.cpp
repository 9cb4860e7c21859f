/*
 * Checks which instrument rack serves each part and how drafts, direct assignment, parking and
 * moving parts change that. Tests build a shell state whose parts are known by voice key, apply
 * one change and compare rack ids, notices and generation counters. Rack lists are shared and
 * constant, so a change puts a new list in place. Work prepared earlier must still fit when it
 * arrives: a draft is checked against the routing generation, an editor token against the worker
 * and state, and an identity read against the state's hash.
 */
#include "quova/app/shell/part_instruments.h"

#include <gtest/gtest.h>

#include <limits>

#include "quova/app/racks/rack_draft.h"
#include "quova/app/racks/rack_fixture.h"
#include "quova/app/shell/parked_racks.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/shell/rack_identities.h"
#include "quova/app/shell/rack_presets.h"

namespace {

using namespace quova_app_shell;
using namespace quova_app_racks_tests;
using Disposition = quova_app_racks::RackDraftDisposition;

// The position in keys is the part index, and the key serves as both name and voice key. The rows
// come first because the racks refer to them by index and voice.
ShellState shell_with(std::initializer_list<const char*> keys, RackList active, RackList parked = {}) {
    std::vector<PartRow> rows;
    for (const char* k : keys) {
        PartRow r;
        r.name = k;
        r.voice_key = k;
        rows.push_back(r);
    }
    ShellState s = from_part_rows(std::move(rows), 1);
    install_session_racks(s, std::move(active), std::move(parked));
    return s;
}

// The content is the same throughout; tests use the size, for the limits on parked state.
InstrumentRack with_state(InstrumentRack rack, std::size_t bytes) {
    rack.state = SharedPluginState(std::vector<std::uint8_t>(bytes, 7));
    return rack;
}

RackDraft draft_of(const ShellState& s, RackId id) {
    auto d = RackDraft::from_rack(rack_document_view(s), id);
    // A missing rack is recorded as a failure and yields an empty draft, so the test doesn't read
    // an empty optional.
    EXPECT_TRUE(d.has_value());
    return d ? *d : RackDraft{};
}

std::vector<RackId> ids(const RackList& list) {
    std::vector<RackId> out;
    for (const auto& r : list)
        out.push_back(r.id);
    return out;
}

TEST(PartInstruments, TheFirstRackRoutingAPartIsItsInstrument) {
    // Racks 1 and 2 both route part 1, and the earlier wins: the path is the shared rack's, not
    // the dedicated one's. Part 4096 is out of range and ignored, so the result has just parts 0
    // and 1.
    RackList list{shared(1, {member(1, 0, 0)}), dedicated(2, 1), dedicated(3, 4096)};
    const auto projected = project_instrument_racks(list);
    ASSERT_EQ(projected.size(), 2u);
    EXPECT_FALSE(projected[0].has_value());
    ASSERT_TRUE(projected[1].has_value());
    EXPECT_EQ(projected[1]->path, "/plugins/Strings.vst3");

    // Two ids from 5 are 5 and 6, leaving 7 as the next. The largest id can still be handed out,
    // with 0 as the next; asking for two there reserves none.
    EXPECT_EQ(reserve_return_ids(5, 2), (std::pair{std::vector<RackReturnId>{5, 6}, RackReturnId{7}}));
    EXPECT_EQ(reserve_return_ids(std::numeric_limits<RackReturnId>::max(), 1)->second, 0u);
    EXPECT_EQ(reserve_return_ids(std::numeric_limits<RackReturnId>::max(), 2), std::nullopt);
}

TEST(PartInstruments, ADraftMadeBeforeAnotherChangeIsRefusedAndHandedBack) {
    ShellState s = shell_with({"S", "A"}, {bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")})});
    RackDraft d = draft_of(s, 1);
    // Stands for a routing change made after the draft was read.
    ++s.routing_generation;
    auto refused = apply_rack_draft(s, d, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RackApplyError::Stale);
    ASSERT_TRUE(refused.error().draft);
    // The draft comes back unaltered, so the user's edits survive the refusal.
    EXPECT_EQ(*refused.error().draft, d);
    EXPECT_EQ(refused.error().message(),
              "Rack routing was not applied because the instrument routing changed; review the retained draft, then "
              "reopen routing before applying.");
}

TEST(PartInstruments, ApplyingADraftTakesItsPartsFromOtherRacks) {
    ShellState s =
        shell_with({"S", "A", "T"}, {bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")}), dedicated(2, 2, "T")});
    const auto routing = s.routing_generation;
    RackDraft d =
        RackDraft::create(rack_document_view(s), {"/plugins/Keys.vst3", RackClassRef::explicit_text(kClass), {}});
    // The new rack claims part 1 from the bank and part 2 from its dedicated rack. These members
    // carry no voice key; applying fills it in from the part, as the check for "A" shows.
    d.members = {member(1, 0, 0), member(2, 1, 1)};
    auto applied = apply_rack_draft(s, d, {}, {});
    ASSERT_TRUE(applied) << applied.error().message();
    // The bank keeps part 0, the dedicated rack of part 2 is left empty and goes, the new rack comes last.
    EXPECT_EQ(ids(*s.racks), (std::vector<RackId>{1, 3}));
    EXPECT_EQ(s.racks->front().members.size(), 1u);
    EXPECT_EQ(applied->touched, (std::vector<RackId>{3}));
    EXPECT_EQ(s.racks->back().members[0].voice_key, "A");
    EXPECT_EQ((*s.part_instruments)[2]->path, "/plugins/Keys.vst3");
    // Three racks are affected, but the routing moves on by a single step.
    EXPECT_EQ(s.routing_generation, routing + 1);
    // The list as it was before the change, with both former racks.
    EXPECT_EQ(applied->old_racks->size(), 2u);
}

TEST(PartInstruments, RefusalsLeaveEveryListAlone) {
    ShellState s = shell_with({"S", "A"}, {bank(1, 1, {member(0, 0, 0, "S")}), dedicated(2, 1, "A")});
    // Holds the pointer, so the last check proves that the list wasn't replaced even by an equal
    // one.
    const auto before = s.racks;

    RackDraft empty =
        RackDraft::create(rack_document_view(s), {"/plugins/Keys.vst3", RackClassRef::explicit_text(kClass), {}});
    auto refused = apply_rack_draft(s, empty, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Rack routing was not applied: Attach at least one part.");

    // Rack 2 is dedicated to one part, and parking is for banks.
    RackDraft park = draft_of(s, 2);
    park.disposition = Disposition::Park;
    refused = apply_rack_draft(s, park, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Rack routing was not applied: Only a bank can be parked.");

    RackDraft gone = draft_of(s, 1);
    gone.rack_id = 9;
    EXPECT_EQ(apply_rack_draft(s, gone, {}, {}).error().message(), "This bank no longer exists.");

    // One id is left, but the draft has two pending returns, so neither gets one and the whole
    // draft is refused.
    s.next_return_id = std::numeric_limits<RackReturnId>::max();
    RackDraft returns = draft_of(s, 1);
    returns.returns.push_back({"Hall", DraftReturnId::pending(1), 1, 0, false, false, 1});
    returns.returns.push_back({"Room", DraftReturnId::pending(2), 1, 0, false, false, 2});
    refused = apply_rack_draft(s, returns, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RackApplyError::ReturnIdsExhausted);
    EXPECT_EQ(s.racks, before);
}

TEST(PartInstruments, ParkingABankNoPartCanBringBackRemovesItWithANotice) {
    ShellState s = shell_with({"S"}, {with_state(bank(1, 1, {member(0, 0, 0, "S")}), 16)});
    RackDraft park = draft_of(s, 1);
    park.disposition = Disposition::Park;
    // Applying succeeds although the bank ends up in neither list; the notice is the user's only
    // sign that it is gone.
    ASSERT_TRUE(apply_rack_draft(s, park, {}, {}));
    EXPECT_TRUE(s.racks->empty());
    EXPECT_TRUE(s.parked_racks->empty());
    ASSERT_EQ(s.rack_notices.size(), 1u);
    EXPECT_EQ(s.rack_notices[0], "Removed Bank 1 · Strings: no part is left that could bring it back.");
}

TEST(PartInstruments, AssigningAPartItsOwnInstrument) {
    ShellState s = shell_with({"S", "A"}, {bank(1, 1, {member(0, 0, 0, "S")}), dedicated(2, 1, "A")});
    const auto routing = s.routing_generation;
    // The same plug-in route only swaps the state.
    PartInstrument same{"", "/plugins/Piano.vst3", SharedPluginState({1, 2, 3}), nullptr};
    auto previous = try_replace_part_instrument(s, 1, same);
    ASSERT_TRUE(previous);
    EXPECT_EQ((*previous)->path, "/plugins/Piano.vst3");
    EXPECT_EQ(s.routing_generation, routing);
    EXPECT_EQ(s.racks->back().state.bytes().size(), 3u);

    // Part 0 plays through a bank that could serve other parts, so it can't be given an instrument
    // here; the refusal names the rack in the way.
    auto refused = try_replace_part_instrument(s, 0, same);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, PartInstrumentAssignmentRefusal::Reason::SharedRack);
    EXPECT_EQ(refused.error().shared_rack, 1u);
    EXPECT_EQ(try_replace_part_instrument(s, 4096, same).error().reason,
              PartInstrumentAssignmentRefusal::Reason::PartOutOfRange);

    const auto lost = s.instrument_loss_generation;
    // An empty instrument takes the dedicated rack away and counts as a loss, which has its own
    // counter.
    ASSERT_TRUE(try_replace_part_instrument(s, 1, std::nullopt));
    EXPECT_EQ(ids(*s.racks), (std::vector<RackId>{1}));
    EXPECT_EQ(s.instrument_loss_generation, lost + 1);
}

TEST(PartInstruments, AnOpenedSessionRenumbersAParkedRackThatSharesAnId) {
    // Has id 1 like the active bank. The active one keeps it, the parked one becomes 2 and the
    // next free id is 3.
    InstrumentRack parked = bank(1, 2, {});
    // No part here has the voice T, so the bank stays parked.
    parked.bank->unplaced.push_back(UnplacedSlot{.voice_key = "T"});
    ShellState s = shell_with({"S"}, {bank(1, 1, {member(0, 0, 0, "S")})}, {parked});
    ASSERT_EQ(s.parked_racks->size(), 1u);
    EXPECT_EQ(s.parked_racks->front().id, 2u);
    EXPECT_EQ(s.next_rack_id, 3u);
    ASSERT_EQ(s.rack_notices.size(), 1u);
    EXPECT_NE(s.rack_notices[0].find("shared its number with another instrument and was renumbered."),
              std::string::npos);
}

TEST(PartInstruments, AnInstrumentFollowsItsVoiceWhenThePartsMove) {
    ShellState s = shell_with({"S", "A"}, {dedicated(1, 1, "A")});
    PartRow alto;
    alto.name = "A";
    alto.voice_key = "A";
    // S is gone and A moves from index 1 to 0. The rack is matched by voice key; by index it would
    // point past the single remaining part.
    set_studio_projection(s, {alto}, 2);
    ASSERT_EQ(s.racks->size(), 1u);
    EXPECT_EQ(s.racks->front().members[0].part_index, 0u);
    ASSERT_EQ(s.part_instruments->size(), 1u);
    EXPECT_TRUE((*s.part_instruments)[0].has_value());
    // Indexed by the old part number: part 0 has no successor, and part 1 is now 0.
    EXPECT_EQ(s.part_remap, (std::vector<std::optional<std::size_t>>{std::nullopt, 0}));
}

TEST(ParkedRacks, EvictionKeepsTheLimitsAndSaysSo) {
    ShellState s = shell_with({"S"}, {});
    RackList parked;
    // Five racks are one more than may stay parked. The list runs from oldest to newest, so rack 1
    // is the one to go.
    for (RackId id = 1; id <= 5; ++id) {
        auto rack = bank(id, std::uint16_t(id), {});
        rack.bank->unplaced.push_back(UnplacedSlot{.voice_key = "V" + std::to_string(id)});
        parked.push_back(with_state(rack, 10));
    }
    // Set directly, so that nothing is evicted before the call under test.
    s.parked_racks = std::make_shared<const RackList>(parked);
    evict_parked_over_cap(s);
    EXPECT_EQ(ids(*s.parked_racks), (std::vector<RackId>{2, 3, 4, 5}));
    ASSERT_EQ(s.rack_notices.size(), 1u);
    EXPECT_EQ(s.rack_notices[0],
              "Removed the parked instrument Bank 1 · Strings (oldest first) to stay within the parked-instrument "
              "limit.");

    // Two large states: the older goes; one alone over the limit stays.
    s.rack_notices.clear();
    // 20u << 20 is 20 MiB, so the two make 40 MiB together. The size limit never removes the last
    // rack, as the 30 MiB one shows.
    s.parked_racks =
        std::make_shared<const RackList>(RackList{with_state(parked[0], 20u << 20), with_state(parked[1], 20u << 20)});
    evict_parked_over_cap(s);
    EXPECT_EQ(ids(*s.parked_racks), (std::vector<RackId>{2}));
    s.parked_racks = std::make_shared<const RackList>(RackList{with_state(parked[0], 30u << 20)});
    evict_parked_over_cap(s);
    EXPECT_EQ(s.parked_racks->size(), 1u);

    // An explicit request does remove the last rack. With none left the call returns false and
    // adds no notice.
    ASSERT_TRUE(evict_oldest_parked(s));
    s.rack_notices.clear();
    EXPECT_FALSE(evict_oldest_parked(s));
    EXPECT_TRUE(s.rack_notices.empty());
}

TEST(ParkedRacks, AVoiceThatLeavesIsAnnouncedOnce) {
    ShellState s = shell_with({"S", "A"}, {bank(1, 1, {member(0, 0, 0, "S"), member(1, 1, 1, "A")})});
    // A copy of the rows from before the change; reconciling compares it with the present ones to
    // find the voice that left.
    const auto old_rows = s.parts;
    s.parts.pop_back();
    ASSERT_TRUE(reconcile_rack_wiring(s, old_rows).has_value());
    ASSERT_EQ(s.rack_notices.size(), 1u);
    EXPECT_EQ(s.rack_notices[0],
              "Voice A left the score; its instrument Bank 1 · Strings is kept and reconnects when that voice "
              "returns.");
    // The bank stays in use for S; only the member for A is gone.
    EXPECT_EQ(s.racks->front().members.size(), 1u);
}

TEST(RackIdentities, EditorTokensHoldTheWorkerAndTheVeryState) {
    ShellState s = shell_with({"S"}, {with_state(dedicated(1, 0, "S"), 4)});
    // Without a known worker generation there is nothing to tie a token to, so none is given.
    EXPECT_FALSE(rack_editor_token_for_part(s, 0).has_value());
    set_rack_lifecycle_generation(s, 1, 5);
    auto token = rack_editor_token_for_part(s, 0);
    ASSERT_TRUE(token);
    EXPECT_TRUE(rack_editor_token_is_current(s, *token));

    // The editor saves: the state goes in, and the token no longer names the rack's state value.
    auto written = replace_rack_state_if_current(s, *token, SharedPluginState({9}));
    ASSERT_TRUE(written);
    EXPECT_FALSE(rack_editor_token_is_current(s, *token));
    // A refused write hands the offered state back; the one byte is the new value, which wasn't
    // stored.
    EXPECT_EQ(replace_rack_state_if_current(s, *token, SharedPluginState({8})).error().bytes().size(), 1u);

    // An equal copy of the same bytes is another value.
    token = rack_editor_token_for_part(s, 0);
    // The list is constant and shared, so a change means copying it, editing the copy and putting
    // that in place.
    auto copy = *s.racks;
    copy[0].state = SharedPluginState({9});
    s.racks = std::make_shared<const RackList>(copy);
    EXPECT_FALSE(rack_editor_token_is_current(s, *token));

    // A replaced worker ends the token too.
    token = rack_editor_token_for_part(s, 0);
    // The state is untouched here; the worker's step from 5 to 6 is enough to end the token.
    set_rack_lifecycle_generation(s, 1, 6);
    EXPECT_FALSE(rack_editor_token_is_current(s, *token));
}

TEST(RackIdentities, AReadForAnotherStateIsDiscarded) {
    ShellState s = shell_with({"S"}, {with_state(dedicated(1, 0, "S"), 4)});
    auto copy = *s.racks;
    copy[0].uid = RackClassRef::explicit_text(kClass);
    s.racks = std::make_shared<const RackList>(copy);
    const auto hash = s.racks->front().state.content_hash();
    // The hash is off by one, as for a read begun on another state, so the result is dropped and
    // no identity is stored.
    EXPECT_FALSE(
        apply_dedicated_instrument_identity_result(s, 0, 3, hash + 1, ProgramReadResult(base::fail(std::uint8_t{1}))));
    EXPECT_EQ(part_instrument_identity(s, 0), nullptr);
    // The read itself failed, but it belongs to the present state, so the outcome is recorded all
    // the same.
    EXPECT_TRUE(
        apply_dedicated_instrument_identity_result(s, 0, 3, hash, ProgramReadResult(base::fail(std::uint8_t{1}))));
    ASSERT_NE(part_instrument_identity(s, 0), nullptr);
    // A new rack list drops every identity: they are verified again.
    install_instrument_racks(s, *s.racks);
    EXPECT_EQ(part_instrument_identity(s, 0), nullptr);
}

}  // namespace
