/*
 * Checks how racks follow their voices when the score changes and parts get new indices. The
 * central call takes the active and parked racks with the key lists before and after an edit,
 * where a key's position is its part index, and changes both rack lists in place. Its result tells
 * whether anything changed. A rack whose voices vanish moves to the parked list and can return
 * later, so several tests make successive calls on the same two lists, each time passing the
 * previous new keys as the old ones.
 */
#include "quova/app/racks/reattachment.h"

#include <gtest/gtest.h>

#include "rack_fixture.h"
#include "voice_keys_fixture.h"

namespace {

using namespace quova_app_racks_tests;
using voice_keys::KeyList;

// Throws if the member has no explicit channel, so it suits racks built with member().
std::uint8_t channel_of(const RackMemberRoute& m) {
    return std::get<RackMidiRoute::Explicit>(m.midi.value).channel;
}

TEST(Reattachment, BankFollowsItsVoicesThroughTheSource) {
    const KeyList two = keys_of(tune({"S", "A"}));
    ASSERT_EQ(two, (KeyList{"S", "A"}));
    std::vector active{bank(1, 1, {member(0, 3, 1, "S"), member(1, 4, 2, "A")})};
    std::vector<InstrumentRack> parked;

    // Swapping the voices in the source keeps each voice on its channel.
    const KeyList swapped = keys_of(tune({"A", "S"}));
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, two, swapped));
    ASSERT_EQ(active.size(), 1u);
    ASSERT_EQ(active[0].members.size(), 2u);
    // Voice S was part 0 and is now part 1. The member keeps its place in the rack and its
    // channel, and just the index is rewritten.
    EXPECT_EQ(active[0].members[0].part_index, 1u);
    EXPECT_EQ(channel_of(active[0].members[0]), 3);
    EXPECT_EQ(active[0].members[1].part_index, 0u);
    EXPECT_EQ(channel_of(active[0].members[1]), 4);

    // Deleting both voices parks the bank with their routes ...
    const KeyList other = keys_of(tune({"T"}));
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, swapped, other));
    ASSERT_TRUE(active.empty());
    ASSERT_EQ(parked.size(), 1u);
    // Each departed voice leaves a slot with its routes, which the next step needs to rebuild the
    // members.
    EXPECT_EQ(parked[0].bank->unplaced.size(), 2u);

    // ... and restoring them revives it on the same channels and outputs.
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, other, two));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_TRUE(parked.empty());
    EXPECT_TRUE(active[0].bank->unplaced.empty());
    ASSERT_EQ(active[0].members.size(), 2u);
    // Looks members up by key, so the order in which they were revived does not matter.
    for (const RackMemberRoute& m : active[0].members) {
        EXPECT_EQ(channel_of(m), m.voice_key == "S" ? 3 : 4);
        EXPECT_EQ(m.part_index, m.voice_key == "S" ? 0u : 1u);
    }
    // Equal key lists leave nothing to do, and the result must say so.
    EXPECT_FALSE(reconcile_by_voice_key(active, parked, two, two));
}

TEST(Reattachment, SoleDefaultVoiceKeepsItsInstrument) {
    // A tune without voice lines has one part, keyed 1. When that sole part gets a name, it counts
    // as the same part.
    const KeyList unnamed = keys_of("X:1\nT:Solo\nK:C\nCDEF|\n");
    ASSERT_EQ(unnamed, (KeyList{"1"}));
    std::vector active{dedicated(1, 0)};
    std::vector<InstrumentRack> parked;
    // The rack has no key of its own at first; afterwards it carries the new one, so later edits
    // can find it by name.
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, unnamed, {"Piano"}));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].members[0].part_index, 0u);
    EXPECT_EQ(active[0].members[0].voice_key, "Piano");
}

TEST(Reattachment, BetterClaimWinsAndLoserParksOrUnplaces) {
    // Only the dedicated rack's voice is left; the bank keeps the departed route.
    std::vector active{bank(1, 1, {member(0, 0, 0, "S2")}), dedicated(2, 1, "S")};
    std::vector<InstrumentRack> parked;
    // Voice S moves from part 1 to part 0 and takes its rack along. The bank has no member left,
    // so it is parked with the route of S2 in a slot.
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, {"S2", "S"}, {"S"}));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].id, 2u);
    EXPECT_EQ(active[0].members[0].part_index, 0u);
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_EQ(parked[0].bank->unplaced,
              (std::vector<UnplacedSlot>{
                  {.voice_key = "S2", .midi = {RackMidiRoute::Explicit{0}}, .output = {RackMemberOutput::Bus{0}}}}));

    // A dedicated rack that loses its part is parked whole and comes back with it.
    active = {dedicated(1, 0, "P")};
    parked.clear();
    // One sole part replaces another, but P is a real name and not the default key, so the rack
    // must not pass to Q.
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, {"P"}, {"Q"}));
    ASSERT_EQ(parked.size(), 1u);
    EXPECT_TRUE(active.empty());
    // P returns as the second part, so the rack comes back with index 1 instead of its old 0.
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, {"Q"}, {"Q", "P"}));
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0].members[0].part_index, 1u);
}

TEST(Reattachment, DepartedMembersNeedAKeyAndRoom) {
    InstrumentRack full = bank(1, 1, {member(0, 0, 0, "A"), member(1, 1, 1, "B"), member(2, 2, 2)});
    full.members[2].voice_key = "";
    // 63 old slots leave room for one more before the limit of 64, while two members are about to
    // depart.
    for (int i = 0; i < 63; ++i) {
        full.bank->unplaced.push_back(UnplacedSlot{.voice_key = "old" + std::to_string(i)});
    }
    std::vector active{full};
    std::vector<InstrumentRack> parked;
    ASSERT_TRUE(reconcile_by_voice_key(active, parked, {"A", "B", "C"}, {"A"}));
    ASSERT_EQ(active.size(), 1u);
    // B takes the last free slot; the keyless member is dropped.
    EXPECT_EQ(active[0].bank->unplaced.size(), 64u);
    EXPECT_EQ(active[0].bank->unplaced.back().voice_key, "B");
    EXPECT_EQ(active[0].members.size(), 1u);
}

TEST(Reattachment, SlotStaysUnplacedWhileItsChannelIsTaken) {
    // Voice A holds channel 5, which the slot of B also wants. Reviving B would put two members on
    // one channel, so it must wait.
    InstrumentRack rack = bank(1, 1, {member(0, 5, 1, "A")});
    rack.bank->unplaced.push_back(
        UnplacedSlot{.voice_key = "B", .midi = {RackMidiRoute::Explicit{5}}, .output = {RackMemberOutput::Bus{2}}});
    std::vector active{rack};
    std::vector<InstrumentRack> parked;
    EXPECT_FALSE(reconcile_by_voice_key(active, parked, {"A"}, {"A", "B"}));
    EXPECT_EQ(active[0].bank->unplaced.size(), 1u);

    // An empty new list, or one with a part that has no key, gives no sound basis for matching.
    // Nothing may be moved or parked then.
    EXPECT_FALSE(reconcile_by_voice_key(active, parked, {"A"}, {}));
    EXPECT_FALSE(reconcile_by_voice_key(active, parked, {"A"}, {"A", std::nullopt}));
}

TEST(Reattachment, StampingAndSharedVoices) {
    // Part 0 takes the key at position 0. Part 5 lies past the end of the two keys, so its member
    // keeps X.
    std::vector racks{bank(1, 1, {member(0, 0, 0), member(5, 1, 1, "X")})};
    EXPECT_TRUE(stamp_voice_keys(racks, {"1 2", std::nullopt}));
    EXPECT_EQ(racks[0].members[0].voice_key, "1 2");
    EXPECT_EQ(racks[0].members[1].voice_key, "X");
    // The keys are already in place, so a second stamping changes nothing and reports that.
    EXPECT_FALSE(stamp_voice_keys(racks, {"1 2"}));

    // Keys are compared voice by voice, so extra blanks do not matter; 2 is the shared voice.
    EXPECT_TRUE(voice_keys::voice_keys_share_a_voice("1 2", "  2   3 "));
    EXPECT_FALSE(voice_keys::voice_keys_share_a_voice("1", ""));
}

}  // namespace
