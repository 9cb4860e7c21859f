/*
 * Checks the audio settings page against one made-up output device. The page edits state.selection
 * as a draft, shows running as the active output, and hands the choice over through
 * action.audio_output_request when Apply is clicked. The body reaches these through the fixture,
 * so a test changes them and runs another frame to see the effect.
 */
#include "quova/app/views/settings/audio_page.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_settings {
namespace {

namespace backend = quova_audio::backend;
using quova_app_settings::ExplicitSelection;
using quova_app_settings::PersistedOutputSelection;

struct AudioPage {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    quova_app_settings::AudioSettingsUi state;
    RunningAudio running;
    quova_app_shell::NativeShellAction action;
    // The list holds one device at 48000 Hz with 2 channels, so a selection of usb is found and
    // gone is not.
    explicit AudioPage(PersistedOutputSelection selection) {
        const std::vector<backend::OutputDeviceDescriptor> devices{
            {"usb", "USB", {backend::OutputConfigRange{std::nullopt, 48000, 48000, 2}}}};
        state.choices = quova_app_settings::output_choices(devices);
        state.selection = std::move(selection);
        state.open = true;
        h.set_body([this](gui::Context& ctx) { audio_settings_window(ctx, state, running, action); });
        h.run();
    }
};

TEST(AudioPage, WithTheSavedDeviceGonePickingAutomaticEnablesApply) {
    AudioPage p(PersistedOutputSelection{ExplicitSelection{"gone", 48000, 2}});
    // The box reads Automatic because the saved device is missing, but the selection is still the
    // explicit one; Apply stays disabled until a choice is made.
    ASSERT_TRUE(p.h.find("Automatic (system default)", gui::WidgetRole::ComboBox));
    EXPECT_FALSE(p.h.find("Sample rate"));
    EXPECT_FALSE(p.h.find("Apply")->info.enabled);
    EXPECT_TRUE(p.h.find("No active audio output"));

    ASSERT_TRUE(p.h.click("Automatic (system default)", gui::WidgetRole::ComboBox));
    // The box and its entry carry the same label, so the role tells them apart.
    ASSERT_TRUE(p.h.click("Automatic (system default)", gui::WidgetRole::RadioButton));
    EXPECT_TRUE(p.state.selection.is_automatic());
    ASSERT_TRUE(p.h.click("Apply"));
    ASSERT_TRUE(p.action.audio_output_request);
    EXPECT_TRUE(p.action.audio_output_request->is_automatic());
    EXPECT_TRUE(p.state.open);  // Apply leaves the page open
}

TEST(AudioPage, ActiveOutputReadsFramesAndMilliseconds) {
    AudioPage p(PersistedOutputSelection{ExplicitSelection{"usb", 48000, 2}});
    EXPECT_TRUE(p.h.find("48000 Hz", gui::WidgetRole::ComboBox));
    EXPECT_TRUE(p.h.find("Measuring…"));
    p.running.output = ActiveOutput{"USB", 48000, 2};
    p.running.callback_frames = 256;
    p.running.alignment_frames = 0;
    p.h.run();
    // 256 frames at 48000 Hz last 256 / 48000 = 0.00533 s.
    EXPECT_TRUE(p.h.find("256 frames · 5.33 ms"));
    EXPECT_TRUE(p.h.find("0 frames · 0.00 ms"));
    ASSERT_TRUE(p.h.click("Cancel"));
    EXPECT_FALSE(p.state.open);
    EXPECT_FALSE(p.action.audio_output_request);
}

TEST(AudioPage, FooterKeysStandRightToLeftWithRefreshAtTheLeftEnd) {
    AudioPage p(PersistedOutputSelection{ExplicitSelection{"usb", 48000, 2}});
    auto apply = p.h.find("Apply");
    auto cancel = p.h.find("Cancel");
    auto refresh = p.h.find("Refresh devices");
    auto heading = p.h.find("Active output");
    ASSERT_TRUE(apply && cancel && refresh && heading);
    // From left to right the row is Refresh devices, a gap of more than 10 units, Cancel, Apply.
    EXPECT_GT(apply->rect.left(), cancel->rect.right());
    EXPECT_NEAR(refresh->rect.left(), heading->rect.left(), 1);
    EXPECT_LT(refresh->rect.right() + 10, cancel->rect.left());
}

}  // namespace
}  // namespace quova_app_views_settings
