/*
 * Checks the text form of device ids, then drives the SDL output from host to device to stream and
 * back to silence. The streaming test shares two atomics with the callback: one counts calls, the
 * other holds the last buffer's size. The driver has to be chosen in the environment before the
 * host is made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/audio/output.h"

namespace {

using namespace platform_audio;

TEST(DeviceId, TextFormParsesBack) {
    // The name holds a colon of its own, so parsing must end the host at the first one.
    DeviceId named{"sdl", "USB Audio: Out"};
    EXPECT_EQ(parse_device_id(format_device_id(named)), named);
    EXPECT_EQ(parse_device_id("sdl:"), (DeviceId{"sdl", ""}));
    // Without a colon there is no id, and an empty host is refused too, while an empty name is
    // accepted.
    EXPECT_EQ(parse_device_id("no host"), std::nullopt);
    EXPECT_EQ(parse_device_id(":name"), std::nullopt);
    EXPECT_EQ(short_name(SampleFormat::DsdU16), "DsdU16");
}

// SDL's dummy driver plays nowhere but calls back at the device's pace, so the whole road runs without a card.
TEST(SdlOutput, DummyDriverStreamsFloatCallbacksOfOneSize) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::shared_ptr<AudioHost> host = sdl_host();
    std::shared_ptr<OutputDevice> device = host->default_output_device();
    ASSERT_NE(device, nullptr);
    auto config = device->default_output_config();
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(config->sample_format, SampleFormat::F32);
    auto ranges = device->supported_output_configs();
    ASSERT_TRUE(ranges);
    EXPECT_GE(ranges->size(), 2u);

    // Declared before the stream, which captures them by reference, so they outlive it even when
    // an assertion returns early.
    std::atomic<int> callbacks{0};
    std::atomic<std::size_t> samples{0};
    auto stream = device->build_output_stream(
        {2, 48'000, 256},
        [&](std::span<float> buffer) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            samples.store(buffer.size());
            callbacks.fetch_add(1);
        },
        nullptr);
    ASSERT_TRUE(stream) << stream.error().message();
    EXPECT_EQ((*stream)->buffer_frames(), 256u);
    ASSERT_TRUE((*stream)->play());
    // The deadline turns a driver that stays silent into a failed check instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (callbacks.load() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(callbacks.load(), 3);
    EXPECT_EQ(samples.load(), 512u);
    stream->reset();
    int after = callbacks.load();
    // A buffer of 256 frames at 48 kHz lasts about 5.3 ms, so 50 ms leaves room for some nine
    // stray calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(callbacks.load(), after);  // a dropped stream calls back no more
}

}  // namespace
