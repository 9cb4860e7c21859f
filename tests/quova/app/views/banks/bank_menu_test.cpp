// What a part's "Banks" menu offers, for parts inside a bank, outside every bank and on their own instrument.
#include "quova/app/views/banks/bank_menu.h"

#include <gtest/gtest.h>

#include "quova/app/shell/part_instruments.h"

namespace quova_app_views_banks::bank_menu {
namespace {

namespace racks = quova_app_racks;
using quova_app_shell::ShellState;
using State = BankEntry::State;

// Names count from one and indices from zero, so part 16 appears in messages as P17.
ShellState parts_of(std::size_t count) {
    ShellState shell;
    for (std::size_t i = 0; i < count; ++i) {
        quova_app_shell::PartRow row;
        row.name = "P" + std::to_string(i + 1);
        shell.parts.push_back(row);
    }
    return shell;
}

// A channel index picks the MIDI channel and the bus of the same number; with none, both routes
// stay at their defaults.
racks::RackMemberRoute member(std::size_t part, std::optional<std::uint8_t> channel) {
    racks::RackMemberRoute m;
    m.part_index = part;
    if (channel) {
        m.midi.value = racks::RackMidiRoute::Explicit{*channel};
        m.output.value = racks::RackMemberOutput::Bus{*channel};
    }
    return m;
}

// With no number the rack gets no bank data at all. It then shows as "Bank ?" when parts share it,
// or as a dedicated instrument when its one member has no channel.
racks::InstrumentRack bank(racks::RackId id, std::optional<std::uint16_t> number,
                           std::vector<racks::RackMemberRoute> members) {
    racks::InstrumentRack rack;
    rack.id = id;
    rack.path = "/p/Pad.vst3";
    rack.members = std::move(members);
    if (number) {
        rack.bank = racks::BankMeta{};
        rack.bank->number = *number;
    }
    return rack;
}

/// Bank 2 is full with parts 0 to 15, bank 1 holds part 16 alone, a shared rack without bank data holds parts 17
/// and 18, and part 19 plays its own instrument.
ShellState session() {
    // One part more than the racks below hold, so part 20 is outside every rack.
    ShellState shell = parts_of(21);
    std::vector<racks::RackMemberRoute> full;
    for (std::uint8_t c = 0; c < 16; ++c)
        full.push_back(member(c, c));
    // The ids run against the bank numbers, rack 1 being Bank 2 and rack 2 being Bank 1, so
    // sorting by id and sorting by number give different results.
    quova_app_shell::install_instrument_racks(
        shell, {bank(1, 2, full), bank(2, 1, {member(16, 0)}), bank(3, std::nullopt, {member(17, 0), member(18, 3)}),
                bank(4, std::nullopt, {member(19, std::nullopt)})});
    return shell;
}

TEST(BankMenu, EntriesGoByNumberAndSayWhetherThePartCanJoin) {
    const auto shell = session();
    const auto m = model(shell, 20, {}, {}, {});
    ASSERT_EQ(m.entries.size(), 3u);   // the dedicated instrument is no bank
    EXPECT_EQ(m.entries[0].rack, 3u);  // no bank data sorts first
    EXPECT_EQ(m.entries[1].rack, 2u);
    EXPECT_EQ(m.entries[2].rack, 1u);

    EXPECT_EQ(m.entries[1].state, State::Available);
    // P17 holds channel index 0, so the first free one is index 1, shown as Ch 2 and marked as the
    // suggestion.
    EXPECT_EQ(m.entries[1].detail(), "Ch 2");
    EXPECT_TRUE(m.entries[1].channels[1].suggested);
    EXPECT_EQ(m.entries[1].channels[0].disabled_reason(), "Ch 1 is used by P17");

    const auto& full = m.entries[2];
    EXPECT_EQ(full.state, State::Blocked);
    EXPECT_EQ(full.used, 16);
    EXPECT_EQ(full.reason, "Bank 2 is full (16 of 16) — New instance of Pad");
    // A full bank still offers a way on: another instance of the same plug-in, found by the same
    // path.
    ASSERT_TRUE(full.new_instance);
    EXPECT_EQ(full.new_instance->path, "/p/Pad.vst3");
    EXPECT_TRUE(full.detail().empty());

    EXPECT_FALSE(m.in_bank);
    EXPECT_FALSE(m.leave);
    ASSERT_TRUE(m.empty_note);
}

TEST(BankMenu, APartInABankMustLeaveItBeforeJoiningAnother) {
    const auto shell = session();
    const auto m = model(shell, 17, {}, {}, {});
    // Part 17 belongs to rack 3, which sorts first, and its channel index 0 is reported as 1.
    EXPECT_EQ(m.entries[0].state, State::Current);
    EXPECT_EQ(m.entries[0].channel, 1);
    // The part's own channel does not count as taken.
    EXPECT_FALSE(m.entries[0].channels[0].disabled_reason());
    EXPECT_EQ(m.entries[1].reason, "Remove P18 from Bank ? first");
    EXPECT_EQ(m.in_bank, "Remove P18 from Bank ? first");
    ASSERT_TRUE(m.leave);
    EXPECT_EQ(m.leave->label, "Remove from Bank ?");
    EXPECT_FALSE(m.leave->reason);  // part 19 stays behind
    EXPECT_EQ(m.delete_label, "Delete Bank ?…");
}

TEST(BankMenu, TheLastPartOfABankCanDeleteItButNotLeaveIt) {
    auto shell = session();
    auto m = model(shell, 16, {}, {}, {});
    // The leave action is present but carries a reason against it, whereas for a part outside
    // every bank it is absent altogether.
    ASSERT_TRUE(m.leave);
    EXPECT_EQ(m.leave->reason, "Last part of Bank 1 — its Pad state would be lost");
    EXPECT_FALSE(m.delete_blocked);

    // A reserved channel keeps the bank alive without the part.
    auto racks_now = *shell.racks;
    racks::UnplacedSlot slot;
    slot.voice_key = "Gone";
    slot.midi.value = racks::RackMidiRoute::Explicit{5};
    // Index 1 in install order is rack 2, which is Bank 1. The list being changed is a copy, so
    // the shell sees the slot only after the install below, and the model has to be built again.
    racks_now[1].bank->unplaced = {slot};
    quova_app_shell::install_instrument_racks(shell, racks_now);
    m = model(shell, 16, {}, {}, {});
    EXPECT_FALSE(m.leave->reason);
}

TEST(BankMenu, PlaybackAndFrozenPartsDisableTheWholeSection) {
    auto shell = session();
    shell.transport = quova_app_shell::Transport::Playing;
    EXPECT_EQ(model(shell, 17, {}, {}, {}).blocked, "Stop playback to change wiring");
    // Stopped again, so that the next reason can only come from the frozen part.
    shell.transport = quova_app_shell::Transport::Stopped;
    shell.part_frozen.assign(21, false);
    // The frozen part is not the one asked about. Parts 17 and 18 share rack 3, so the lock on one
    // reaches the other.
    shell.part_frozen[18] = true;
    const auto m = model(shell, 17, {}, {}, {});
    EXPECT_EQ(m.blocked, "Unfreeze Bank ? to change its wiring");
    EXPECT_EQ(m.delete_blocked, m.blocked);
    EXPECT_EQ(m.leave->reason, m.blocked);
}

TEST(BankMenu, APartOnItsOwnInstrumentIsToldWhatJoiningReplaces) {
    const auto shell = session();
    // Nothing but the path /p/Pad.vst3 names this instrument, so the label is the file name
    // without its ending.
    EXPECT_EQ(model(shell, 19, {}, {}, {}).dedicated, "Pad");
}

}  // namespace
}  // namespace quova_app_views_banks::bank_menu
