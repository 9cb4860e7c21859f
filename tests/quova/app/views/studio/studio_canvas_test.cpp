#include "quova/app/views/studio/studio_canvas.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_studio {
namespace {

quova_render::ColumnGrid grid_of(std::size_t count) {
    std::vector<quova_render::LaneMeasure> measures;
    for (std::size_t i = 0; i < count; ++i) {
        const double x = double(i) * 100;
        measures.push_back({i, x, x + 100, x + 10, x + 90, 4.0 * double(i), 4.0 * double(i + 1)});
    }
    const quova_render::LaneMeasures lane{"P1",
                                          std::make_shared<const std::vector<quova_render::LaneMeasure>>(measures)};
    const std::vector<const quova_render::LaneMeasures*> lanes{&lane};
    return quova_render::ColumnGrid::build_refs(lanes);
}

struct CanvasFixture {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(1), 1);
    quova_app_shell::NoAudioOutput audio{"test"};
    LaneViewState lanes;
    gui::Harness harness{quova_app_support::theme::font_definitions(), {800, 600}};

    CanvasFixture() {
        lanes.grid = grid_of(100);
        harness.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { draw_studio_canvas(ui, shell, audio, &lanes); });
        });
    }
};

TEST(StudioCanvas, AMeasureRevealBringsItsColumnInAndPausesFollowing) {
    CanvasFixture f;
    f.lanes.lanes.push_back(LaneTextures{.key = "P1", .content_height = 200});
    f.harness.run();
    f.shell.studio_view.pending_measure_reveal = 50;
    f.harness.run();
    const float width = f.shell.studio_view.viewport_width_px;
    EXPECT_FLOAT_EQ(f.shell.studio_view.scroll_x, 5000 - 0.1f * width);
    EXPECT_FALSE(f.shell.studio_view.pending_measure_reveal);
    EXPECT_TRUE(f.shell.studio_follow_suspended);
}

TEST(StudioCanvas, WhenEveryLaneFailedTheDetailsCanBeCopied) {
    CanvasFixture f;
    f.lanes.errors = {{"P1", "layout failed"}, {"P2", "no staff"}};
    f.harness.run();
    ASSERT_TRUE(f.harness.find("2 lanes failed"));
    const auto copy = f.harness.find("Copy details");
    ASSERT_TRUE(copy);
    f.harness.click_at(copy->rect.center());
    EXPECT_EQ(f.harness.step().platform.copied_text, std::optional<std::string>("P1: layout failed\nP2: no staff"));
}

}  // namespace
}  // namespace quova_app_views_studio
