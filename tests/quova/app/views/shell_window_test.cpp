#include "quova/app/views/shell_window.h"

#include <gtest/gtest.h>

#include <optional>

#include "gui/harness.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"

namespace {

namespace panels = quova_app_shell::panels;
using namespace quova_app_views;
using quova_app_shell::Transport;

// An audio side that plays when asked and can say it reached the end.
class FakeAudio final : public quova_app_shell::NoAudioOutput {
  public:
    FakeAudio() : NoAudioOutput("test") {}
    bool play() override {
        ++plays;
        return true;
    }
    void pause() override { ++pauses; }
    [[nodiscard]] bool playback_completed() const override { return completed; }
    int plays = 0;
    int pauses = 0;
    bool completed = false;
};

struct ShellFixture {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows({}, 0);
    FakeAudio audio;
    panels::PaneTree tree = panels::default_tree();
    panels::PanelChrome chrome;
    menu_bar::MenuHandles menu = menu_bar::build_menu();
    quova_app_shell::NativeShellAction action;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};

    ShellFixture() {
        h.set_body([this](gui::Context& ctx) {
            action = {};
            ShellFrame frame{shell, audio, tree, chrome, {}, {"Untitled", false, false}, &menu, false, {}, action};
            draw_native_shell(ctx, frame);
        });
        h.run();
    }
};

TEST(ShellWindow, SpacePlaysAndPausesAndRestartsAtTheEnd) {
    ShellFixture f;
    f.h.key(gui::Key::Space);
    f.h.run();
    EXPECT_EQ(f.audio.plays, 1);
    EXPECT_EQ(f.shell.transport, Transport::Playing);
    f.h.key(gui::Key::Space);
    f.h.run();
    EXPECT_EQ(f.audio.pauses, 1);
    EXPECT_EQ(f.shell.transport, Transport::Paused);
    quova_app_shell::set_transport(f.shell, Transport::Playing);
    f.audio.completed = true;
    f.h.key(gui::Key::Space);
    f.h.run();
    EXPECT_EQ(f.audio.plays, 2);
    EXPECT_EQ(f.audio.pauses, 1);
}

TEST(ShellWindow, ClickingTheStudioTabSwitchesTheCentreViewAndTheLeftZone) {
    ShellFixture f;
    EXPECT_EQ(f.shell.center_view, panels::CenterView::Page);
    ASSERT_TRUE(f.h.click("Studio", gui::WidgetRole::Tab));
    f.h.run();
    EXPECT_EQ(f.shell.center_view, panels::CenterView::Studio);
    EXPECT_TRUE(panels::panel_visibility(f.tree).parts);
    EXPECT_FALSE(panels::panel_visibility(f.tree).inspector);
}

// "Show in score" leaves a measure to reveal; the page view cannot scroll to it, so the Studio view comes to the
// front and takes the reveal.
TEST(ShellWindow, AMeasureToRevealBringsTheStudioViewToTheFront) {
    ShellFixture f;
    ASSERT_EQ(f.shell.center_view, panels::CenterView::Page);
    f.shell.studio_view.pending_measure_reveal = 3;
    f.shell.studio_view.reveal_shows_studio = true;
    f.h.run();
    EXPECT_EQ(f.shell.center_view, panels::CenterView::Studio);
    EXPECT_EQ(panels::visible_center_view(f.tree), panels::CenterView::Studio);
    // Once there, the page can be chosen again while the timeline still waits to take the reveal.
    ASSERT_TRUE(f.h.click("Page", gui::WidgetRole::Tab));
    f.h.run();
    EXPECT_EQ(f.shell.center_view, panels::CenterView::Page);
}

TEST(ShellWindow, TheHideKeyOfATabBarAsksToHideItsPane) {
    ShellFixture f;
    std::optional<float> tab_y;
    for (const auto& w : f.h.widgets())
        if (w.info.role == gui::WidgetRole::Tab && w.info.label == "Vovidar")
            tab_y = w.rect.center().y;
    // A step replaces the widget list, so the tab is looked up before the click.
    ASSERT_TRUE(tab_y);
    // The hide key sits at the right end of the assistant's tab bar.
    f.h.click_at({1200 - 2 - 10, *tab_y});
    f.h.step();
    EXPECT_EQ(f.action.panel_toggle, panels::PaneKind::Vovidar);
}

TEST(ShellWindow, TitleSaysWhetherTheDocumentWasEdited) {
    EXPECT_EQ(window_title({"Song", false, false}), "quova — Song");
    EXPECT_EQ(window_title({"Song", true, false}), "quova — Song — Edited");
}

TEST(ShellWindow, StyleIsAppliedOncePerPalette) {
    gui::Context ctx;
    EXPECT_TRUE(apply_style(ctx));
    EXPECT_FALSE(apply_style(ctx));
    quova_app_support::theme::set_active_index(2);
    EXPECT_TRUE(apply_style(ctx));
    quova_app_support::theme::set_active_index(0);
    EXPECT_TRUE(apply_style(ctx));
}

}  // namespace

namespace {

TEST(ShellWindow, AChildThatNamesNoTileIsDrawnWithoutHarm) {
    ShellFixture f;
    std::get<gui::Tabs>(*f.tree.tiles.get_mut(8)->container()).children.push_back(99);
    f.h.run();
    f.h.run();
    EXPECT_TRUE(f.h.find("Vovidar", gui::WidgetRole::Tab).has_value());
}

// Dragging the edge between the left zone and the centre moves that edge with the pointer, as far as it went.
TEST(ShellWindow, DraggingThePartsPanesEdgeMovesItWithThePointer) {
    ShellFixture f;
    ASSERT_TRUE(f.h.click("Studio", gui::WidgetRole::Tab));
    f.h.run();
    ASSERT_TRUE(panels::panel_visibility(f.tree).parts);
    const gui::Rect left = *f.tree.tiles.rect(3);
    const gui::Vec2 edge{left.right() + 0.5f, left.center().y};
    f.h.drag(edge, edge + gui::Vec2{80, 0}, 4);
    f.h.run();
    EXPECT_NEAR(f.tree.tiles.rect(3)->width(), left.width() + 80, 2);
}

}  // namespace
