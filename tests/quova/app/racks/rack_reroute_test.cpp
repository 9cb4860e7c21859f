/*
 * Compares an old rack with an edited copy and checks what the difference means for a worker that
 * is already running. Most cases start from the bank that strings() builds, alter a copy and ask
 * for its class, for the channels touched or for whether the worker can be carried over. A second
 * group projects an unsaved draft onto the racks of a document, where taking a part for one rack
 * removes it from another. The last group checks the output routes that a rack yields and when two
 * lists of destinations count as the same shape.
 */
#include "quova/app/racks/rack_reroute.h"

#include <gtest/gtest.h>

#include "quova/app/racks/rack_outputs.h"
#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;
namespace rw = quova_audio::rack_worker;

// Uses channels 2 and 3 and buses 0 to 2, with return 7 on the last bus. The expected masks and
// routes below are worked out from these numbers.
InstrumentRack strings() {
    InstrumentRack rack = bank(1, 1, {member(0, 2, 0, "S"), member(1, 3, 1, "A")});
    rack.returns = {ret(7, 2)};
    return rack;
}

TEST(RerouteClassification, FirstDifferenceDecides) {
    // Each row alters a fresh copy of this rack. Rows with several differences show which one
    // wins, so the order of the checks inside classify matters to them.
    const InstrumentRack old_rack = strings();
    struct Case {
        const char* name;
        void (*change)(InstrumentRack&);
        RerouteClass expected;
    };
    const Case cases[] = {
        {"itself", [](InstrumentRack&) {}, RerouteClass::Unchanged},
        {"label", [](InstrumentRack& r) { r.members[0].instrument_label = "Violins"; }, RerouteClass::Unchanged},
        {"channel", [](InstrumentRack& r) { r.members[0].midi.value = RackMidiRoute::Explicit{9}; },
         RerouteClass::RouteOnly},
        {"state and route",
         [](InstrumentRack& r) {
             // Removing a member as well gives the row two differences, and the state must outrank
             // the route.
             r.state = SharedPluginState({1});
             r.members.pop_back();
         },
         RerouteClass::StateChanged},
        {"class", [](InstrumentRack& r) { r.uid = {}; }, RerouteClass::PluginChanged},
        {"id", [](InstrumentRack& r) { r.id = 2; }, RerouteClass::DifferentRack},
        {"dedicated",
         [](InstrumentRack& r) {
             // The id stays 1, since a new id would give DifferentRack. Path and state differ too,
             // yet becoming dedicated must win over both.
             r = dedicated(1, 0);
             r.state = SharedPluginState({1});
         },
         RerouteClass::BecameDedicated},
    };
    for (const Case& c : cases) {
        InstrumentRack changed = old_rack;
        c.change(changed);
        EXPECT_EQ(classify(old_rack, &changed), c.expected) << c.name;
    }
    // A null pointer stands for a rack that no longer exists after the edit.
    EXPECT_EQ(classify(old_rack, nullptr), RerouteClass::Removed);
    const InstrumentRack piano = dedicated(1, 0);
    InstrumentRack widened = piano;
    // The rack still has one member for part 0; giving it an explicit route is enough to leave the
    // dedicated form.
    widened.members[0] = member(0, 0, 0);
    EXPECT_EQ(classify(piano, &widened), RerouteClass::LeftDedicated);
}

TEST(RerouteClassification, CarriedWorkerMustFitItsLayout) {
    const InstrumentRack old_rack = strings();
    // Three entries, so buses 0, 1 and 2 exist in the running worker.
    const std::vector<std::size_t> layout{2, 2, 2};
    InstrumentRack moved = old_rack;
    // The two members trade buses, which stays within the layout, so the worker can be kept.
    moved.members[1].output.value = RackMemberOutput::Bus{0};
    moved.members[0].output.value = RackMemberOutput::Bus{1};
    EXPECT_TRUE(can_carry(old_rack, &moved, layout));
    // Bus 5 lies beyond the three in the layout. The edit is still RouteOnly, so the class alone
    // does not tell whether a worker can be carried.
    moved.members[1].output.value = RackMemberOutput::Bus{5};
    EXPECT_EQ(classify(old_rack, &moved), RerouteClass::RouteOnly);
    EXPECT_FALSE(can_carry(old_rack, &moved, layout));
    EXPECT_FALSE(can_carry(old_rack, nullptr, layout));
}

TEST(RerouteClassification, ChannelMaskNamesOnlyTheChannelsThatChanged) {
    const InstrumentRack old_rack = strings();
    InstrumentRack changed = old_rack;
    changed.members[0].instrument_label = "Violins";
    // Neither a new label nor a new member order changes what a channel plays, so no bit may be
    // set.
    std::swap(changed.members[0], changed.members[1]);
    EXPECT_EQ(affected_channel_mask(old_rack, changed), 0);

    changed = old_rack;
    // Moving from channel 2 to 5 touches both the channel left and the one entered: 4 | 32 = 36.
    // Swapping the arguments must give the same mask.
    changed.members[0].midi.value = RackMidiRoute::Explicit{5};
    EXPECT_EQ(affected_channel_mask(old_rack, changed), (1u << 2) | (1u << 5));
    EXPECT_EQ(affected_channel_mask(changed, old_rack), (1u << 2) | (1u << 5));

    changed = old_rack;
    changed.members.push_back(member(2, 0, 3, "T"));
    // A member that keeps its source channel may receive on any of them, so all 16 bits are set.
    changed.members.back().midi.value = RackMidiRoute::PreserveSourceChannel{};
    EXPECT_EQ(affected_channel_mask(old_rack, changed), 0xFFFF);

    changed = old_rack;
    // No member changed, but the output mode concerns the whole bank, so the channels of both
    // members are named: 4 | 8 = 12.
    changed.bank->output_mode = BankOutputMode::SharedMain;
    EXPECT_EQ(affected_channel_mask(old_rack, changed), (1u << 2) | (1u << 3));
}

TEST(RerouteClassification, OwnerRacksAsTheDraftWillLeaveThem) {
    std::vector<InstrumentRack> active{strings(), bank(2, 2, {member(4, 0, 0, "B")}),
                                       bank(3, 3, {member(5, 0, 0), member(6, 1, 1)})};
    active[0].returns = {ret(7, 2)};
    RackDocumentView doc{active, {}, 0, 0};
    RackDraft draft = *RackDraft::from_rack(doc, 1);
    // The draft of rack 1 takes part 4 from rack 2 and part 5 from rack 3. Rack 2 has no other
    // member, while rack 3 keeps part 6.
    draft.members.push_back(member(4, 4, 3));
    draft.members.push_back(member(5, 5, 4));
    for (int i = 0; i < 3; ++i) {
        // Each reduction returns a new draft that feeds the next one, so the three returns add up.
        // They get ids 8, 9 and 10, following the existing 7.
        draft = std::move(reduce(draft, edit::AddReturn{"new", static_cast<std::uint32_t>(10 + i)})->draft);
    }
    // No rack has id 9; it must still get an entry, with no rack in it, so that the result lines
    // up with the ids asked for.
    const RackId ids[] = {1, 2, 3, 9};
    auto projected = project_owner_racks(draft, doc, ids);
    ASSERT_EQ(projected.size(), 4u);
    ASSERT_TRUE(projected[0].second);
    std::vector<RackReturnId> return_ids;
    for (const RackReturnRoute& r : projected[0].second->returns) {
        return_ids.push_back(r.id);
    }
    EXPECT_EQ(return_ids, (std::vector<RackReturnId>{7, 8, 9, 10}));
    EXPECT_EQ(projected[0].second->members, draft.members);
    EXPECT_FALSE(projected[1].second);  // lost its only member to the draft
    ASSERT_TRUE(projected[2].second);
    EXPECT_EQ(projected[2].second->members, (std::vector{member(6, 1, 1)}));
    EXPECT_EQ(projected[3], (std::pair<RackId, std::optional<InstrumentRack>>{9, std::nullopt}));

    // Dissolving the draft gives up its claims as well: rack 1 vanishes and rack 2 is back exactly
    // as the document holds it.
    draft = std::move(reduce(draft, edit::Dissolve{})->draft);
    projected = project_owner_racks(draft, doc, ids);
    EXPECT_FALSE(projected[0].second);
    EXPECT_EQ(projected[1].second, active[1]);
}

TEST(RackOutputs, RoutesAndTopology) {
    InstrumentRack rack = strings();
    auto routes = rack_output_routes(rack);
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0], (RackOutputRoute{rw::OutputBus{0}, rw::MemberPartDestination{0}}));
    EXPECT_EQ(routes[2], (RackOutputRoute{rw::OutputBus{2}, rw::RackReturnDestination{7, 1.0f, 0.0f, false, false}}));
    // With a shared main output the three routes collapse into one.
    rack.bank->output_mode = BankOutputMode::SharedMain;
    EXPECT_EQ(rack_output_routes(rack).size(), 1u);

    // Part 7 and return 7 have the same number but differ in kind, so they must not match. Two
    // returns that differ in gain alone do match, and lists of unequal length do not.
    const RackOutputDestination part{rw::MemberPartDestination{7}};
    const RackOutputDestination back{rw::RackReturnDestination{7, 0.5f}};
    EXPECT_TRUE(same_destination_topology(std::vector{back},
                                          std::vector{RackOutputDestination{rw::RackReturnDestination{7, 1.0f}}}));
    EXPECT_FALSE(same_destination_topology(std::vector{part}, std::vector{back}));
    EXPECT_FALSE(same_destination_topology(std::vector{part}, std::vector{part, part}));
}

}  // namespace
