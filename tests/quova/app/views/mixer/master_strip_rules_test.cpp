/*
 * Tests the master strip's decisions as plain functions, with no window: when the strip is drawn,
 * what its fader does, what the Freeze All button offers and where the bands lie. Inputs are
 * passed in directly, so each limit can be hit exactly.
 */
#include "quova/app/views/mixer/master_strip_rules.h"

#include <cmath>

#include <gtest/gtest.h>

#include "quova/app/views/mixer/level_laws.h"

namespace quova_app_views_mixer {
namespace {

TEST(MasterStripRules, DrawnOnlyWithinAStripWidthOfTheViewport) {
    // Five strips put the master from 494 to 582.
    EXPECT_TRUE(master_strip_visible(0, 406, 5));
    // The margin is one strip width of 88 on both sides. The view's right edge must reach 494 - 88
    // = 406 and its left edge may go up to 582 + 88 = 670, both limits included.
    EXPECT_FALSE(master_strip_visible(0, 405, 5));
    EXPECT_TRUE(master_strip_visible(670, 900, 5));
    EXPECT_FALSE(master_strip_visible(671, 900, 5));
}

TEST(MasterStripRules, FaderNeverBoostsAndResetsToTheStartingLevel) {
    // Full travel gives a gain of 1, where a part fader would go on to about +6 dB.
    const MasterGainChange top = master_gain_change(1, 0.5f);
    EXPECT_EQ(top.gain, 1.0f);
    EXPECT_TRUE(top.store);
    EXPECT_FLOAT_EQ(fraction_gain(master_fader_top_fraction()), 1);
    const MasterGainChange reset = master_gain_change(master_fader_reset_fraction(), 1);
    EXPECT_NEAR(reset.gain, std::pow(10.0f, -9.897001f / 20), 1e-6f);
    EXPECT_NEAR(reset.gain, 0.32f, 1e-4f);
    // The audio side hears every move; the stored volume changes only when the gain does.
    const MasterGainChange same = master_gain_change(master_fader_reset_fraction(), reset.gain);
    EXPECT_FALSE(same.store);
    EXPECT_EQ(master_gain_change(0, 0.5f).gain, 0);
}

TEST(MasterStripRules, FreezeAllOffersCancelWhileABatchRunsEvenDuringAnExport) {
    struct Case {
        bool batch, exporting, freezable;
        FreezeAllOutcome outcome;
        bool dimmed;
        std::string_view hover;
    };
    // The rows show the order of the checks: a running batch decides first, then an export, then
    // whether anything can be frozen. The second row has something to freeze and is still blocked.
    const Case cases[] = {
        {true, true, false, FreezeAllOutcome::Cancel, false, "Cancel the freeze in progress."},
        {false, true, true, FreezeAllOutcome::Blocked, true, "Wait for the export to finish, then freeze."},
        {false, false, false, FreezeAllOutcome::Blocked, true, "There is nothing to freeze right now."},
        {false, false, true, FreezeAllOutcome::FreezeAll, false, "Freeze every eligible part"},
    };
    for (const Case& c : cases) {
        const FreezeAllButton b = freeze_all_button(c.batch, c.exporting, c.freezable);
        EXPECT_EQ(b.outcome, c.outcome) << c.hover;
        EXPECT_EQ(b.dimmed, c.dimmed) << c.hover;
        EXPECT_EQ(b.hover, c.hover);
    }
}

TEST(MasterStripRules, ProgressCountsTheRunningPartsShare) {
    // One part done and half of the next gives (1 + 50/100) / 4 = 0.375. A running part with a
    // total of 0 adds nothing, zero parts give 0, and an overshoot is held at 1.
    EXPECT_FLOAT_EQ(freeze_all_progress(1, 4, 50, 100), 0.375f);
    EXPECT_FLOAT_EQ(freeze_all_progress(1, 4, 50, 0), 0.25f);
    EXPECT_FLOAT_EQ(freeze_all_progress(3, 0, 1, 2), 0);
    EXPECT_FLOAT_EQ(freeze_all_progress(4, 4, 9, 2), 1);
    // Time 0 is midway between the limits 120 and 235.
    EXPECT_EQ(freeze_pulse_alpha(0), 177);
    for (double t = 0; t < 3; t += 0.1) {
        EXPECT_GE(freeze_pulse_alpha(t), 120);
        EXPECT_LE(freeze_pulse_alpha(t), 235);
    }
}

TEST(MasterStripRules, BandsAndMeterHalvesFitTheStrip) {
    const StripSpan span = master_span(0, 0);  // 14 to 102
    // Both bands are inset by 8 from the strip's sides and are 16 tall, with 8 between them.
    EXPECT_EQ(master_room_band(span, 32), gui::Rect::ltrb(22, 129, 94, 145));
    EXPECT_EQ(master_freeze_all_band(span, 32), gui::Rect::ltrb(22, 153, 94, 169));
    const auto [left, right] = master_meter_halves(gui::Rect::ltrb(79, 220, 85, 420));
    // The meter is 6 wide: two halves of 2.5 leave a gap of 1, and the outer edges stay where they
    // were.
    EXPECT_FLOAT_EQ(left.width(), 2.5f);
    EXPECT_FLOAT_EQ(right.width(), 2.5f);
    EXPECT_FLOAT_EQ(left.left(), 79);
    EXPECT_FLOAT_EQ(right.right(), 85);
}

}  // namespace
}  // namespace quova_app_views_mixer
