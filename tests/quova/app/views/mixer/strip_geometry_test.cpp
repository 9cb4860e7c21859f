/*
 * Pins the mixer's layout arithmetic in points. Strip positions come from the left edge and an
 * index, heights from the pane, and strip_geometry combines both into the rectangles of one strip.
 * The fader's travel is derived from those rectangles and sets the scale for the meter and for
 * fader_y, so moving the fader moves all three.
 */
#include "quova/app/views/mixer/strip_geometry.h"

#include <gtest/gtest.h>

#include "quova/ui/widgets/meter.h"

namespace quova_app_views_mixer {
namespace {

TEST(StripGeometry, ContentSizeAndMasterPlaceFollowTheStripCount) {
    struct Case {
        std::size_t strips;
        float master_x0;
        float width;
    };
    // Each strip adds 96 to both numbers: 88 of strip and 8 of gap. For five strips the master
    // starts at 14 + 5 × 96 = 494 and the content is 112 + 5 × 96 = 592 wide.
    constexpr Case cases[] = {{0, 14, 112}, {1, 110, 208}, {5, 494, 592}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strips);
        const StripSpan master = master_span(100, c.strips);
        EXPECT_FLOAT_EQ(master.x0, 100 + c.master_x0);
        EXPECT_FLOAT_EQ(master.x1 - master.x0, 88);
        EXPECT_FLOAT_EQ(mixer_content(0, 500, c.strips).width, c.width);
    }
    const StripSpan third = strip_span(100, 2);
    EXPECT_FLOAT_EQ(third.x0, 100 + 10 + 192);
    EXPECT_FLOAT_EQ(third.x1, third.x0 + 88);
    EXPECT_FLOAT_EQ(third.cx, third.x0 + 44);
}

TEST(StripGeometry, StripsNeverShrinkBelowTheMinimumHeight) {
    struct Case {
        float available;
        float strip_height;
    };
    // Strips get the available height less 40, but at least 316. 356 is the exact boundary, since
    // 356 - 40 = 316, and 500 gives 460.
    constexpr Case cases[] = {{300, 316}, {356, 316}, {500, 460}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        const MixerContent content = mixer_content(20, c.available, 3);
        // The strip starts 32 below the content's top, here 20 + 32; the other 8 of the 40 lie
        // under it.
        EXPECT_FLOAT_EQ(content.strip_top, 52);
        EXPECT_FLOAT_EQ(content.strip_bottom - content.strip_top, c.strip_height);
        EXPECT_FLOAT_EQ(content.height, c.strip_height + 40);
    }
    // A short pane gets content taller than itself, so it scrolls.
    EXPECT_GT(mixer_content(0, 300, 0).height, 300);
}

TEST(StripGeometry, RectanglesSitOnTheGrid) {
    const StripSpan span = strip_span(0, 1);  // x0 106, cx 150
    const StripGeometry g = strip_geometry(span, 32, 492);
    EXPECT_EQ(g.mute, gui::Rect::ltrb(128, 129, 148, 145));
    EXPECT_EQ(g.solo, gui::Rect::ltrb(152, 129, 172, 145));
    EXPECT_EQ(g.fx, gui::Rect::ltrb(120, 40, 180, 55));
    EXPECT_EQ(g.route, gui::Rect::ltrb(114, 59, 186, 73));
    EXPECT_EQ(g.pan, gui::Rect::ltrb(130, 77, 170, 117));
    EXPECT_EQ(g.freeze, gui::Rect::ltrb(128, 153, 172, 169));
    // The ticks cover the same 207 to 420 as the fader's travel, which is the rail (177 to 450)
    // less 30 at each end. Change one without the other and the marks no longer match the cap.
    EXPECT_EQ(g.ticks, gui::Rect::ltrb(123, 207, 135, 420));
    EXPECT_EQ(g.fader, gui::Rect::ltrb(148, 177, 158, 450));
    EXPECT_EQ(g.plate, gui::Rect::ltrb(106, 474, 194, 492));
    EXPECT_EQ(fader_travel(g), gui::Rect::ltrb(148, 207, 158, 420));
    EXPECT_EQ(gain_readout(g), gui::Rect::ltrb(118, 454, 182, 470));
}

TEST(StripGeometry, MeterRisesOnlyToTheUnityMarkOfTheFaderTravel) {
    const StripGeometry g = strip_geometry(strip_span(0, 0), 32, 348);  // the shortest strips
    const gui::Rect travel = fader_travel(g);
    // The expected top is computed from the meter's own axis, so this fails if the fader and the
    // meter ever place 0 dB at different heights.
    const float unity = travel.bottom() - travel.height() * quova_ui::widgets::meter::axis_fraction(0);
    EXPECT_FLOAT_EQ(g.meter.top(), unity);
    EXPECT_GT(g.meter.top(), travel.top());
    EXPECT_FLOAT_EQ(g.meter.bottom(), travel.bottom());
    EXPECT_FLOAT_EQ(g.meter.left(), g.plate.center().x + 21);
    EXPECT_FLOAT_EQ(g.meter.right(), g.plate.center().x + 27);
    EXPECT_FLOAT_EQ(fader_y(g, 0), unity);
    EXPECT_FLOAT_EQ(fader_y(g, 6), travel.top());
    // Values far below the scale end at the bottom of the travel and do not run past it.
    EXPECT_FLOAT_EQ(fader_y(g, -100), travel.bottom());
}

}  // namespace
}  // namespace quova_app_views_mixer
