#include "quova/app/views/status_bar.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"

namespace {

using namespace quova_app_views::status_bar;

TEST(StatusBar, TokenCountsAndSpend) {
    EXPECT_EQ(vovidar_label(999, std::nullopt), "999 tok");
    EXPECT_EQ(vovidar_label(1000, std::nullopt), "1.0k tok");
    EXPECT_EQ(vovidar_label(99999, std::nullopt), "100.0k tok");
    EXPECT_EQ(vovidar_label(100000, std::nullopt), "100k tok");
    EXPECT_EQ(vovidar_label(123456, std::nullopt), "123k tok");
    EXPECT_EQ(vovidar_label(2500, 0.5), "2.5k tok · $0.50");
}

TEST(StatusBar, AudioCaption) {
    EXPECT_EQ(rate_text(44100), "44.1 kHz");
    EXPECT_EQ(rate_text(48000), "48 kHz");
    EXPECT_EQ(rate_text(0), "0 kHz");
    EXPECT_EQ(audio_config_label(48000, 512, true), "48 kHz · 512f · release");
    EXPECT_EQ(audio_config_label(48000, std::nullopt, true), "48 kHz · —f · release");
}

TEST(StatusBar, FrameRateReadoutAndSmoothing) {
    EXPECT_EQ(fps_text(1.0f / 60), "60 FPS");
    EXPECT_EQ(fps_text(0.0005f), "999 FPS");
    EXPECT_EQ(fps_text(2), "1 FPS");
    EXPECT_EQ(fps_text(0), "— FPS");
    EXPECT_EQ(smooth_frame_time(std::nullopt, 0), 0);
    EXPECT_EQ(smooth_frame_time(0.0f, 0.02f), 0.02f);
    EXPECT_FLOAT_EQ(smooth_frame_time(0.02f, 0.03f), 0.02f + 0.01f * 0.08f);
    EXPECT_EQ(smooth_frame_time(0.02f, -1), 0.02f);
}

TEST(StatusBar, EngineDiagnosticsShowWhileTheGeneralSettingIsOn) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    StatusBarModel model;
    model.sample_rate = 48000;
    model.configured_frames = 512;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { bottom_bar(ui, model, true, "Ready"); });
    });
    ::unsetenv("QUOVA_DEBUG_STATUS");
    h.run();
    EXPECT_FALSE(h.find("48 kHz · 512f · release"));
    quova_app_support::ui_settings::SHOW_DIAGNOSTICS = true;
    h.run();
    EXPECT_TRUE(h.find("48 kHz · 512f · release"));
    quova_app_support::ui_settings::SHOW_DIAGNOSTICS = false;
}

TEST(StatusBar, StripMemoryRoundsUsedUpAndBudgetDown) {
    EXPECT_EQ(strip_memory_text(1, 1048575), "1 / 0 MB");
}

}  // namespace
