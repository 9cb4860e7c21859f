// The Banks window's list and table read from the shell as grouping leaves it.
#include <gtest/gtest.h>

#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/shell/rack_draft_apply.h"
#include "quova/app/views/banks/bank_table.h"
#include "quova/app/views/banks/banks_ui.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_views_banks {
namespace {

namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_app_shell::ShellState;
constexpr auto kEn = quova_app_support::i18n::Lang::English;

const wiring::NewBankPlugin kOrchestra{"/plugins/Orchestra.vst3", "0123456789ABCDEF0123456789ABCDEF", "Orchestra",
                                       racks::BankAdmission::Curated};

// The voice key equals the part's name, so P1, P2 and so on each count as a voice of their own
// when they are grouped.
ShellState parts_of(std::size_t count) {
    ShellState shell;
    for (std::size_t i = 0; i < count; ++i) {
        quova_app_shell::PartRow row;
        row.name = "P" + std::to_string(i + 1);
        row.voice_key = row.name;
        shell.parts.push_back(row);
    }
    return shell;
}

/// Plans the op against the shell as it is now and applies the plan, as the application does.
void apply(ShellState& shell, const wiring::WiringOp& op) {
    auto planned = wiring::plan(kEn, quova_app_shell::wiring_state(shell), {}, op);
    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with
    // its remaining steps.
    ASSERT_TRUE(planned.has_value()) << planned.error().message_in(kEn);
    auto applied =
        quova_app_shell::apply_rack_draft(shell, planned->apply.draft, planned->apply.runtime, planned->apply.catalog);
    ASSERT_TRUE(applied.has_value()) << applied.error().message();
}

TEST(BankList, TwentyGroupedPartsListTwoInstances) {
    ShellState shell = parts_of(20);
    std::vector<std::size_t> all(20);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    // One bank instance carries 16 MIDI channels, so 20 parts sent to a single new-bank target
    // spill over: 16 fill the first instance and the other 4 go to a second.
    const auto preview = wiring::group_preview(kEn, quova_app_shell::wiring_state(shell), {}, all,
                                               {wiring::BankTarget::New{kOrchestra}});
    for (const auto& op : preview.ops())
        apply(shell, op);
    const auto entries = bank_list(*shell.racks, *shell.parked_racks, {});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "Bank 1 · Orchestra");
    EXPECT_EQ(entries[0].used_channels, 16);
    EXPECT_EQ(entries[1].title, "Bank 2 · Orchestra");
    EXPECT_EQ(entries[1].used_channels, 4);
    EXPECT_FALSE(entries[1].parked);
}

// Channels count from zero here while labels count from one, so channel 2 is shown as Ch 3. The
// same number picks both the MIDI channel and the output bus. Without a channel both routes keep
// their defaults, which is how these tests build the sole member of a dedicated rack.
racks::RackMemberRoute member(std::size_t part, std::optional<std::uint8_t> channel) {
    racks::RackMemberRoute m;
    m.part_index = part;
    if (channel) {
        m.midi.value = racks::RackMidiRoute::Explicit{*channel};
        m.output.value = racks::RackMemberOutput::Bus{*channel};
    }
    return m;
}

// A rack that several parts share is listed as a bank even when it has no bank data, while the
// rack with one member and no channel is left out.
TEST(BankList, DedicatedRacksAreNoBanksAndParkedBanksComeLast) {
    ShellState shell = parts_of(4);
    racks::InstrumentRack dedicated;
    dedicated.id = 1;
    dedicated.path = "/p/Pad.vst3";
    dedicated.members = {member(0, std::nullopt)};
    racks::InstrumentRack shared;
    shared.id = 2;
    shared.path = "/p/Pad.vst3";
    shared.members = {member(1, 0), member(2, 0), member(3, 2)};  // channels 1, 1 and 3
    racks::InstrumentRack parked = shared;
    parked.id = 3;
    // A parked bank has no playing members; what it keeps is its bank data and its saved state.
    parked.members.clear();
    parked.bank = racks::BankMeta{};
    parked.bank->number = 4;
    parked.state = racks::SharedPluginState(std::vector<std::uint8_t>(2048));
    quova_app_shell::install_instrument_racks(shell, {dedicated, shared});
    // Parked racks live in a list of their own, which install_instrument_racks is not given here,
    // so the list is set directly.
    shell.parked_racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{parked});
    const auto entries = bank_list(*shell.racks, *shell.parked_racks, {});
    ASSERT_EQ(entries.size(), 2u);
    // No bank data means no number, hence the question mark. The three members give two used
    // channels, as the two on channel 1 count once.
    EXPECT_EQ(entries[0].title, "Bank ? · Pad");
    EXPECT_EQ(entries[0].used_channels, 2);
    EXPECT_TRUE(entries[1].parked);
    EXPECT_EQ(entries[1].state_bytes, 2048u);
}

TEST(BankTable, RowsShowClashesReservedChannelsAndFreeOnes) {
    ShellState shell = parts_of(3);
    racks::InstrumentRack bank;
    bank.id = 5;
    bank.path = "/p/Pad.vst3";
    // Parts 0 and 1 meet on channel index 0, which makes row 0 a clash with two members; part 2
    // sits alone on index 4.
    bank.members = {member(0, 0), member(1, 0), member(2, 4)};
    bank.bank = racks::BankMeta{};
    // An unplaced slot holds a channel for a voice that has no part here, so index 6 reads as
    // reserved under that voice key instead of free.
    racks::UnplacedSlot slot;
    slot.voice_key = "Gone";
    slot.midi.value = racks::RackMidiRoute::Explicit{6};
    slot.output.value = racks::RackMemberOutput::Bus{6};
    bank.bank->unplaced = {slot};
    quova_app_shell::install_instrument_racks(shell, {bank});
    BankFacts facts;
    // This flag comes from the caller, not from the rack. It turns the occupied row 4 into
    // Rerouting, while the clash on row 0 still shows as a clash.
    facts.rerouting = true;
    const auto rows = table_rows(shell.racks->front(), {}, facts, shell);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0].status, RowStatus::Clash);
    EXPECT_EQ(rows[0].members.size(), 2u);
    EXPECT_EQ(rows[4].status, RowStatus::Rerouting);
    EXPECT_EQ(rows[4].output_label, "Bus 5");
    EXPECT_EQ(rows[6].status, RowStatus::Reserved);
    EXPECT_EQ(rows[6].reserved, "Gone");
    EXPECT_EQ(rows[7].status, RowStatus::Free);
    EXPECT_FALSE(rows[7].output_label);
}

TEST(BankTable, CurrentWiringSaysWhereAPartPlays) {
    ShellState shell = parts_of(3);
    // score_channel already counts from one, so 7 prints as Ch 7, unlike the bank member on index
    // 2, which prints as Ch 3.
    shell.parts[2].score_channel = 7;
    racks::InstrumentRack dedicated;
    dedicated.id = 1;
    dedicated.path = "/p/Pad.vst3";
    dedicated.members = {member(0, std::nullopt)};
    racks::InstrumentRack bank;
    bank.id = 2;
    bank.path = "/p/Pad.vst3";
    // Part 0 is a member of both racks, and its dedicated instrument is the one reported.
    bank.members = {member(1, 2), member(0, 3)};
    bank.bank = racks::BankMeta{};
    bank.bank->number = 3;
    quova_app_shell::install_instrument_racks(shell, {dedicated, bank});
    EXPECT_EQ(current_wiring(shell, {}, 0), "Pad (dedicated)");
    EXPECT_EQ(current_wiring(shell, {}, 1), "Bank 3 · Ch 3");
    EXPECT_EQ(current_wiring(shell, {}, 2), "GM · Ch 7");
    shell.parts[2].score_channel.reset();
    EXPECT_EQ(current_wiring(shell, {}, 2), "GM");
}

TEST(BankTable, TypedTextIsKeptWhileFocusedCommittedOnLeavingAndDroppedOnEscape) {
    struct Case {
        bool focused, escape, lost_focus;
        std::string typed, current;
        bool keep;
        std::optional<std::string> commit;
    };
    // The columns are focused, escape, lost_focus, typed and current, then the expected keep and
    // commit. No commit and an empty commit differ: nullopt leaves the name alone, an empty string
    // clears it.
    const std::vector<Case> cases{
        {true, false, false, "Stri", "Winds", true, std::nullopt},
        {false, false, true, "Strings", "Winds", false, "Strings"},
        {false, false, true, "  Winds ", "Winds", false, std::nullopt},  // only white space around the old text
        {false, false, true, "", "Winds", false, ""},                    // clearing the name is a rename
        {true, true, false, "Strings", "Winds", false, std::nullopt},    // Escape while typing
        {false, true, true, "Strings", "Winds", false, std::nullopt},
        {false, false, false, "Strings", "Winds", false, std::nullopt},  // not the field being edited
    };
    for (const auto& c : cases) {
        const auto outcome = field_outcome(c.focused, c.escape, c.lost_focus, c.typed, c.current);
        EXPECT_EQ(outcome.keep, c.keep) << c.typed;
        EXPECT_EQ(outcome.commit, c.commit) << c.typed;
    }
}

TEST(BankTable, PlaybackThenAFrozenPartLockTheWiringButAParkedBankIsNeverFrozen) {
    ShellState shell = parts_of(2);
    // This rack is handed straight to lock_reason and is not installed, so only the part indices
    // of its members tie it to the shell.
    racks::InstrumentRack bank;
    bank.id = 5;
    bank.members = {member(0, 0), member(1, 1)};
    bank.bank = racks::BankMeta{};
    bank.bank->number = 2;
    EXPECT_FALSE(lock_reason(shell, bank, false));
    // The flags go by part index, and one frozen member, part 1, is enough to lock the whole bank.
    shell.part_frozen = {false, true};
    EXPECT_EQ(lock_reason(shell, bank, false), "Unfreeze Bank 2 to change its wiring");
    EXPECT_FALSE(lock_reason(shell, bank, true));
    // Part 1 is still frozen, so the answers below also show that playback takes precedence and,
    // unlike freezing, locks a parked bank too.
    shell.transport = quova_app_shell::Transport::Playing;
    EXPECT_EQ(lock_reason(shell, bank, false), "Stop playback to change wiring");
    EXPECT_EQ(lock_reason(shell, bank, true), "Stop playback to change wiring");
}

}  // namespace
}  // namespace quova_app_views_banks
