// Plain playback on a real output thread: SDL's dummy driver calls back at the device's pace without a card.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio/output.h"
#include "quova/audio/backend.h"
#include "quova/audio/plan_fixture.h"

namespace {

using namespace quova_audio::backend;

TEST(SdlPlayback, PlainPlaybackAdvancesOnTheDevicesOwnThread) {
    // The driver is chosen through the environment, so this has to come before the SDL host is
    // used to open an output.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The earlier host is kept for the end of the test. The inner scope destroys the backend
    // first, so it does not outlive the host it was opened on.
    auto previous = platform_audio::install_default_host(platform_audio::sdl_host());
    {
        auto made = AudioOutputBackend::try_new_selected(
            ExplicitOutput{"sdl:", FixedBuffer{256}, 48'000, 2}, [](std::uint32_t rate, std::uint16_t channels) {
                return quova_audio::engine::AudioEngine::new_with_soundfont(
                    quova_audio_tests::plan_of({"Piano"}, {{0, 60, 0, 96'000}}, rate), {channels, 64, rate}, false);
            });
        ASSERT_TRUE(made) << made.error().message();
        auto& backend = **made;
        EXPECT_EQ(backend.output_block_frames(), 256u);
        // The stream is started paused and only then set playing, so starting the device and
        // advancing the position are checked as separate steps.
        ASSERT_TRUE(backend.start_stream_paused());
        ASSERT_TRUE(backend.play());
        // 4,800 frames are a tenth of a second at 48 kHz, about 19 callbacks of 256 frames; five
        // seconds is only the limit for a slow machine.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (backend.position().frames < 4'800 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The loop also ends on a timeout, so the position is checked again here.
        EXPECT_GE(backend.position().frames, 4'800u);
        EXPECT_GT(backend.master_peak().first, 0.0f);
        backend.stop();
        auto heartbeat = backend.callback_heartbeat();
        ASSERT_TRUE(heartbeat);
        EXPECT_GT(heartbeat->second, 0u);
        auto snapshot = backend.telemetry_snapshot();
        EXPECT_TRUE(snapshot.timebase_valid);
        EXPECT_EQ(snapshot.callback_frames, 256u);
        EXPECT_GT(snapshot.callback_samples, 0u);
        // An ordinary stop must not be reported as a stream failure.
        EXPECT_EQ(backend.stream_failure(), std::nullopt);
    }
    platform_audio::install_default_host(previous);
}

}  // namespace
