/*
 * Works a part's pan knob and gain fader with clicks and drags, then compares the value stored in
 * the shell with what the audio output was told. Both controls belong to part 1 of two and share
 * one shell and one call log. A test sets its starting value straight in the shell, which leaves
 * the log empty, so whatever is logged afterwards comes from the gesture.
 */
#include "quova/app/views/mixer/part_gain_fader.h"
#include "quova/app/views/mixer/part_pan_knob.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/mixer/level_laws.h"
#include "quova/ui/widgets/fader.h"

namespace quova_app_views_mixer {
namespace {

// The unnamed namespace keeps this type apart from those of the same name in other tests.
struct RecordingAudio : quova_app_shell::NoAudioOutput {
    RecordingAudio() : NoAudioOutput("test") {}
    std::vector<float> pans;
    std::vector<float> gains;
    void set_part_pan(std::size_t, float pan) override { pans.push_back(pan); }
    void set_part_gain(std::size_t, float gain) override { gains.push_back(gain); }
};

// The body draws both controls at fixed places, and the tests aim their gestures at the same
// rectangles. The knob and rail lie far apart, so a gesture on one can't touch the other.
struct KnobFixture {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(2), 1);
    RecordingAudio audio;
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    const gui::Rect knob = gui::Rect::ltrb(100, 100, 140, 140);
    const gui::Rect rail = gui::Rect::ltrb(300, 100, 310, 400);
    KnobFixture() {
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [this](gui::Ui& ui) {
                part_pan_knob(ui, knob, shell, audio, 1);
                part_gain_fader(ui, rail, shell, audio, 1);
            });
        });
        h.run();
    }
    // The clicks follow each other at the same point with no extra frame requested between them,
    // so they count as one double click.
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
    EXPECT_EQ(f.audio.pans, (std::vector<float>{0}));
    f.double_click();
    // The knob is already centred, so the count stays at 1.
    EXPECT_EQ(f.audio.pans.size(), 1u);
}

TEST(PartPanKnob, DragNearTheCentreLandsOnItAndFarMovesPan) {
    KnobFixture f;
    // Two points of travel stay within the pull of the centre, so the value ends where it began
    // and no call is sent.
    f.h.drag(f.knob.center(), f.knob.center() + gui::Vec2{0, -2});
    f.h.run();
    EXPECT_EQ(part_pan(f.shell, 1), 0);
    EXPECT_TRUE(f.audio.pans.empty());
    f.h.drag(f.knob.center(), f.knob.center() + gui::Vec2{0, -20});
    f.h.run();
    EXPECT_GT(part_pan(f.shell, 1), 0.2f);
    ASSERT_FALSE(f.audio.pans.empty());
    // The last call must equal the stored pan, or the sound and the knob would disagree.
    EXPECT_EQ(f.audio.pans.back(), part_pan(f.shell, 1));
}

TEST(PartGainFader, DoubleClickResetsToUnityAndTheAudioSideHearsIt) {
    KnobFixture f;
    quova_app_shell::set_part_gain(f.shell, 1, 0.25f);
    // The cap moves with the gain, so its place is worked out from the level just set.
    const gui::Vec2 cap = quova_ui::widgets::fader::fader_cap_rect(f.rail, gain_fraction(0.25f)).center();
    f.h.click_at(cap);
    f.h.click_at(cap);
    f.h.run();
    EXPECT_FLOAT_EQ(part_gain(f.shell, 1), 1);
    ASSERT_FALSE(f.audio.gains.empty());
    EXPECT_FLOAT_EQ(f.audio.gains.back(), 1);
    // Dragged far past the top, the gain stops at +6 dB.
    const gui::Vec2 unity = quova_ui::widgets::fader::fader_cap_rect(f.rail, gain_fraction(1)).center();
    // The rail is 300 tall, so moving up by 400 overshoots its top from any starting point.
    f.h.drag(unity, unity + gui::Vec2{0, -400});
    f.h.run();
    EXPECT_NEAR(part_gain(f.shell, 1), 1.9952623f, 1e-5f);
}

}  // namespace
}  // namespace quova_app_views_mixer
