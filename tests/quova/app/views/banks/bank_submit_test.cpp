/*
 * Checks the steps between a choice in a bank menu and the wiring request it leaves behind.
 * new_bank_products boils the catalog and the preferences down to the plug-ins a new bank can use.
 * leave_bank_then reads the shell and puts a request to confirm, or a notice, into an
 * InstrumentRequests, and queues no wiring when the part is in no shared rack. The last test
 * covers the arrow swap in displayed text.
 */
#include "quova/app/views/banks/bank_submit.h"

#include <gtest/gtest.h>

#include "kavlo/vst3/id.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/views/banks/bank_view_helpers.h"

namespace quova_app_views_banks {
namespace {

namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using quova_app_catalog::InstrumentInfo;

// The uid must be valid class id text, since the parsed result is dereferenced at once to build
// the component.
InstrumentInfo instrument(std::string vendor, std::string name, std::string path, std::string uid) {
    InstrumentInfo row;
    row.vendor = std::move(vendor);
    row.name = std::move(name);
    row.path = std::move(path);
    row.uid = std::move(uid);
    row.component = std::make_shared<const quova_app_racks::InstrumentComponent>(
        quova_app_racks::InstrumentComponent::vst3(row.path, *kavlo::id::ClassId::from_str(row.uid)));
    return row;
}

TEST(NewBankProducts, CuratedFirstThenAdmittedOnceEachWhateverTheCase) {
    const auto surge = instrument("Surge Synth Team", "Surge XT", "/p/Surge.vst3", "abcdef0123456789abcdef0123456789");
    const auto kontakt =
        instrument("Native Instruments", "Kontakt 7", "/p/Kontakt.vst3", "aaaabbbbccccddddeeeeffff00001111");
    auto kontakt_again = kontakt;  // the same class, its id in upper case
    kontakt_again.uid = "AAAABBBBCCCCDDDDEEEEFFFF00001111";
    // Neither curated nor admitted by the preferences, so it must not appear: the four catalog
    // rows give two entries.
    const auto plain = instrument("Someone", "Pad", "/p/Pad.vst3", "99990000999900009999000099990000");
    quova_app_catalog::PluginPreferences preferences;
    // An override names the path and the class id together, and it is what lets this product in,
    // marked as advanced.
    preferences.bank_overrides.insert({surge.path, surge.uid});
    // Surge stands first in the catalog, so its second place in the result shows that curated
    // products are moved ahead.
    const std::vector<InstrumentInfo> catalog{surge, kontakt, kontakt_again, plain};
    const auto entries = bank_menu::new_bank_products(catalog, preferences);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Kontakt 7");
    EXPECT_FALSE(entries[0].advanced);
    EXPECT_EQ(entries[0].plugin.admission, racks::BankAdmission::Curated);
    EXPECT_EQ(entries[1].name, "Surge XT");
    EXPECT_TRUE(entries[1].advanced);
    EXPECT_EQ(entries[1].plugin.admission, racks::BankAdmission::Override);
}

racks::RackMemberRoute member(std::size_t part, std::optional<std::uint8_t> channel) {
    racks::RackMemberRoute m;
    m.part_index = part;
    if (channel) {
        m.midi.value = racks::RackMidiRoute::Explicit{*channel};
        m.output.value = racks::RackMemberOutput::Bus{*channel};
    }
    return m;
}

TEST(LeaveBankThen, OnlyAPartInASharedRackLeavesFirst) {
    quova_app_shell::ShellState shell;
    shell.parts.resize(3);
    for (std::size_t i = 0; i < 3; ++i)
        shell.parts[i].name = "P" + std::to_string(i + 1);
    racks::InstrumentRack dedicated;
    dedicated.id = 1;
    dedicated.path = "/p/Pad.vst3";
    // One member without a channel makes this a dedicated rack, so part 0 has no bank to leave.
    dedicated.members = {member(0, std::nullopt)};
    racks::InstrumentRack bank;
    bank.id = 2;
    bank.path = "/p/Kontakt.vst3";
    bank.uid = racks::RackClassRef::explicit_text("11112222333344445555666677778888");
    bank.members = {member(1, 0), member(2, 1)};
    bank.bank = racks::BankMeta{};
    quova_app_shell::install_instrument_racks(shell, {dedicated, bank});

    quova_app_shell::InstrumentRequests requests;
    // False says that there was nothing to leave, and the requests stay without any wiring.
    EXPECT_FALSE(bank_menu::leave_bank_then(shell, {}, 0, std::nullopt, requests));
    EXPECT_FALSE(requests.wiring_to_apply || requests.wiring_to_confirm);
    EXPECT_TRUE(bank_menu::leave_bank_then(shell, {}, 1, std::nullopt, requests));
    // Leaving a bank is confirmed first, and says it replaces the sound.
    ASSERT_TRUE(requests.wiring_to_confirm);
    EXPECT_TRUE(requests.wiring_to_confirm->replace_sound);
    EXPECT_TRUE(std::holds_alternative<wiring::op::Remove>(requests.wiring_to_confirm->op));

    // While playback runs the same request only says why not.
    shell.transport = quova_app_shell::Transport::Playing;
    // A fresh object, because the first one still holds the request to confirm.
    quova_app_shell::InstrumentRequests playing;
    // Still true although nothing is queued: part 2 does sit in a bank, and the notice carries the
    // reason.
    EXPECT_TRUE(bank_menu::leave_bank_then(shell, {}, 2, std::nullopt, playing));
    EXPECT_FALSE(playing.wiring_to_confirm || playing.wiring_to_apply);
    EXPECT_EQ(playing.notice, "Stop playback to change wiring");
}

TEST(BankViewHelpers, MenuPathsUseASafeArrow) {
    // The arrow is swapped when it has a space on both sides. With none, or with a space only
    // before it, the text stays as typed, as the next check shows.
    EXPECT_EQ(display_safe("Plug-in Manager ▸ Treat as bank"), "Plug-in Manager › Treat as bank");
    EXPECT_EQ(display_safe("a▸b ▸c"), "a▸b ▸c");
}

}  // namespace
}  // namespace quova_app_views_banks
