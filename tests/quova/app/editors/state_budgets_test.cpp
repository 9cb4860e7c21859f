/*
 * Checks the limits on serialized plug-in state by building small shells of active and parked
 * racks and asking whether a candidate instrument would still fit. Sizes sit exactly on a limit or
 * one byte past it, so both the comparison and the rounding in the messages are pinned down. One
 * entry point just reports an error, while the other may also change the shell by evicting parked
 * racks.
 */
#include "quova/app/editors/state_budgets.h"

#include <gtest/gtest.h>

#include "quova/app/shell/state.h"

namespace quova_app_editors {
namespace {

using quova_app_racks::InstrumentRack;
using quova_app_racks::PartInstrument;
using quova_app_racks::SharedPluginState;
using quova_app_shell::RackList;

// Separate calls make separate buffers, even for equal sizes; a test that needs a shared buffer
// copies one instrument instead.
SharedPluginState state_of(std::uint64_t bytes) {
    return SharedPluginState(std::vector<std::uint8_t>(static_cast<std::size_t>(bytes), 0x5A));
}

PartInstrument instrument(std::string uid, SharedPluginState state) {
    std::string path = "/plugins/" + uid + ".vst3";
    return PartInstrument{std::move(uid), std::move(path), std::move(state), nullptr};
}

InstrumentRack dedicated(quova_app_racks::RackId id, std::size_t part, const PartInstrument& plugin) {
    return InstrumentRack::dedicated_compatibility(id, part, plugin);
}

// The rack lists are immutable snapshots, so tests change a shell by swapping in a new list.
quova_app_shell::ShellState shell_with(RackList racks, RackList parked = {}) {
    quova_app_shell::ShellState shell;
    shell.racks = std::make_shared<const RackList>(std::move(racks));
    shell.parked_racks = std::make_shared<const RackList>(std::move(parked));
    return shell;
}

constexpr std::uint64_t MiB = mebibyte;

TEST(StateBudgets, OneInstrumentHoldsAtMostSixtyFourMebibytes) {
    const auto shell = shell_with({});
    EXPECT_EQ(plugin_state_budget_error_counting(shell, 0, instrument("A", state_of(64 * MiB)), {}), std::nullopt);
    // Sizes in messages round up: one byte over 64 MiB reads as 65.
    EXPECT_EQ(plugin_state_budget_error_counting(shell, 0, instrument("A", state_of(64 * MiB + 1)), {}),
              "The plug-in returned 65 MiB of state; quova's per-instrument limit is 64 MiB.");
}

TEST(StateBudgets, TheCandidateStandsInForItsOwnRackOnly) {
    const PartInstrument a = instrument("A", state_of(40 * MiB));
    const PartInstrument b = instrument("B", state_of(40 * MiB));
    const auto shell = shell_with({dedicated(1, 0, a), dedicated(2, 1, b)});
    // Replacing part 0's own state: 56 + 40 MiB is exactly the session-wide limit.
    EXPECT_EQ(plugin_state_budget_error_counting(shell, 0, instrument("A", state_of(56 * MiB)), {}), std::nullopt);
    // 56 MiB + 1 byte plus B's 40 MiB is one byte over 96 MiB, shown as 97.
    EXPECT_EQ(plugin_state_budget_error_counting(shell, 0, instrument("A", state_of(56 * MiB + 1)), {}),
              "Serialized plug-in states would contain 97 MiB of raw state; quova's session-wide persistence limit "
              "is 96 MiB.");

    // A rack that other parts still play through keeps its state when the part takes another plug-in.
    InstrumentRack shared = dedicated(1, 0, a);
    // The copied member puts part 2 on rack 1 beside part 0.
    shared.members.push_back(shared.members.front());
    shared.members.back().part_index = 2;
    const auto with_shared = shell_with({shared, dedicated(2, 1, b)});
    // Rack 1 still counts because of part 2, so 40 + 40 + 16 MiB lands exactly on 96.
    EXPECT_EQ(plugin_state_budget_error_counting(with_shared, 0, instrument("C", state_of(16 * MiB)), {}),
              std::nullopt);
    EXPECT_TRUE(plugin_state_budget_error_counting(with_shared, 0, instrument("C", state_of(16 * MiB + 1)), {}));
}

TEST(StateBudgets, ASharedBufferCountsTwiceInTheSessionAndOnceInMemory) {
    const PartInstrument a = instrument("A", state_of(40 * MiB));
    auto shell = shell_with({dedicated(1, 0, a)}, {dedicated(9, 5, a)});
    // With no candidate, the racks count as they stand: the active and parked copies make 80 MiB
    // for the session.
    EXPECT_EQ(plugin_state_budget_error_counting(shell, 3, std::nullopt, {.count_parked_racks = true}), std::nullopt);
    // A third copy of the same buffer passes the memory budget but not the session one.
    shell.racks = std::make_shared<const RackList>(RackList{dedicated(1, 0, a), dedicated(2, 1, a)});
    // Two active copies and the parked one are counted separately here: 3 × 40 = 120 MiB.
    EXPECT_EQ(plugin_state_budget_error_counting(shell, 3, std::nullopt, {.count_parked_racks = true}),
              "Serialized plug-in states would contain 120 MiB of raw state; quova's session-wide persistence "
              "limit is 96 MiB.");
}

TEST(StateBudgets, MakingRoomEvictsTheOldestParkedRacksOnlyWhileTheActiveOnesFit) {
    const PartInstrument parked_state = instrument("P", state_of(30 * MiB));
    auto shell = shell_with({dedicated(1, 0, instrument("A", state_of(30 * MiB)))},
                            {dedicated(7, 4, parked_state), dedicated(8, 5, instrument("Q", state_of(30 * MiB)))});
    // Part 1 has no rack yet, so B adds to the total: 30 active + 30 new + 60 parked is 120 MiB.
    // Dropping one parked rack brings it to 90, which fits.
    EXPECT_EQ(plugin_state_budget_error_making_room(shell, 1, instrument("B", state_of(30 * MiB))), std::nullopt);
    ASSERT_EQ(shell.parked_racks->size(), 1U);
    // The front of the list is the oldest entry, so rack 7 went and rack 8 stayed.
    EXPECT_EQ(shell.parked_racks->front().id, 8U);

    // The active racks alone are over the budget: nothing is evicted.
    shell.racks = std::make_shared<const RackList>(RackList{dedicated(1, 0, instrument("A", state_of(30 * MiB))),
                                                            dedicated(2, 2, instrument("C", state_of(40 * MiB)))});
    // 30 + 40 + 30 is 100 MiB before any parked rack is counted, so evicting rack 8 could not help
    // and it must survive the refusal.
    EXPECT_TRUE(plugin_state_budget_error_making_room(shell, 1, instrument("B", state_of(30 * MiB))));
    EXPECT_EQ(shell.parked_racks->size(), 1U);
}

}  // namespace
}  // namespace quova_app_editors
