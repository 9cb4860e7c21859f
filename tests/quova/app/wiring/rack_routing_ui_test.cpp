/*
 * Drives the rack editor's draft from opening to outcome without a window. A test syncs a runtime
 * snapshot, opens a draft with begin_edit, changes it, then confirms; a submitted draft leaves the
 * editor and waits until accept_outcome reports back. Notices, confirmations and the held or
 * released assignment are state on the same ui object, so the order of calls matters. The last
 * test covers a separate confirmation that compares revisions.
 */
#include "quova/app/wiring/rack_routing_ui.h"

#include <gtest/gtest.h>

#include "wiring_fixture.h"

namespace {

using namespace quova_app_wiring_tests;
namespace racks = quova_app_racks;

struct Editor : ::testing::Test {
    std::vector<InstrumentRack> active{bank(1, 1, {member(0, 1, 0), member(1, 2, 1)})};
    racks::RackDocumentView document() const { return {active, {}, 5, 6}; }
    RackRoutingUi ui;

    // The snapshot of two stereo buses must be in place before begin_edit, because the draft's
    // request takes its runtime evidence from it.
    void SetUp() override { ui.sync_runtime({{{2, 2}, std::nullopt, 1, 0}}); }
};

TEST_F(Editor, OpensEditsAndKeepsItsDraftWhenTheRackIsGone) {
    ASSERT_TRUE(ui.begin_edit(document(), 1, {}));
    EXPECT_EQ(ui.request->runtime.bus_channels, (std::vector<std::size_t>{2, 2}));
    EXPECT_TRUE(ui.apply_edit(racks::edit::SetMemberChannel{0, 7}).has_value());
    // The bank has no member 9, so the edit is refused and the draft stays as it was.
    EXPECT_FALSE(ui.apply_edit(racks::edit::SetMemberChannel{9, 7}).has_value());
    EXPECT_FALSE(ui.begin_edit(document(), 42, {}));
    EXPECT_TRUE(std::holds_alternative<notice::RackGone>(*ui.notice));
    ASSERT_TRUE(ui.request.has_value());
    // The failed attempt to open rack 42 left the earlier draft alone, including its edit. Channel
    // 7 is the stored zero-based value.
    EXPECT_EQ(std::get<RackMidiRoute::Explicit>(ui.request->draft.members[0].midi.value).channel, 7);

    RackRoutingUi closed;
    EXPECT_FALSE(closed.apply_edit(racks::edit::Noop{}).has_value());
}

TEST_F(Editor, LocalConfirmationsApplyTheirEdit) {
    ASSERT_TRUE(ui.begin_edit(document(), 1, {}));
    ui.confirmation = confirm::DetachPart{1};
    const auto done = ui.confirm();
    ASSERT_TRUE(done.has_value());
    // The outer value says the confirmation went through; the empty inner one says there is
    // nothing to submit, since the detach changed only the draft.
    EXPECT_FALSE(done->has_value());
    EXPECT_EQ(ui.request->draft.members.size(), 1u);
}

TEST_F(Editor, ASubmitRetiresTheDraftAndReleasesTheAssignmentOnce) {
    ASSERT_TRUE(ui.begin_edit(document(), 1, {}));
    ASSERT_TRUE(ui.request_submit_confirmation(racks::edit::Dissolve{}, SubmitKind::Dissolve,
                                               RackPendingAssignment{0, std::nullopt})
                    .has_value());
    auto submitted = ui.confirm();
    ASSERT_TRUE(submitted.has_value() && submitted->has_value());
    EXPECT_EQ((*submitted)->draft.disposition, racks::RackDraftDisposition::Dissolve);
    EXPECT_TRUE(ui.awaiting_apply);
    EXPECT_FALSE(ui.request.has_value());
    EXPECT_EQ(ui.take_retired().size(), 1u);
    ui.accept_outcome(document(), outcome::Applied{});
    EXPECT_FALSE(ui.awaiting_apply);
    ASSERT_TRUE(ui.released_assignment.has_value());
    EXPECT_EQ(ui.released_assignment->part_index, 0u);
    // Cleared by hand so that a second release, if the repeated outcome caused one, would show.
    ui.released_assignment.reset();
    ui.accept_outcome(document(), outcome::Applied{});
    EXPECT_FALSE(ui.released_assignment.has_value());
}

TEST_F(Editor, ARetainedDraftKeepsItsEvidenceUntilReviewed) {
    ASSERT_TRUE(ui.begin_edit(document(), 1, {}));
    RackDraftApplyRequest sent = *ui.request;
    ui.accept_outcome(document(), outcome::Retained{sent, 1});
    ui.sync_runtime({{{2, 2, 2}, std::nullopt, 1, 0}});
    // The retained draft still shows the two buses it was sent with; the third arrives only once
    // the validation is reviewed.
    EXPECT_EQ(ui.request->runtime.bus_channels, (std::vector<std::size_t>{2, 2}));
    ui.review_validation();
    EXPECT_FALSE(ui.notice.has_value());
    EXPECT_EQ(ui.request->runtime.bus_channels, (std::vector<std::size_t>{2, 2, 2}));
}

TEST_F(Editor, ABlockedAssignmentOffersAConversion) {
    ui.accept_outcome(document(), outcome::SharedRackBlocks{std::nullopt, 1, 1});
    ASSERT_TRUE(ui.confirmation.has_value());
    EXPECT_TRUE(std::holds_alternative<notice::SharedAssignment>(*ui.notice));
    ui.cancel_confirmation();  // the held assignment goes with it
    EXPECT_FALSE(ui.pending_assignment.has_value());
    EXPECT_FALSE(ui.released_assignment.has_value());

    ui.accept_outcome(document(), outcome::SharedRackBlocks{std::nullopt, 1, 1});
    auto submitted = ui.confirm();
    ASSERT_TRUE(submitted.has_value() && submitted->has_value());
    EXPECT_TRUE(ui.awaiting_apply);
    EXPECT_EQ(ui.pending_assignment->part_index, 1u);

    // Rack 77 is not in the document, so no conversion can be offered and the assignment of part 0
    // is released at once.
    ui.accept_outcome(document(), outcome::SharedRackBlocks{std::nullopt, 77, 0});
    EXPECT_TRUE(std::holds_alternative<notice::RackGone>(*ui.notice));
    EXPECT_EQ(ui.released_assignment->part_index, 0u);
}

TEST(WiringConfirm, AStaleWiringIsDropped) {
    WiringConfirmUi confirm_ui;
    WiringRequest request{{}, std::nullopt, op::Remove{0}, false};
    request.plan.apply.draft.routing_revision = 3;
    request.plan.apply.draft.projection_revision = 4;
    confirm_ui.pending = request;
    // The routing revision 3 matches but the projection revision is 5 instead of 4. One mismatch
    // is enough, and the refusal also clears the pending request.
    EXPECT_FALSE(confirm_ui.confirm(3, 5).has_value());
    EXPECT_FALSE(confirm_ui.pending.has_value());
    confirm_ui.pending = request;
    EXPECT_TRUE(confirm_ui.confirm(3, 4).has_value());
}

}  // namespace
