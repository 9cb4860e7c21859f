/*
 * Checks the play status kept per part and the freeze rules for banks whose members share one
 * output. The board tests follow its revision, which tells a reader whether a status really
 * changed. The shared output tests build one view from racks, frozen flags and mixer switches,
 * then ask it what a click on a part or on the bank may do.
 */
#include "quova/app/racks/part_status.h"

#include <gtest/gtest.h>

#include "quova/app/racks/shared_output.h"
#include "rack_fixture.h"

namespace {

using namespace quova_app_racks_tests;

TEST(PartStatusBoard, OnlyRealChangesRaiseTheRevision) {
    PartStatusBoard board = PartStatusBoard::fresh();
    const PartStatusBoard next = PartStatusBoard::fresh();
    EXPECT_EQ(next.identity, board.identity + 1);
    board.statuses.assign(2, play::Ready{});

    // The board holds parts 0 and 1, so index 2 is refused and the revision stays put.
    EXPECT_FALSE(board.set(2, play::Opening{}));
    EXPECT_EQ(board.revision, 0u);
    EXPECT_TRUE(board.set(0, play::Failed{"worker lost"}));
    // The result only says that the index exists: repeating an equal status returns true but
    // leaves the revision at 1.
    EXPECT_TRUE(board.set(0, play::Failed{"worker lost"}));
    EXPECT_EQ(board.revision, 1u);
    EXPECT_TRUE(board.set(0, play::Failed{"refused"}));
    EXPECT_TRUE(board.set(1, play::Freezing{3, 10}));
    // Progress counts as a change: a new failure text and two freezing steps take the revision
    // from 1 to 4.
    EXPECT_TRUE(board.set(1, play::Freezing{4, 10}));
    EXPECT_EQ(board.revision, 4u);
}

TEST(PartStatusBoard, FreezeViewPrefersRunningJobThenFrozenAudio) {
    const PartPlayStatus opening = play::Opening{};
    // Progress is packed into one 64-bit value, 3 in the upper half and 8 in the lower. The
    // operand must be widened before the shift, since shifting a 32-bit int by 32 is undefined.
    EXPECT_EQ(freeze_view_status(opening, {.running_job_progress = (std::uint64_t{3} << 32) | 8}),
              PartPlayStatus(play::Freezing{3, 8}));
    EXPECT_EQ(freeze_view_status(opening, {.marked_frozen = true, .frozen_audio_present = true}),
              PartPlayStatus(play::Frozen{}));
    // The frozen mark alone is not enough; without the audio the part keeps its underlying status.
    EXPECT_EQ(freeze_view_status(opening, {.marked_frozen = true}), opening);
}

TEST(SharedOutput, SharedMainBanksFreezeOnlyWhole) {
    InstrumentRack shared_bank = bank(1, 1, {member(0, 0, 0), member(1, 1, 1)});
    shared_bank.bank->output_mode = BankOutputMode::SharedMain;
    shared_bank.returns = {ret(1, 0)};
    std::vector racks{shared_bank, bank(2, 2, {member(2, 0, 0)})};
    const bool frozen[] = {false, false, false};
    const PartMixSwitches controls[] = {{1, true, false}};
    SharedOutputView view{racks, frozen, controls};

    EXPECT_EQ(shared_member_parts(racks), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(shared_output_bank_count(racks), 1u);
    InstrumentRack empty_shared = bank(3, 3, {});
    empty_shared.bank->output_mode = BankOutputMode::SharedMain;
    // A shared bank without members is not counted.
    EXPECT_EQ(shared_output_bank_count(std::vector{empty_shared, dedicated(4, 0)}), 0u);
    EXPECT_TRUE(is_shared_output_member(racks, 1));
    EXPECT_FALSE(is_shared_output_member(racks, 2));
    EXPECT_FALSE(is_shared_output_member(racks, 7));
    EXPECT_EQ(member_freeze_click(view, 0, freeze_action::Freeze{}),
              FreezeButtonAction(freeze_action::Disabled{
                  "This bank uses one shared output — freeze it from the bank strip in the mixer"}));
    // Only Freeze is replaced for a shared member; a retry passes through unchanged.
    EXPECT_EQ(member_freeze_click(view, 0, freeze_action::RetryVoice{}),
              FreezeButtonAction(freeze_action::RetryVoice{}));
    EXPECT_EQ(member_freeze_click(view, 2, freeze_action::Unfreeze{}), FreezeButtonAction(freeze_action::Unfreeze{}));

    EXPECT_EQ(bank_freeze_blocker(view, shared_bank),
              "Unmute and unsolo this bank's parts before freezing — they share one output");
    EXPECT_FALSE(render_still_honours_mixer(view, shared_bank));

    // A frozen member lifts both rules.
    const bool one_frozen[] = {true, false, false};
    // This view differs from the first only in the frozen flag of part 0, a member of the shared
    // bank.
    SharedOutputView thawing{racks, one_frozen, controls};
    EXPECT_EQ(bank_freeze_blocker(thawing, shared_bank), std::nullopt);
    EXPECT_TRUE(render_still_honours_mixer(thawing, shared_bank));
}

}  // namespace
