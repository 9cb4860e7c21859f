#include "quova/app/views/page/inspector.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_page {
namespace {

TEST(PageNavigation, ShownPageAndReadoutFollowThePageCount) {
    struct Case {
        std::uint32_t current, count;
        std::uint32_t shown;
        std::string wide, narrow;
    };
    const Case cases[] = {
        {1, 0, 1, "— / —", "—/—"},
        {9, 5, 5, "5 / 5", "5/5"},
        {0, 3, 1, "1 / 3", "1/3"},
        {12, 40, 12, "12 / 40", "12/40"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_page(c.current, c.count), c.shown);
        EXPECT_EQ(page_readout(c.current, c.count, false), c.wide);
        EXPECT_EQ(page_readout(c.current, c.count, true), c.narrow);
    }
}

TEST(PageNavigation, AskingForAPageResetsThePansAndStopsFollowing) {
    quova_app_shell::ShellState shell;
    shell.current_page = 4;
    shell.page_pan_x = 12;
    shell.page_pan_y = 300;
    shell.changed = false;
    go_to_page(shell, 4);  // the same page still returns to its top
    EXPECT_EQ(shell.current_page, 4u);
    EXPECT_EQ(shell.page_pan_x, 0.0f);
    EXPECT_EQ(shell.page_pan_y, 0.0f);
    EXPECT_TRUE(shell.page_user_scrolled);
    EXPECT_TRUE(shell.changed);
    shell.reveal_cursor_once = true;
    go_to_page(shell, 5);
    EXPECT_EQ(shell.current_page, 5u);
    EXPECT_FALSE(shell.reveal_cursor_once);  // the cursor it asked for may lie on another page
}

/// The pane in a window of the given width, on a score of `page_count` pages.
struct PaneFixture {
    ScoreViewSettings settings;
    quova_app_shell::ShellState shell;
    quova_app_shell::NativeShellAction action;
    std::uint32_t page_count;
    gui::Harness h;

    PaneFixture(std::uint32_t pages, float width)
        : page_count(pages), h(quova_app_support::theme::font_definitions(), {width, 500}) {
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [this](gui::Ui& ui) {
                quova_app_shell::NativeShellAction frame;
                inspector_pane_ui(ui, settings, shell, frame, page_count);
                if (frame.menu_command) {
                    action = std::move(frame);
                }
            });
        });
        h.run();
    }
    bool enabled(std::string_view label) const {
        const auto widget = h.find(label, gui::WidgetRole::Button);
        EXPECT_TRUE(widget) << label;
        return widget && widget->info.enabled;
    }
};

TEST(InspectorPane, OnTheFirstPageOnlyPreviousIsDisabled) {
    for (const float width : {200.0f, 400.0f}) {  // export button on its own line, and beside the keys
        PaneFixture f(5, width);
        f.shell.current_page = 1;
        f.h.run();
        EXPECT_FALSE(f.enabled("Previous")) << width;
        EXPECT_TRUE(f.enabled("Next")) << width;
        ASSERT_TRUE(f.h.click("Next", gui::WidgetRole::Button));
        EXPECT_EQ(f.shell.current_page, 2u) << width;
        f.h.step();
        EXPECT_TRUE(f.enabled("Previous")) << width;
        const std::string export_label = f.h.find("Export pages…") ? "Export pages…" : "Export…";
        EXPECT_TRUE(f.enabled(export_label)) << width;
        ASSERT_TRUE(f.h.click(export_label));
        EXPECT_EQ(f.action.menu_command, std::optional<std::string>("file.export")) << width;
    }
}

TEST(InspectorPane, OnTheLastPageNextIsDisabled) {
    PaneFixture f(5, 400);
    f.shell.current_page = 9;
    f.h.run();
    EXPECT_TRUE(f.enabled("Previous"));
    EXPECT_FALSE(f.enabled("Next"));
    ASSERT_TRUE(f.h.click("Previous", gui::WidgetRole::Button));
    EXPECT_EQ(f.shell.current_page, 4u);
}

TEST(InspectorPane, EveryControlStaysInsideThePane) {
    // From a form just wide enough to put labels beside their controls, where a slider with its value field
    // does not fit beside its label and the value field stands alone, to a roomy one.
    for (const float width : {250.0f, 254.0f, 262.0f, 300.0f, 400.0f}) {
        PaneFixture f(5, width);
        const float right = width - 8 - 12;  // the panel's margin, then the pane's
        for (const auto& widget : f.h.widgets()) {
            EXPECT_LE(widget.rect.max.x, right + 0.5f) << width << " " << widget.info.label;
        }
        EXPECT_TRUE(f.h.find("A4 Portrait")) << width;
        EXPECT_EQ(f.h.find_all("100%").size(), width < 266 ? 2u : 4u) << width;  // slider and value, or value
    }
    PaneFixture roomy(5, 400);
    EXPECT_TRUE(roomy.h.find("100%", gui::WidgetRole::Slider));
}

}  // namespace
}  // namespace quova_app_views_page
