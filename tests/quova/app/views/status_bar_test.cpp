/*
 * Pins the exact wording of the status bar: token counts, audio captions, the telemetry tooltip,
 * the frame rate and the memory text. Most tests call one formatting function with values chosen
 * at a rounding limit or with data missing. The tooltip is built in two steps, as the output
 * policy is appended to the telemetry text. One test draws the whole bar in a harness and depends
 * on a process-wide setting and an environment variable.
 */
#include "quova/app/views/status_bar.h"

#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_settings.h"

namespace {

using namespace quova_app_views::status_bar;

// One decimal is used below 100000 tokens and whole thousands from there on. 99999 is still below
// the limit, so it rounds up to "100.0k", while one token more gives "100k". A spend is appended
// only when there is one.
TEST(StatusBar, TokenCountsAndSpend) {
    EXPECT_EQ(vovidar_label(999, std::nullopt), "999 tok");
    EXPECT_EQ(vovidar_label(1000, std::nullopt), "1.0k tok");
    EXPECT_EQ(vovidar_label(99999, std::nullopt), "100.0k tok");
    EXPECT_EQ(vovidar_label(100000, std::nullopt), "100k tok");
    EXPECT_EQ(vovidar_label(123456, std::nullopt), "123k tok");
    EXPECT_EQ(vovidar_label(2500, 0.5), "2.5k tok · $0.50");
}

// Whole kilohertz drop their decimal. An unknown frame count shows as a dash, so it cannot be read
// as a size of zero.
TEST(StatusBar, AudioCaption) {
    EXPECT_EQ(rate_text(44100), "44.1 kHz");
    EXPECT_EQ(rate_text(48000), "48 kHz");
    EXPECT_EQ(rate_text(0), "0 kHz");
    EXPECT_EQ(audio_config_label(48000, 512, true), "48 kHz · 512f · release");
    EXPECT_EQ(audio_config_label(48000, std::nullopt, true), "48 kHz · —f · release");
}

// Without telemetry the caption falls back to a dash and "release". With it, the build comes from
// the snapshot, whose release flag is left unset here and so reads "debug". The live count appears
// only when an admission result is passed.
TEST(StatusBar, PolicyCaptionTakesFramesAndBuildFromTheTelemetry) {
    EXPECT_EQ(audio_policy_label(48000, nullptr, nullptr), "48 kHz · —f · release");
    AudioTelemetrySnapshot debug_build;
    debug_build.callback_frames = 256;
    debug_build.callback_frames_known = true;
    AdmissionResolution four;
    four.admitted_count = 4;
    EXPECT_EQ(audio_policy_label(44100, &debug_build, &four), "44.1 kHz · 256f · debug · 4 live");
}

// Values picked so that each conversion is easy to follow: 1'500'000 ns becomes 1.500 ms, and a
// load of 0.125 becomes 12.5%. The device xrun count is left unset and must read "n/a", not 0.
AudioTelemetrySnapshot timed_snapshot() {
    AudioTelemetrySnapshot s;
    s.release_build = true;
    s.sample_rate = 48000;
    s.channels = 2;
    s.timebase_valid = true;
    s.callbacks = 1200;
    s.callback_frames = 512;
    s.callback_frames_known = true;
    s.p50_ns = 1'500'000;
    s.p95_ns = 2'000'000;
    s.p99_ns = 2'500'000;
    s.max_ns = 4'250'000;
    s.average_load = 0.125;
    s.p99_load = 0.25;
    s.max_load = 0.5;
    s.wait_p50_ns = 100'000;
    s.wait_p95_ns = 200'000;
    s.wait_p99_ns = 300'000;
    s.wait_max_ns = 1'000'000;
    s.host_deadline_failures = 3;
    s.stream_errors = 1;
    s.activity = {2, 5, 4, 1};
    return s;
}

TEST(StatusBar, TelemetryTooltipTellsTheStreamTheWorkersAndTheOutput) {
    VoiceTelemetry voices;
    voices.opening = 1;
    voices.installed = 3;
    voices.retiring = 2;
    // The empty first value has to show as "miss ?", so that an unknown count differs from a count
    // of zero.
    voices.reports = {{std::nullopt, 7, 12, 0, 1, 0}};
    voices.omitted_reports = 5;
    auto text = audio_telemetry_tooltip(timed_snapshot(), voices);
    EXPECT_EQ(text,
              "release · 48 kHz · 2 ch · timed\nCallbacks 1200 · 512 frames"
              "\nCallback ms p50 1.500 · p95 2.000 · p99 2.500 · max 4.250"
              "\nLoad avg 12.5% · p99 25.0% · max 50.0%"
              "\nCollect ms p50 0.100 · p95 0.200 · p99 0.300 · max 1.000"
              "\nDevice xruns n/a · host deadlines 3 · stream errors 1"
              "\nRacks 2 · voices 5 · workers 4 · capped tails 1"
              "\nVoice phases opening 1 · installed 3 · retiring 2 · over budget 0"
              "\nWorker 12 · part 1 · miss ? · late 7 · fault 1 · checked 0"
              "\n5 older worker reports omitted");

    NegotiatedOutputConfig output{"dev-7", "Speakers", quova_audio::backend::DefaultBuffer{}, 48000, 2};
    AdmissionResolution realtime;
    realtime.admitted_count = 6;
    realtime.basis = quova_app_racks::AdmissionBasis::RealtimePlayback;
    // Extends `text` in place, so the earlier lines stay in front. At 48000 Hz, 480 frames come to
    // 10.00 ms.
    append_output_policy_tooltip(text, &output, &realtime, 480);
    EXPECT_TRUE(
        text.ends_with("\nOutput Speakers · 2 ch · requested buffer automatic\nDevice dev-7"
                       "\nEngine alignment latency 480 frames · 10.00 ms"
                       "\nLive VST3 capacity 6 · realtime preferred"
                       "\nVST3 assignments open in realtime; Freeze remains manual."))
        << text;

    // Without callback timing the timing lines are left out; a fixed buffer and another reason read as such.
    auto untimed = timed_snapshot();
    untimed.timebase_valid = false;
    untimed.callback_frames_known = false;
    auto plain = audio_telemetry_tooltip(untimed, VoiceTelemetry{});
    EXPECT_TRUE(
        plain.starts_with("release · 48 kHz · 2 ch · callback timing unavailable\nCallbacks 1200 · — frames"
                          "\nCollect ms"))
        << plain;
    output.buffer = quova_audio::backend::FixedBuffer{256};
    // With no rate the latency cannot be worked out from the frames; it must read 0.00 ms and not
    // the result of a division by zero.
    output.sample_rate = 0;
    AdmissionResolution missing;
    missing.basis = quova_app_racks::AdmissionBasis::NoProfiles;
    append_output_policy_tooltip(plain, &output, &missing, 480);
    EXPECT_TRUE(
        plain.ends_with("requested buffer 256 frames\nDevice dev-7\nEngine alignment latency 480 frames · "
                        "0.00 ms\nLive VST3 capacity 0 · profile missing"))
        << plain;
}

// The rate is held between 1 and 999: 0.0005 s would be 2000 FPS, and 2 s would be half a frame. A
// zero time gives a dash. Smoothing moves 8% of the way to the new sample, so 0.02 and 0.03 give
// 0.0208. A missing or zero previous value takes the sample as it is, and a negative sample is
// ignored.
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
    auto telemetry = std::make_shared<AudioTelemetrySnapshot>();
    telemetry->callback_frames = 512;
    telemetry->callback_frames_known = true;
    telemetry->release_build = true;
    model.audio_telemetry = telemetry;
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) { bottom_bar(ui, model, true, "Ready"); });
    });
    ::unsetenv("QUOVA_DEBUG_STATUS");
    // Drawn first with the setting at its initial value, which must be off for the caption to be
    // absent. The variable is cleared beforehand so that the tester's own environment has no say.
    h.run();
    EXPECT_FALSE(h.find("48 kHz · 512f · release"));
    quova_app_support::ui_settings::SHOW_DIAGNOSTICS = true;
    h.run();
    EXPECT_TRUE(h.find("48 kHz · 512f · release"));
    // The setting is shared by the whole process, so it is put back for later tests. The checks
    // above are EXPECTs, which let a failing run still reach this line.
    quova_app_support::ui_settings::SHOW_DIAGNOSTICS = false;
}

TEST(StatusBar, StripMemoryRoundsUsedUpAndBudgetDown) {
    // One used byte counts as a full megabyte, while a budget one byte short of 1048576 counts as
    // none, so the text does not make the strip look roomier than it is.
    EXPECT_EQ(strip_memory_text(1, 1048575), "1 / 0 MB");
}

}  // namespace
