/*
 * Drives the perform pane and checks what its controls do to the shell state. The fixture draws
 * the pane from shell and width on each frame, so a test edits those fields, runs the harness and
 * looks widgets up by label, or clicks and reads shell. shell.changed tells whether a click
 * altered something.
 */
#include "quova/app/views/perform/perform_pane.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_perform {
namespace {

struct PerformFixture {
    quova_app_shell::ShellState shell;
    quova_app_shell::NativeShellAction action;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 900}};
    float width = 1000;

    PerformFixture() {
        h.set_body([this](gui::Context& ctx) {
            action = {};
            gui::CentralPanel().frame(gui::Frame::none()).show(ctx, [this](gui::Ui& ui) {
                ui.allocate_ui_at_rect(gui::Rect::ltrb(0, 0, width, 880),
                                       [this](gui::Ui& pane) { perform_pane_ui(pane, shell, action); });
            });
        });
        h.run();
    }
    // A label that is not on screen also gives false, so a test needs a true answer at some point
    // to show that the button exists.
    bool enabled(std::string_view label) const {
        const auto w = h.find(label);
        return w && w->info.enabled;
    }
};

TEST(PerformPane, KnobPercentRoundsHalvesUpAndArrowsStayInRange) {
    // 0.125 is 12.5 percent and rounds up to 13; 3.0 would be 300 and stops at 255, while negative
    // input stops at 0.
    EXPECT_EQ(knob_percent(0.125f), 13);
    EXPECT_EQ(knob_percent(-0.2f), 0);
    EXPECT_EQ(knob_percent(3.0f), 255);
    EXPECT_EQ(stepped_percent(0, false, true), 0);
    EXPECT_EQ(stepped_percent(100, true, false), 100);
    // Both arrows pressed at once cancel out.
    EXPECT_EQ(stepped_percent(40, true, true), 40);
    EXPECT_EQ(stepped_percent(40, false, true), 39);
}

TEST(PerformPane, StylePresetRestoresBothFeelAmountsOnlyWhenOneDiffers) {
    PerformFixture f;
    EXPECT_FALSE(f.enabled("Style preset"));
    f.shell.swing_percent = 40;
    f.h.run();
    ASSERT_TRUE(f.enabled("Style preset"));
    f.h.click("Style preset");
    EXPECT_EQ(f.shell.swing_percent, 100);
    EXPECT_EQ(f.shell.expression_percent, 100);
    EXPECT_TRUE(f.shell.changed);
}

TEST(PerformPane, AllOnAlsoRestoresTheTimingLayers) {
    PerformFixture f;
    EXPECT_FALSE(f.enabled("All on"));
    f.h.click("Ritardando");
    // Index 4 is the layer that the Ritardando button switches.
    EXPECT_FALSE(f.shell.interpretation[4]);
    EXPECT_TRUE(f.shell.changed);
    ASSERT_TRUE(f.enabled("All on"));
    f.h.click("All on");
    EXPECT_TRUE(f.shell.interpretation[4]);
}

TEST(PerformPane, NarrowPaneStacksTheModules) {
    PerformFixture f;
    // 692 is the narrowest width at which the two modules share a top edge; one unit less puts
    // Ritardando more than 100 units lower.
    f.width = 692;
    f.h.run();
    const auto dynamics = f.h.find("Dynamics");
    const auto ritardando = f.h.find("Ritardando");
    ASSERT_TRUE(dynamics && ritardando);
    EXPECT_FLOAT_EQ(dynamics->rect.top(), ritardando->rect.top());
    f.width = 691;
    f.h.run();
    EXPECT_GT(f.h.find("Ritardando")->rect.top(), f.h.find("Dynamics")->rect.top() + 100);
}

TEST(PerformPane, ChoosingTheSameStyleWritesNothing) {
    PerformFixture f;
    f.shell.changed = false;
    f.h.click("Default");
    f.h.click("Default");
    EXPECT_EQ(f.shell.playback_style, "Default");
    EXPECT_FALSE(f.shell.changed);
}

}  // namespace
}  // namespace quova_app_views_perform
