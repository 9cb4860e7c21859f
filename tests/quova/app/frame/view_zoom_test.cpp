#include "quova/app/frame/view_zoom.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "quova/app/frame/native_app.h"
#include "quova/app/frame/view_state.h"

namespace {

using namespace quova_app_frame;

TEST(ViewZoom, PageZoomStaysWithinAQuarterAndFourTimes) {
    EXPECT_FLOAT_EQ(zoomed_page_factor(3.6f, ZoomStep::In), 4.0f);
    EXPECT_FLOAT_EQ(zoomed_page_factor(4.0f, ZoomStep::In), 4.0f);
    EXPECT_FLOAT_EQ(zoomed_page_factor(0.3f, ZoomStep::Out), 0.25f);
    EXPECT_FLOAT_EQ(zoomed_page_factor(1.0f, ZoomStep::In), 1.2f);
    EXPECT_FLOAT_EQ(zoomed_page_factor(2.5f, ZoomStep::Reset), 1.0f);
    EXPECT_FLOAT_EQ(zoomed_page_factor(std::numeric_limits<float>::infinity(), ZoomStep::Out), 1.0f);
}

TEST(ViewZoom, StudioStepsThroughSevenBuckets) {
    struct Case {
        float scale;
        ZoomStep step;
        float expected;
    };
    const Case cases[] = {
        {384, ZoomStep::In, 48 * 1.25f * 1.25f * 1.25f * 1.25f},  // bucket 6 stays 6
        {12, ZoomStep::Out, 48 / (1.25f * 1.25f)},                // bucket 0 stays 0
        {200, ZoomStep::Reset, 48},
        {60, ZoomStep::In, 75},  // bucket 3 exactly goes to 4
        {std::numeric_limits<float>::quiet_NaN(), ZoomStep::In, 60},
        {-5, ZoomStep::In, 48 / 1.25f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(studio_bucket_scale(zoomed_studio_bucket(c.scale, c.step)), c.expected) << c.scale;
}

// Ctrl+= in the studio keeps the music at the centre of the lanes in place, as the canvas's own zoom menu does.
TEST(ViewZoom, StudioZoomKeepsTheCentreOfTheLanesInPlace) {
    NativeApp app;
    app.view = std::make_unique<ViewState>();
    auto& shell = app.view->shell;
    shell.center_view = quova_app_shell::panels::CenterView::Studio;
    shell.studio_view.viewport_width_px = 400;
    shell.studio_view.scroll_x = 1000;
    zoom_active_view(app, ZoomStep::In);
    EXPECT_FLOAT_EQ(shell.studio_view.scale, 60);
    EXPECT_FALSE(shell.studio_view.scroll_anchor) << "without lanes there is nothing to anchor";

    app.view->studio.installed.emplace();
    zoom_active_view(app, ZoomStep::In);
    EXPECT_FLOAT_EQ(shell.studio_view.scale, 75);
    ASSERT_TRUE(shell.studio_view.scroll_anchor);
    EXPECT_FLOAT_EQ(shell.studio_view.scroll_anchor->second, 200);
    EXPECT_TRUE(shell.changed);
}

// A zoom that leaves the page's factor where it was still spends the page's folded change mark.
TEST(ViewZoom, PageZoomSpendsThePagesFoldedChangeMark) {
    // The zoom is written to the settings folder, here one of the test's own.
    const auto folder = std::filesystem::temp_directory_path() / ("quova-page-zoom-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    NativeApp app;
    app.view = std::make_unique<ViewState>();
    auto& shell = app.view->shell;
    app.view->page_zoom = 4.0f;
    shell.page_view_changed = true;
    shell.changed = false;
    zoom_active_view(app, ZoomStep::In);
    EXPECT_FALSE(shell.page_view_changed);
    EXPECT_TRUE(shell.changed);

    shell.changed = false;
    zoom_active_view(app, ZoomStep::In);
    EXPECT_FALSE(shell.changed) << "nothing moved and nothing was folded";
    zoom_active_view(app, ZoomStep::Out);
    EXPECT_TRUE(shell.changed);
    EXPECT_TRUE(std::filesystem::exists(folder / "quova" / "score_view.json"));
    std::filesystem::remove_all(folder);
}

}  // namespace
