/*
 * Checks the conversions between gain and fader travel, and between pan from -1 to 1 and knob
 * values from 0 to 1. Zero, negative and NaN gains all land at the bottom of the rail.
 */
#include "quova/app/views/mixer/level_laws.h"

#include <cmath>

#include <gtest/gtest.h>

#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

TEST(LevelLaws, FaderFractionAndGainFollowTheMeterAxis) {
    EXPECT_EQ(gain_fraction(0), 0);
    EXPECT_EQ(gain_fraction(-1), 0);
    EXPECT_EQ(gain_fraction(std::nanf("")), 0);
    EXPECT_FLOAT_EQ(gain_fraction(1), 5.0f / 6);
    // -12 dB is a gain of about 0.251 yet sits halfway up, so travel doesn't follow linear gain.
    EXPECT_FLOAT_EQ(gain_fraction(std::pow(10.0f, -12.0f / 20)), 0.5f);
    EXPECT_EQ(fraction_gain(0), 0);
    EXPECT_EQ(fraction_gain(-0.2f), 0);
    EXPECT_FLOAT_EQ(fraction_gain(unity_fraction()), 1);
    // The tolerance scales with the gain, so quiet levels must be as accurate in proportion as
    // loud ones.
    for (float g : {0.01f, 0.25f, 0.7f, 1.0f, 1.5f})
        EXPECT_NEAR(fraction_gain(gain_fraction(g)), g, g * 1e-4f) << g;
}

TEST(LevelLaws, PartFadersStopJustUnderPlusSixDecibels) {
    EXPECT_NEAR(fraction_gain(part_fader_top_fraction()), 1.9952623f, 1e-5f);
}

TEST(LevelLaws, PanSnapsToTheCentreAndIgnoresTinyMoves) {
    // 0.52 and 0.475 are within 0.025 of the centre and snap to it; 0.54 is 0.04 away and is kept.
    EXPECT_EQ(snapped_pan_value(0.52f), kPanCentre);
    EXPECT_EQ(snapped_pan_value(0.475f), kPanCentre);
    EXPECT_EQ(snapped_pan_value(0.54f), 0.54f);
    EXPECT_FALSE(pan_changed(0.5f, 0.5f));
    EXPECT_FALSE(pan_changed(0.5f, 0.5f + 5e-8f));
    EXPECT_TRUE(pan_changed(0.5f, 0.501f));
    EXPECT_FLOAT_EQ(pan_from_value(0), -1);
    EXPECT_FLOAT_EQ(value_from_pan(1), 1);
}

TEST(LevelLaws, PanHoverRoundsToWholePercents) {
    struct Case {
        float pan;
        const char* text;
    };
    // -0.004 rounds to 0% and reads as center, while -0.006 rounds to 1% left.
    constexpr Case cases[] = {
        {0, "Pan: center — double-click to center"},        {-0.004f, "Pan: center — double-click to center"},
        {-0.006f, "Pan: 1% left — double-click to center"}, {0.5f, "Pan: 50% right — double-click to center"},
        {-1, "Pan: 100% left — double-click to center"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pan_hover_text(value_from_pan(c.pan)), c.text) << c.pan;
}

}  // namespace
}  // namespace quova_app_views_mixer
