#include "quova/app/views/page/page_canvas.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_page {
namespace {

TEST(PageCanvas, FitZoomUsesThePaneAndAStandInAspectWithoutAPage) {
    PageCanvasState state;
    state.aspect = 0.5f;                                    // not used until there is a page
    EXPECT_FLOAT_EQ(page_zoom(state, {1048, 1462}), 1.0f);  // 1414 high at the stand-in aspect 1.414
    EXPECT_FLOAT_EQ(page_zoom(state, {40, 40}), 0.25f);     // narrower than the margins
    state.texture = gui::TextureId{};
    EXPECT_FLOAT_EQ(page_zoom(state, {2048, 548}), 1.0f);  // 500 / (1000 × 0.5)
    state.fit = PageFitMode::FitWidth;
    EXPECT_FLOAT_EQ(page_zoom(state, {548, 100}), 0.5f);
    state.fit = PageFitMode::Manual;
    state.manual_zoom = 9.0f;
    EXPECT_FLOAT_EQ(page_zoom(state, {548, 100}), 4.0f);
}

class PageCanvasTest : public testing::Test {
  protected:
    gui::Harness harness{quova_app_support::theme::font_definitions(), {800, 600}};
    quova_app_shell::ShellState shell;
    PageCanvasState state;
    quova_app_shell::SourceReveal reveal;

    void SetUp() override {
        state.texture = gui::TextureId{};
        state.fit = PageFitMode::Manual;
        state.manual_zoom = 1.0f;  // a page of 1000 × 1414 points in an 800 × 600 pane
        harness.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().frame(gui::Frame::none()).show(ctx, [this](gui::Ui& ui) {
                draw_page_canvas(ui, shell, state, reveal);
            });
        });
    }
};

TEST_F(PageCanvasTest, WheelScrollsWithinThePageAndMarksItPickedByHand) {
    harness.scroll({400, 300}, {0, 40});  // towards the top, already there
    harness.step();
    EXPECT_EQ(shell.page_pan_y, 0.0f);
    EXPECT_TRUE(shell.page_user_scrolled);
    harness.scroll({400, 300}, {0, -5000});
    harness.step();
    EXPECT_NEAR(shell.page_pan_y, 1414.0f - 600.0f, 1.0f);
}

TEST_F(PageCanvasTest, PlayingNotesNearTheBottomAreBroughtIntoViewAsFarAsThePageGoes) {
    struct Case {
        PageFitMode fit;
        float top, bottom;  // of the playing systems, fractions of the page's height
        float pan;
    };
    for (const Case& c : {
             // Their middle (0.6 of 1414 points) moves to the pane's middle.
             Case{PageFitMode::Manual, 0.55f, 0.65f, 0.6f * 1414.0f - 300.0f},
             // Centring the last systems would pass the page's end: it stops with its bottom edge in view.
             Case{PageFitMode::Manual, 0.75f, 0.85f, 1414.0f - 600.0f},
             // A whole page in view needs no scrolling, however low the systems lie on it.
             Case{PageFitMode::FitPage, 0.9f, 0.98f, 0.0f},
         }) {
        state.fit = c.fit;
        shell.page_pan_y = 0;
        shell.reveal_cursor_once = true;
        state.cursor = quova_render::PlaybackCursor{{{0.1f, c.top, 0.02f, 0.02f}}, c.top, c.bottom};
        harness.step();
        EXPECT_NEAR(shell.page_pan_y, c.pan, 2.0f) << c.top;
        EXPECT_FALSE(shell.reveal_cursor_once);
    }
    state.fit = PageFitMode::Manual;

    shell.page_user_scrolled = true;  // a page moved by hand stays put
    shell.page_pan_y = 0;
    harness.step();
    EXPECT_EQ(shell.page_pan_y, 0.0f);
}

TEST_F(PageCanvasTest, ARevealOfTheSourceGlowsAroundThePageUntilItFades) {
    for (const bool with_page : {true, false}) {
        if (!with_page) {
            state.texture.reset();
        }
        reveal.phase = quova_app_shell::SourceReveal::Phase::Pending;
        harness.step();
        EXPECT_EQ(reveal.phase, quova_app_shell::SourceReveal::Phase::Running) << with_page;
        harness.advance_time(2.3);  // the glow lasts 2.2 seconds
        harness.step();
        EXPECT_EQ(reveal.phase, quova_app_shell::SourceReveal::Phase::Idle) << with_page;
    }
}

}  // namespace
}  // namespace quova_app_views_page
