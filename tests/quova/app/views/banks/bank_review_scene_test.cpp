/*
 * Checks a ready-made scene of banks. install fills the shell's racks, parked racks and part
 * instruments, but only when there are enough parts: eight get the scene, seven get nothing.
 * catalog and preferences supply the matching instrument rows and bank choices, and the first test
 * runs the installed racks through bank_list with those rows to check the titles.
 */
#include "quova/app/views/banks/bank_review_scene.h"

#include <gtest/gtest.h>

#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/views/banks/banks_ui.h"

namespace quova_app_views_banks::bank_review_scene {
namespace {

quova_app_shell::ShellState parts_of(std::size_t count) {
    quova_app_shell::ShellState shell;
    for (std::size_t i = 0; i < count; ++i) {
        quova_app_shell::PartRow row;
        row.name = "P" + std::to_string(i + 1);
        shell.parts.push_back(row);
    }
    return shell;
}

TEST(BankReviewScene, EightPartsGetTwoBanksAParkedOneAndADedicatedPiano) {
    auto shell = parts_of(8);
    install(shell);
    const auto rows = catalog();
    ASSERT_EQ(shell.racks->size(), 3u);  // two banks, then Pianoteq as part 8's own instrument
    EXPECT_EQ((*shell.racks)[0].id, kFirstBank);
    EXPECT_EQ((*shell.racks)[1].members.size(), 2u);
    ASSERT_EQ(shell.parked_racks->size(), 1u);
    const auto& parked = shell.parked_racks->front();
    EXPECT_EQ(parked.bank->name, "Brass");
    EXPECT_EQ(parked.bank->unplaced.size(), 2u);
    EXPECT_EQ(parked.state.bytes().size(), 2516582u);
    // Part 8 has index 7, and its instrument is the catalog's third row, the one that
    // bank_eligibility excludes from banks.
    EXPECT_EQ((*shell.part_instruments)[7]->path, rows[2].path);

    const auto entries = bank_list(*shell.racks, *shell.parked_racks, rows);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "Bank 1 · Kontakt 7");
    EXPECT_EQ(entries[1].used_channels, 1);  // both parts of bank 2 sit on channel 1
    EXPECT_TRUE(entries[1].advanced);
    EXPECT_EQ(entries[2].title, "Brass (Bank 3) · Opus");
    EXPECT_TRUE(entries[2].parked);
}

TEST(BankReviewScene, SevenPartsAreLeftAlone) {
    auto shell = parts_of(7);
    install(shell);
    // Both lists exist even when the scene is not installed, so they can be dereferenced and are
    // merely empty.
    EXPECT_TRUE(shell.racks->empty());
    EXPECT_TRUE(shell.parked_racks->empty());
}

TEST(BankReviewScene, OnlyTheFixtureMultiIsAdmittedByTheMusician) {
    namespace bank_catalog = quova_app_catalog::bank_catalog;
    const auto rows = catalog();
    const auto prefs = preferences();
    using Kind = bank_catalog::BankEligibility::Kind;
    // Rows are picked by position, so a new order in the catalog would break these checks and the
    // path check on part 8.
    EXPECT_EQ(bank_catalog::bank_eligibility(rows[0], prefs).kind, Kind::Curated);
    EXPECT_EQ(bank_catalog::bank_eligibility(rows[1], prefs).kind, Kind::Advanced);
    EXPECT_EQ(bank_catalog::bank_eligibility(rows[2], prefs).kind, Kind::Excluded);
    EXPECT_EQ(rows[3].path, "/bank-review/Opus.vst3");
}

}  // namespace
}  // namespace quova_app_views_banks::bank_review_scene
