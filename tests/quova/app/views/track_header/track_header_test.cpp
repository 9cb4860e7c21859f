/*
 * Checks the decisions behind a track header separately from drawing them. Layout is computed from
 * a row rectangle, the freeze key's outcome from a play status and a few facts, and the route
 * chip's plan from measured text widths, so the tests pass plain values and compare plain results.
 * The freeze outcome feeds the hover text, which also needs the status to word its reason.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quova/app/views/track_header/freeze_button.h"
#include "quova/app/views/track_header/route_chip.h"
#include "quova/app/views/track_header/track_button.h"
#include "quova/app/views/track_header/track_header_layout.h"

namespace quova_app_views_track_header {
namespace {

namespace act = quova_app_racks::freeze_action;
namespace play = quova_app_racks::play;
using quova_app_racks::InstrumentRack;
using quova_app_racks::SharedOutputView;

TEST(TrackHeaderLayout, WideRowGetsFullKeysANameAndAMeter) {
    const auto l = track_header_layout(gui::Rect::ltrb(0, 0, 300, 70), true);
    // Three keys of 20 with gaps of 4 make 68, set 8 in from the right edge: they start at 224,
    // 248 and 272. The name stops 6 before the first key.
    EXPECT_EQ(l.buttons[0], gui::Rect::ltrb(300 - 8 - 68, 5, 300 - 8 - 48, 21));
    EXPECT_EQ(l.buttons[2].right(), 292);
    EXPECT_EQ(l.name_rect, gui::Rect::ltrb(17, 5, 224 - 6, 18));
    EXPECT_EQ(l.meter_rect, gui::Rect::ltrb(6, 64, 294, 67));
    EXPECT_TRUE(l.tall);
    ASSERT_TRUE(l.has_detail_row);
    EXPECT_EQ(l.detail_button_rect, gui::Rect::ltrb(272, 25, 292, 41));
    EXPECT_EQ(l.detail_rect, gui::Rect::ltrb(17, 24, 266, 24 + 36));
}

TEST(TrackHeaderLayout, NarrowRowShrinksKeysBeforeTheName) {
    // 31 + 72 + 50 points: 50 of key room gives gaps of 2 and keys of 15.33.
    const auto l = track_header_layout(gui::Rect::ltrb(0, 0, 153, 40), false);
    // Two gaps of 2 take 4 of the 50 points, and the three keys share the other 46.
    EXPECT_FLOAT_EQ(l.buttons[0].width(), 46.0f / 3);
    EXPECT_NEAR(l.buttons[1].left() - l.buttons[0].right(), 2, 1e-4);
    // A very narrow row keeps keys of 10 points even when they overrun the name.
    const auto tiny = track_header_layout(gui::Rect::ltrb(0, 0, 60, 40), false);
    EXPECT_FLOAT_EQ(tiny.buttons[0].width(), 10);
    // The keys overrun the room for the name here, and its width stops at 0 instead of turning
    // negative.
    EXPECT_EQ(tiny.name_rect.width(), 0);
}

TEST(TrackHeaderLayout, ShortOrNarrowRowsHaveNoDetailRow) {
    struct Case {
        gui::Rect row;
        bool detail;
    };
    // Heights 49 and 50 sit on either side of the limit for a detail row. The last row is tall
    // enough but only 56 wide, so width alone can rule the row out as well.
    const std::vector<Case> cases{{gui::Rect::ltrb(0, 0, 300, 29), false},
                                  {gui::Rect::ltrb(0, 0, 300, 49), false},
                                  {gui::Rect::ltrb(0, 0, 300, 50), true},
                                  {gui::Rect::ltrb(0, 0, 56, 70), false}};
    for (const auto& c : cases) {
        const auto l = track_header_layout(c.row, true);
        EXPECT_EQ(l.has_detail_row, c.detail) << c.row.width() << "x" << c.row.height();
        if (!c.detail) {
            EXPECT_FALSE(l.has_detail_button);
            EXPECT_EQ(l.detail_rect, gui::Rect{});
        }
    }
}

TEST(FreezeKey, OutcomeFollowsTheRulesInOrder) {
    const SharedOutputView none{};
    struct Case {
        PartPlayStatus status;
        FreezeKeyFacts facts;
        FreezeButtonAction outcome;
    };
    // Each case sets facts that a later rule would also act on. A running export wins over an open
    // editor, and an open editor blocks even a frozen part. Freezing, Frozen and Failed then give
    // their own action although the second fact is false; that fact matters only once none of them
    // applies, as Opening and OverBudget show.
    const std::vector<Case> cases{
        {play::Ready{}, {0, true, true, true}, act::Disabled{"Wait for the export to finish, then freeze."}},
        {play::Frozen{}, {0, true, true, false}, act::Disabled{"Close the plugin editor before freezing this part."}},
        {play::Freezing{1, 2}, {0, false, false, false}, act::CancelFreeze{}},
        {play::Frozen{}, {0, false, false, false}, act::Unfreeze{}},
        {play::Failed{"gone"}, {0, false, false, false}, act::RetryVoice{}},
        {play::Opening{}, {0, true, false, false}, act::Freeze{}},
        {play::OverBudget{}, {0, false, false, false}, act::Disabled{"This part has nothing to freeze yet."}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(freeze_click_outcome(c.status, c.facts, none), c.outcome) << c.status.index();
    }
}

TEST(FreezeKey, HoverTextExplainsTheOutcome) {
    const SharedOutputView none{};
    const PartPlayStatus over = play::OverBudget{};
    EXPECT_EQ(freeze_hover_text(freeze_click_outcome(over, {0, false, false, false}, none), over),
              "This part has nothing to freeze yet.");
    // With the same status, the outcome selects the text: a blocked key gives its reason, while a
    // key that can freeze explains the voice budget.
    EXPECT_EQ(freeze_hover_text(freeze_click_outcome(over, {0, true, false, false}, none), over),
              "Voice budget reached — freeze this part to play it without a live voice");
    const PartPlayStatus failed = play::Failed{"The plug-in crashed"};
    // The message stored in a Failed status leads the text. With another status there is no
    // message to quote, so the plain sentence stands alone.
    EXPECT_EQ(freeze_hover_text(act::RetryVoice{}, failed), "The plug-in crashed — click to retry this part's voice");
    EXPECT_EQ(freeze_hover_text(act::RetryVoice{}, play::Ready{}), "Retry this part's voice");
}

TEST(FreezeKey, SharedOutputBankMemberFreezesOnlyWithItsBank) {
    InstrumentRack bank;
    bank.id = 1;
    bank.bank = quova_app_racks::BankMeta{};
    bank.bank->output_mode = quova_app_racks::BankOutputMode::SharedMain;
    bank.members.resize(2);
    bank.members[0].part_index = 0;
    bank.members[1].part_index = 1;
    const std::vector<InstrumentRack> racks{bank};
    const SharedOutputView view{racks, {}, {}};
    // Elsewhere a Frozen part gives Unfreeze, but a member of a shared-output bank is blocked in
    // both states, because its sound cannot be separated from that of the other members.
    for (const PartPlayStatus& s : std::vector<PartPlayStatus>{play::Ready{}, play::Frozen{}}) {
        const auto outcome = freeze_click_outcome(s, {1, true, false, false}, view);
        EXPECT_TRUE(is_blocked(outcome));
        EXPECT_EQ(std::get<act::Disabled>(outcome).reason,
                  "This bank uses one shared output — freeze it from the bank strip in the mixer");
    }
    // The bank blocks only starting or undoing a freeze. Cancelling one that is running and
    // retrying a failed voice still work on a single member.
    EXPECT_EQ(freeze_click_outcome(play::Freezing{}, {1, true, false, false}, view),
              FreezeButtonAction{act::CancelFreeze{}});
    EXPECT_EQ(freeze_click_outcome(play::Failed{"x"}, {1, true, false, false}, view),
              FreezeButtonAction{act::RetryVoice{}});
}

TEST(TrackKey, LitFaceDarkensBelowAndLightensItsEdge) {
    // Each channel is scaled by 0.6: 255 becomes 153 (0x99), 100 becomes 60 (0x3C) and 50 becomes
    // 30 (0x1E). On black the edge gains 30% of 255, 76.5, rounded up to 77 (0x4D).
    EXPECT_EQ(lit_face_bottom(0xFF6432), 0x993C1E);
    EXPECT_EQ(lit_face_edge(0x000000), 0x4D4D4D);
}

// The ladder runs from the longest caption to the shortest, and the flag on each step says whether
// it may be elided. The widths in RouteMetrics follow the same order, then come those of the
// target and the alternative label.
RouteChipRoute bank_route() {
    RouteChipRoute r;
    r.ladder = {{"Bank 2 · Grand Piano Deluxe", true}, {"Bank 2", false}};
    r.target_label = "Stereo out";
    r.shows_lamp = true;
    return r;
}

TEST(RouteChip, WideChipShowsTheLongestCaptionAndTheChevron) {
    const RouteMetrics m{{150, 40}, 50, 0};
    const auto plan = plan_route_chip(bank_route(), m, 300, 300);
    ASSERT_EQ(plan.caption, std::size_t{0});
    EXPECT_FALSE(plan.caption_elided);
    EXPECT_TRUE(plan.lamp);
    EXPECT_TRUE(plan.chevron);
    // The target's 50 points are part of the 70 kept at the right, which puts the separator at
    // 230.
    EXPECT_FLOAT_EQ(plan.separator, 300 - (50 + 6 + 14));
}

TEST(RouteChip, TighterChipElidesOrFallsToAShorterStep) {
    const RouteMetrics m{{150, 40}, 50, 0};
    // 160 wide: room for the short step whole after the elidable long one is judged against it.
    const auto plan = plan_route_chip(bank_route(), m, 160, 160);
    ASSERT_TRUE(plan.caption);
    EXPECT_EQ(*plan.caption, 0u);
    EXPECT_TRUE(plan.caption_elided);
    auto plain = bank_route();
    // Beside the target's 50 points at most 110 are left, too few for the caption of 150. An
    // elidable step is kept and cut short; once that is forbidden, the plan moves on to the step
    // of 40, which fits whole.
    plain.ladder[0].elidable = false;
    const auto shorter = plan_route_chip(plain, m, 160, 160);
    ASSERT_EQ(shorter.caption, std::size_t{1});
    EXPECT_FALSE(shorter.caption_elided);
}

TEST(RouteChip, ChipNarrowerThanItsTargetShowsOnlyTheTarget) {
    auto route = bank_route();
    route.alternative_label = "Piano";
    route.faulty = true;
    const RouteMetrics m{{150, 40}, 50, 30};
    // The target needs 50 points and the chip has 40. Everything else gives way, even the fault
    // mark and the alternative that this route asks for.
    const auto plan = plan_route_chip(route, m, 40, 40);
    EXPECT_FALSE(plan.caption);
    EXPECT_FALSE(plan.lamp);
    // The lamp's slot keeps its 7 points although the lamp itself is not drawn.
    EXPECT_FLOAT_EQ(plan.lamp_slot, 7);
    EXPECT_EQ(plan.alternative, AlternativeForm::None);
    EXPECT_FALSE(plan.fault_mark);
    EXPECT_FALSE(plan.chevron);
}

}  // namespace
}  // namespace quova_app_views_track_header
