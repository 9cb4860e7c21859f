/*
 * Shows a borderless window of known size in the harness and checks where keep_window_within
 * leaves it. Each frame draws the window, records its rectangle and then asks for the correction
 * by window id. The recorded value therefore predates that frame's correction, and the corrected
 * place is seen in a later frame of the same run.
 */
#include "quova/app/views/window_fit.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views {
namespace {

// Both values are the window's top left corner, before and after fitting.
struct Placement {
    gui::Vec2 default_pos;
    gui::Vec2 expected_min;
};

class WindowFit : public ::testing::TestWithParam<Placement> {};

// A 300 x 200 window in a room from (0, 40) to (1000, 700), however it was first placed.
TEST_P(WindowFit, TheWindowIsMovedJustFarEnoughToLieInTheRoom) {
    const gui::Rect room = gui::Rect::from_min_size({0, 40}, {1000, 660});
    gui::Harness h{quova_app_support::theme::font_definitions(), {1000, 760}};
    const gui::Id id = gui::Id::of("fitted_window");
    std::optional<gui::Rect> shown;
    h.set_body([&](gui::Context& ctx) {
        const auto response = gui::Window("Fitted")
                                  .id(id)
                                  .title_bar(false)
                                  .frame(gui::Frame::none())
                                  .default_pos(GetParam().default_pos)
                                  .show(ctx, [](gui::Ui& ui) {
                                      // With neither title bar nor frame, this allocation alone
                                      // sets the window's size, so the expected corners can be
                                      // worked out from 300 x 200.
                                      ui.allocate_space({300, 200});
                                  });
        // The rectangle is replaced on each frame that shows the window, so the value left after
        // the run is the last one.
        if (response)
            shown = response->response.rect;
        keep_window_within(ctx, id, room);
    });
    h.run();
    ASSERT_TRUE(shown.has_value());
    EXPECT_FLOAT_EQ(shown->min.x, GetParam().expected_min.x);
    EXPECT_FLOAT_EQ(shown->min.y, GetParam().expected_min.y);
}

// A corner moves only on the axis that overflows: 600 + 200 passes 700, so y becomes 500, and 900
// + 300 passes 1000, so x becomes 700. The last case corrects both axes at once.
INSTANTIATE_TEST_SUITE_P(Places, WindowFit,
                         ::testing::Values(Placement{{100, 100}, {100, 100}},  // inside already: left alone
                                           Placement{{100, 600}, {100, 500}},  // past the room's bottom
                                           Placement{{900, 300}, {700, 300}},  // past its right edge
                                           Placement{{800, 650}, {700, 500}}));

TEST(WindowFitLarge, AWindowTallerThanTheRoomKeepsItsTopInTheRoom) {
    // The room runs from y 40 to 200 and is 40 points shorter than the window. Aligning the
    // bottoms would put the window's top at 0, above the room, so the top edge has to win.
    const gui::Rect room = gui::Rect::from_min_size({0, 40}, {1000, 160});
    gui::Harness h{quova_app_support::theme::font_definitions(), {1000, 760}};
    const gui::Id id = gui::Id::of("tall_window");
    std::optional<gui::Rect> shown;
    h.set_body([&](gui::Context& ctx) {
        const auto response = gui::Window("Tall")
                                  .id(id)
                                  .title_bar(false)
                                  .frame(gui::Frame::none())
                                  .default_pos({50, 300})
                                  .show(ctx, [](gui::Ui& ui) {
                                      ui.allocate_space({300, 200});
                                  });
        if (response)
            shown = response->response.rect;
        keep_window_within(ctx, id, room);
    });
    h.run();
    ASSERT_TRUE(shown.has_value());
    EXPECT_FLOAT_EQ(shown->min.y, 40);
}

}  // namespace
}  // namespace quova_app_views
