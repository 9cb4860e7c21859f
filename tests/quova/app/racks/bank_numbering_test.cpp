/*
 * Checks how racks receive bank numbers and which parked racks are dropped when they take too much
 * room. Numbers are unique across active and parked racks together: the first holder keeps its
 * number, active racks come before parked ones, and the rest get the lowest free number.
 * normalize_bank_meta edits both lists in place and returns whether anything changed, so a second
 * call on settled racks returns false.
 */
#include "quova/app/racks/bank_numbering.h"

#include <gtest/gtest.h>

#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;

std::vector<std::uint16_t> numbers(const std::vector<InstrumentRack>& racks) {
    std::vector<std::uint16_t> out;
    for (const InstrumentRack& rack : racks) {
        // Bank numbers start at 1, so 0 can mark a rack without a bank.
        out.push_back(rack.bank ? rack.bank->number : 0);
    }
    return out;
}

TEST(BankNumbering, EarliestHolderKeepsItsNumber) {
    // The second rack repeats 2 and moves to 1, the lowest free number. The parked rack repeats 3
    // and gets 4, as 1 to 3 are then taken.
    std::vector active{bank(1, 2, {member(0, 0, 0)}), bank(2, 2, {member(1, 0, 0)}), bank(3, 3, {member(2, 0, 0)})};
    std::vector parked{bank(4, 3, {})};
    EXPECT_TRUE(normalize_bank_meta(active, parked, plain_admission));
    EXPECT_EQ(numbers(active), (std::vector<std::uint16_t>{2, 1, 3}));
    EXPECT_EQ(numbers(parked), (std::vector<std::uint16_t>{4}));
    EXPECT_FALSE(normalize_bank_meta(active, parked, plain_admission));
}

TEST(BankNumbering, SharedRacksBecomeBanksAndDedicatedOnesStopBeing) {
    InstrumentRack piano = dedicated(9, 5);
    piano.bank = BankMeta{.number = 1};
    std::vector active{bank(1, 1, {member(0, 0, 0)}), bank(2, 2, {member(1, 0, 0)}), shared(3, {member(2, 0, 0)}),
                       piano};
    std::vector<InstrumentRack> parked;
    // The callback supplies the admission for the shared rack that turns into a bank. The
    // dedicated rack loses its bank, number and all.
    EXPECT_TRUE(normalize_bank_meta(active, parked, [](const InstrumentRack&) { return BankAdmission::Curated; }));
    EXPECT_EQ(active[2].bank, (BankMeta{.number = 3, .admission = BankAdmission::Curated}));
    EXPECT_FALSE(active[3].bank);
}

TEST(BankNumbering, NumbersRunOutAtTheLastOne) {
    std::vector<InstrumentRack> active;
    // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (std::uint32_t n = 1; n <= 65535; ++n) {
        active.push_back(bank(n, static_cast<std::uint16_t>(n), {member(n, 0, 0)}));
    }
    std::vector<InstrumentRack> parked;
    EXPECT_EQ(lowest_free_bank_number(active, parked), std::nullopt);
    parked.push_back(shared(70000, {}));
    // With every number taken, the shared rack stays without a bank, and since nothing was altered
    // the result is false.
    EXPECT_FALSE(normalize_bank_meta(active, parked, plain_admission));
    EXPECT_FALSE(parked[0].bank);

    active.erase(active.begin() + 2);  // frees 3
    EXPECT_EQ(lowest_free_bank_number(active, {}), 3);
    active.erase(active.end() - 1);  // frees 65535
    EXPECT_TRUE(normalize_bank_meta(active, parked, plain_admission));
    EXPECT_EQ(parked[0].bank->number, 3);
    EXPECT_EQ(lowest_free_bank_number({}, {}), 1);
}

TEST(BankNumbering, ParkedRacksStayWithinTheirCaps) {
    auto parked_with = [](std::vector<std::size_t> sizes) {
        std::vector<InstrumentRack> parked;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            InstrumentRack rack = bank(i + 1, static_cast<std::uint16_t>(i + 1), {});
            rack.state = SharedPluginState(std::vector<std::uint8_t>(sizes[i]));
            parked.push_back(rack);
        }
        return parked;
    };
    constexpr std::size_t MiB = 1024 * 1024;
    struct Case {
        std::vector<std::size_t> sizes;
        std::vector<RackId> evicted;
        std::size_t left;
    };
    // Five tiny racks exceed a count of four, so the first goes. Of three 10 MiB racks, dropping
    // the first leaves 20 MiB, which fits. A lone rack stays even at 40 MiB, yet 24 MiB plus one
    // byte in two racks costs the first.
    const Case cases[] = {
        {{1, 1, 1, 1, 1}, {1}, 4},
        {{10 * MiB, 10 * MiB, 10 * MiB}, {1}, 2},
        {{40 * MiB}, {}, 1},
        {{24 * MiB, 1}, {1}, 1},
    };
    for (const Case& c : cases) {
        std::vector<InstrumentRack> parked = parked_with(c.sizes);
        std::vector<RackId> evicted;
        for (const InstrumentRack& rack : evict_parked_over_cap(parked)) {
            evicted.push_back(rack.id);
        }
        EXPECT_EQ(evicted, c.evicted);
        EXPECT_EQ(parked.size(), c.left);
    }
}

}  // namespace
