// The hand-stepped device stepped from its own thread, as the application's tests pump it, while the test's thread
// opens, starts, stalls and closes streams on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/audio/manual_output.h"

namespace {

using namespace platform_audio;
using namespace std::chrono_literals;

// Only the buffer length varies between the tests. With two channels, 64 frames reach the callback
// as 128 floats and 128 frames as 256.
StreamConfig stereo(std::uint32_t frames) {
    StreamConfig config;
    config.channels = 2;
    config.sample_rate = 48'000;
    config.buffer_frames = frames;
    return config;
}

/// Steps the device until stopped, like a device thread calling back.
class Pump {
  public:
    // The new thread may read stop_ before this constructor returns, so stop_ has to be declared
    // ahead of thread_; members are built in that order. A false answer from step() makes the loop
    // yield instead of spinning against the test's thread.
    explicit Pump(ManualOutputDevice& device)
        : thread_([this, &device] {
              while (!stop_.load()) {
                  if (!device.step()) {
                      std::this_thread::yield();
                  }
              }
          }) {}
    // The flag is raised before the join, which would otherwise wait for ever. Declare a Pump
    // after its device, so that it is destroyed first and stops stepping while the device still
    // exists.
    ~Pump() {
        stop_.store(true);
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ManualOutput, StreamsOpenAndCloseWhileAnotherThreadSteps) {
    ManualOutputDevice device(ManualDeviceSpec{});
    Pump pump(device);
    // The buffer size alternates between rounds, so a size left over from the previous stream
    // would fail both the callback's check and cycle_frames().
    for (int round = 0; round < 200; ++round) {
        auto calls = std::make_shared<std::atomic<int>>(0);
        const std::uint32_t frames = round % 2 == 0 ? 64 : 128;
        auto stream = device.build_output_stream(
            stereo(frames),
            [calls, frames](std::span<float> buffer) {
                EXPECT_EQ(buffer.size(), std::size_t{frames} * 2);
                calls->fetch_add(1);
            },
            [](const StreamError&) {});
        ASSERT_TRUE(stream);
        EXPECT_EQ(device.cycle_frames(), frames);
        ASSERT_TRUE((*stream)->play());
        device.set_recording(round % 3 == 0);
        // Rounds 0, 5, 10 and so on stall the device for a moment under the running pump; the next
        // line lifts the stall before the stream is closed.
        device.set_stalled(round % 5 == 0);
        device.set_stalled(false);
        EXPECT_TRUE(device.has_stream());
        stream->reset();
        EXPECT_FALSE(device.has_stream());
    }
    device.set_recording(false);
}

TEST(ManualOutput, ClosingWaitsForTheCallbackInProgress) {
    ManualOutputDevice device(ManualDeviceSpec{});
    auto inside = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::atomic<int>>(0);
    auto stream = device.build_output_stream(
        stereo(64),
        [inside, entered](std::span<float>) {
            inside->store(true);
            entered->fetch_add(1);
            // The long sleep makes it likely that the close below lands while the callback is
            // running.
            std::this_thread::sleep_for(20ms);
            inside->store(false);
        },
        [](const StreamError&) {});
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->play());
    Pump pump(device);
    while (entered->load() == 0) {
        std::this_thread::yield();
    }
    stream->reset();
    // Once the handle is gone the callback has returned and is never entered again.
    EXPECT_FALSE(inside->load());
    const int after_close = entered->load();
    // Longer than one 20 ms callback, so a further call would have time to show up in the count.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(entered->load(), after_close);
}

TEST(ManualOutput, AnUnpluggedStreamReportsOnceAndIsNotCalledAgain) {
    ManualOutputDevice device(ManualDeviceSpec{});
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto lost = std::make_shared<std::atomic<int>>(0);
    auto stream = device.build_output_stream(
        stereo(64), [calls](std::span<float>) { calls->fetch_add(1); },
        [lost](const StreamError& e) {
            EXPECT_EQ(e.kind, StreamErrorKind::DeviceNotAvailable);
            lost->fetch_add(1);
        });
    ASSERT_TRUE(stream);
    ASSERT_TRUE((*stream)->play());
    {
        // The inner scope joins the pump before the checks below, so that step() is then called
        // from this thread alone.
        Pump pump(device);
        while (calls->load() == 0) {
            std::this_thread::yield();
        }
        device.unplug();
        // The second unplug must not produce a second error report; lost has to stay at 1.
        device.unplug();
        const int after_unplug = calls->load();
        std::this_thread::sleep_for(10ms);
        EXPECT_EQ(calls->load(), after_unplug);
    }
    EXPECT_EQ(lost->load(), 1);
    EXPECT_FALSE(device.step());
    EXPECT_FALSE((*stream)->play());
    EXPECT_FALSE(device.build_output_stream(
        stereo(64), [](std::span<float>) {}, [](const StreamError&) {}));
}

}  // namespace
