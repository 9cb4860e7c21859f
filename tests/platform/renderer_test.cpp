// The renderer in a real window (under xvfb-run): colours reach the framebuffer, premultiplied and clipped,
// in few draw calls. Skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/test_fonts.h"
#include "gui/widgets.h"
#include "platform/gui_window.h"

namespace {

// Shapes are placed in points and checked in pixels. At two pixels a point the window's 200 by 100
// points become a 400 by 200 picture, so pixel (40, 40) is point (20, 20), inside the red square.
TEST(Renderer, DrawsClippedPremultipliedShapesInFewCalls) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    platform::WindowOptions o;
    o.width = 200;
    o.height = 100;
    o.pixels_per_point = 2;
    o.min_width = 50;
    o.min_height = 50;
    auto window = platform::GuiWindow::open(**desktop, o, gui_test::test_fonts());
    ASSERT_TRUE(window) << window.error().text;
    auto draw = [](gui::Context& ctx) {
        gui::Painter p = ctx.layer_painter(gui::LayerId::background());
        p.rect_filled(gui::Rect::ltrb(10, 10, 60, 60), {}, gui::Color::rgb(255, 0, 0));
        // Half-transparent white over the red: premultiplied, it gives light red.
        p.rect_filled(gui::Rect::ltrb(40, 10, 60, 60), {}, gui::Color::white_alpha(128));
        // Clipped away entirely.
        p.with_clip_rect(gui::Rect::ltrb(100, 0, 200, 100))
            .rect_filled(gui::Rect::ltrb(0, 70, 50, 90), {}, gui::Color::rgb(0, 255, 0));
        p.text({120, 50}, gui::Align2::LeftCenter, "Quova", gui::FontId::proportional(14), gui::Color::white());
    };
    for (int i = 0; i < 3; ++i)
        (*window)->frame(draw, gui::Color::black());
    gui::ColorImage shot = (*window)->screenshot();
    ASSERT_EQ(shot.width(), 400u);
    EXPECT_EQ(shot.at(40, 40), gui::Color::rgb(255, 0, 0));
    // Pixel (100, 40) is point (50, 20), where white covers red. Premultiplied white at alpha 128
    // adds 128 to each channel and keeps 127/255 of what lies below: red gives 128 + 127 = 255,
    // green 128 + 0 = 128.
    gui::Color mixed = shot.at(100, 40);
    EXPECT_EQ(mixed.r, 255);
    EXPECT_NEAR(mixed.g, 128, 2);
    // Point (20, 80) lies inside the green rectangle but outside its clip, which starts at x =
    // 100, so the clear colour must remain.
    EXPECT_EQ(shot.at(40, 160), gui::Color::rgb(0, 0, 0));
    // Text drew some bright pixels.
    int bright = 0;
    // The region spans points 120 to 180 across and 40 to 60 down, around the text's left-centre
    // anchor at (120, 50). Counting bright pixels avoids depending on exact glyph shapes.
    for (std::size_t y = 80; y < 120; ++y)
        for (std::size_t x = 240; x < 360; ++x)
            bright += shot.at(x, y).g > 200;
    EXPECT_GT(bright, 30);
    // Rectangles, clipping and text together must fit in two draw calls.
    EXPECT_LE((*window)->renderer().last_draw_calls(), 2u);
}

}  // namespace

namespace {

// Two windows are drawn in turn, each with its own clear colour and label, so that state leaking
// from one into the other would show in the pictures.
TEST(Renderer, TwoWindowsKeepAContextEach) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    platform::WindowOptions o;
    o.width = 160;
    o.height = 90;
    o.min_width = o.min_height = 50;
    o.pixels_per_point = 1;
    auto main = platform::GuiWindow::open(**desktop, o, gui_test::test_fonts());
    o.title = "Vovidar";
    auto second = platform::GuiWindow::open(**desktop, o, gui_test::test_fonts());
    ASSERT_TRUE(main && second);
    EXPECT_NE((*main)->window().id(), (*second)->window().id());
    EXPECT_NE(&(*main)->ctx(), &(*second)->ctx());
    // Interleaving the frames makes each window draw again after the other has drawn.
    for (int i = 0; i < 2; ++i) {
        (**desktop).poll();
        (*main)->frame(
            [](gui::Context& ctx) {
                gui::Ui(ctx, gui::LayerId::background(), gui::Id::of("a"), ctx.screen_rect()).label("Main");
            },
            gui::Color::rgb(0, 0, 200));
        (*second)->frame(
            [](gui::Context& ctx) {
                gui::Ui(ctx, gui::LayerId::background(), gui::Id::of("b"), ctx.screen_rect()).label("Chat");
            },
            gui::Color::rgb(0, 150, 0));
    }
    // Both pictures are taken after the last frame of either window. Pixel (150, 80) is ten from
    // the right and bottom edges, away from the label, so it shows the clear colour.
    EXPECT_EQ((*main)->screenshot().at(150, 80), gui::Color::rgb(0, 0, 200));
    EXPECT_EQ((*second)->screenshot().at(150, 80), gui::Color::rgb(0, 150, 0));
}

}  // namespace
