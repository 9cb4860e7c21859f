/*
 * Tests the pan knob with no other control in the window. A double click must centre it, a short
 * drag must fall back to the centre and a longer one must pan. The shell holds the value and the
 * audio log shows which changes were passed on.
 */
#include "quova/app/views/mixer/part_pan_knob.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_mixer {
namespace {

struct RecordingAudio : quova_app_shell::NoAudioOutput {
    RecordingAudio() : NoAudioOutput("test") {}
    std::vector<float> pans;
    void set_part_pan(std::size_t, float pan) override { pans.push_back(pan); }
};

struct KnobFixture {
    // Two parts are needed because the knob is bound to index 1.
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(2), 1);
    RecordingAudio audio;
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    const gui::Rect knob = gui::Rect::ltrb(100, 100, 140, 140);
    KnobFixture() {
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [this](gui::Ui& ui) { part_pan_knob(ui, knob, shell, audio, 1); });
        });
        h.run();
    }
    void double_click() {
        h.click_at(knob.center());
        h.click_at(knob.center());
        h.run();
    }
};

TEST(PartPanKnob, DoubleClickCentresAndACentredKnobStaysSilent) {
    KnobFixture f;
    quova_app_shell::set_part_pan(f.shell, 1, -0.4f);
    f.double_click();
    EXPECT_EQ(part_pan(f.shell, 1), 0);
    // The -0.4 was set in the shell alone and isn't logged, so the single 0 is the double click's
    // own call.
    EXPECT_EQ(f.audio.pans, (std::vector<float>{0}));
    f.double_click();
    EXPECT_EQ(f.audio.pans.size(), 1u);
}

TEST(PartPanKnob, DragNearTheCentreLandsOnItAndFarMovesPan) {
    KnobFixture f;
    f.h.drag(f.knob.center(), f.knob.center() + gui::Vec2{0, -2});
    f.h.run();
    EXPECT_EQ(part_pan(f.shell, 1), 0);
    EXPECT_TRUE(f.audio.pans.empty());
    // Screen y grows downwards, so -20 is an upward drag, and upward turns the pan to the right,
    // above 0.
    f.h.drag(f.knob.center(), f.knob.center() + gui::Vec2{0, -20});
    f.h.run();
    EXPECT_GT(part_pan(f.shell, 1), 0.2f);
    ASSERT_FALSE(f.audio.pans.empty());
    EXPECT_EQ(f.audio.pans.back(), part_pan(f.shell, 1));
}

}  // namespace
}  // namespace quova_app_views_mixer
