/*
 * Covers a rack return's strip, first through its rule functions and then in the drawn pane. A
 * return that carries the shared output of a whole bank acts as the bank's strip, so its freeze
 * button depends on the member parts and not on the return alone. The last two tests draw the full
 * mixer and read the edit or freeze request that the pane leaves in its action.
 */
#include "quova/app/views/mixer/return_strip_rules.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "../../racks/rack_fixture.h"
#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/mixer/mixer_pane.h"

namespace quova_app_views_mixer {
namespace {

namespace action = quova_app_racks::freeze_action;
namespace play = quova_app_racks::play;
using namespace quova_app_racks_tests;

// Builds rack 7 with two members and one return for each bus given, with ids counting from 1.
// Buses 1, 0, 0 therefore give returns 1, 2 and 3 at indexes 0, 1 and 2.
InstrumentRack shared_bank(std::vector<std::uint32_t> buses) {
    InstrumentRack bank = quova_app_racks_tests::bank(7, 2, {member(0, 0, 0), member(1, 1, 1)});
    bank.bank->output_mode = BankOutputMode::SharedMain;
    RackReturnId id = 1;
    for (std::uint32_t bus : buses)
        bank.returns.push_back(ret(id++, bus));
    return bank;
}

TEST(ReturnStrip, BankStripIsTheFirstReturnOnTheMainOutput) {
    EXPECT_FALSE(is_bank_strip(shared_bank({1, 2}), 0));
    EXPECT_FALSE(is_bank_strip(shared_bank({1, 2}), 1));
    // Bus 0 is the main output. Indexes 1 and 2 both use it, but only the first of them stands for
    // the bank.
    const InstrumentRack bank = shared_bank({1, 0, 0});
    EXPECT_TRUE(is_bank_strip(bank, 1));
    EXPECT_FALSE(is_bank_strip(bank, 2));
    InstrumentRack per_part = bank;
    per_part.bank->output_mode = BankOutputMode::PerPart;
    EXPECT_FALSE(is_bank_strip(per_part, 1));
}

TEST(ReturnStrip, BlankLabelFallsBackToTheBankThenTheReturnNumber) {
    RackReturnRoute r = ret(3, 0);
    // Spaces and tabs count as no label. The text then comes from the bank if one is given, and
    // otherwise from the return's id.
    r.label = "  \t";
    EXPECT_EQ(return_plate_text(r, std::nullopt), "Return 3");
    EXPECT_EQ(return_plate_text(r, bank_label(2, std::string("Strings"))), "Strings (Bank 2)");
    EXPECT_EQ(bank_label(4, std::nullopt), "Bank 4");
    r.label = "Room";
    EXPECT_EQ(return_plate_text(r, std::string("Bank 2")), "Room");
}

TEST(ReturnStrip, BankFreezeIsBlockedByAMutedOrSoloedMemberUnlessOneIsFrozen) {
    const InstrumentRack bank = shared_bank({0});
    // Part 1 is not muted but soloed, which is enough to block the bank.
    const std::vector<quova_app_racks::PartMixSwitches> soloed{{1, false, true}};
    const bool none_frozen[] = {false, false};
    const bool one_frozen[] = {false, true};
    // The span presents the rack as a list of one without copying it, so the rack must outlive the
    // view.
    const SharedOutputView blocked{std::span(&bank, 1), none_frozen, soloed};
    EXPECT_EQ(bank_freeze_outcome(blocked, bank, {}),
              quova_app_racks::FreezeButtonAction(
                  action::Disabled{"Unmute and unsolo this bank's parts before freezing — they share one output"}));
    const SharedOutputView frozen_member{std::span(&bank, 1), one_frozen, soloed};
    // The same solo no longer blocks once a member is frozen.
    EXPECT_EQ(bank_freeze_outcome(frozen_member, bank, {}), quova_app_racks::FreezeButtonAction(action::Freeze{}));
    const PartPlayStatus freezing = play::Freezing{};
    // The view is still the blocked one, so a freeze in progress is decided before the mute and
    // solo check and can always be cancelled.
    EXPECT_EQ(bank_freeze_outcome(blocked, bank, {.first_member_status = &freezing}),
              quova_app_racks::FreezeButtonAction(action::CancelFreeze{}));
    // An open editor, an export and a soloed part all apply here, and the export's message is the
    // one shown.
    EXPECT_EQ(bank_freeze_outcome(blocked, bank, {.editor_on_member = true, .export_running = true}),
              quova_app_racks::FreezeButtonAction(action::Disabled{"Wait for the export to finish, then freeze."}));
}

TEST(ReturnStrip, ArrowsStepAFocusedKnobAndFader) {
    // Two steps of 0.01 take 0.7 to 0.72. One such step takes 0.48 to 0.49, close enough to the
    // middle to snap to 0.5, and steps past the end stop at 1.
    EXPECT_NEAR(stepped_pan_value(0.7f, 2, true), 0.72f, 1e-6f);
    EXPECT_EQ(stepped_pan_value(0.48f, 1, true), 0.5f);
    EXPECT_EQ(stepped_pan_value(0.98f, 3, false), 1.0f);
    // The fader moves by 0.02 a step and stops at the top given last: 0.99 + 0.02 would be 1.01
    // but gives 0.995.
    EXPECT_NEAR(stepped_fader_fraction(0.5f, -1, false, 1.0f), 0.48f, 1e-6f);
    EXPECT_EQ(stepped_fader_fraction(0.99f, 1, false, 0.995f), 0.995f);
}

// Shows two part strips followed by the strip of a bank on the main output. Searches for a label
// that they share therefore find the parts at indexes 0 and 1 and the bank at 2.
struct ReturnFixture {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(2), 1);
    quova_app_shell::NoAudioOutput audio{"test"};
    MixerFreezeView freeze;
    std::optional<quova_app_shell::RackReturnMixEdit> edit;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 500}};

    ReturnFixture() {
        shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{shared_bank({0})});
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [this](gui::Ui& ui) {
                quova_app_shell::NativeShellAction action;
                mixer_pane_ui(ui, shell, audio, freeze, TrackSoundContext{}, action);
                // The action lasts for one frame, so a reported edit is kept here until a test
                // resets it. It is only recorded and never applied to the rack in the shell.
                if (action.rack_return_mix)
                    edit = action.rack_return_mix;
            });
        });
        h.run();
    }
    // The return's mute button, the second "Mute" of the console.
    gui::Vec2 return_mute() const { return h.find_all("Mute").at(2).rect.center(); }
};

TEST(ReturnStrip, EnterOnAFocusedMuteFlipsItOnceAndIsReported) {
    ReturnFixture f;
    f.h.click_at(f.return_mute());
    f.h.run();
    ASSERT_TRUE(f.edit);
    EXPECT_TRUE(f.edit->mute);
    EXPECT_EQ(f.edit->rack, 7u);
    EXPECT_EQ(f.edit->return_id, 1u);
    // Cleared so that the next edit can only come from the key press.
    f.edit.reset();
    f.h.key(gui::Key::Enter);
    f.h.run();
    ASSERT_TRUE(f.edit);
    // True again and not false: the first edit was never applied, so the return is still unmuted
    // when Enter flips it.
    EXPECT_TRUE(f.edit->mute);
}

TEST(ReturnStrip, BankStripFreezeNamesTheFirstMemberPart) {
    ReturnFixture f;
    EXPECT_EQ(f.h.find_all("Freeze").size(), 3u);
    // Only part 0 has a status. The bank's strip goes by its first member, so its button now
    // unfreezes.
    f.freeze.part_status = {play::Frozen{}};
    quova_app_shell::NativeShellAction seen;
    f.h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            quova_app_shell::NativeShellAction action;
            mixer_pane_ui(ui, f.shell, f.audio, f.freeze, TrackSoundContext{}, action);
            if (action.unfreeze_part)
                seen = std::move(action);
        });
    });
    // Draws the pane with the new body and status before the click looks up the button.
    f.h.run();
    f.h.click_at(f.h.find_all("Freeze").at(2).rect.center());
    f.h.run();
    // The request carries the first member's part index, not the id of the rack or the return.
    EXPECT_EQ(seen.unfreeze_part, std::optional<std::size_t>(0));
}

}  // namespace
}  // namespace quova_app_views_mixer
