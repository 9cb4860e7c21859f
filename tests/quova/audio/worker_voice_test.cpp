/*
 * Checks how a voice built on a worker session folds the session's buses into a stereo pair, and
 * which sessions it refuses. The fake session writes a different number into each output channel,
 * so the sums read back show which channels reached which side. A voice is built, collects a lap
 * and is then read through a window; a read before the collect gives silence.
 */
#include "quova/audio/worker_voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quova_audio::worker_voice;

/// Fills output channel k with k + 1 on every collection.
class ChannelNumbers : public WorkerRealtimeSession {
  public:
    ChannelNumbers(std::vector<std::size_t> buses, std::size_t lap, std::size_t channels = 0)
        : buses_(std::move(buses)), lap_(lap), channels_(channels) {
        // Zero means "sum the buses", so buses of 2, 1 and 4 give 7. A lone bus of 0 still sums to
        // 0, which lets a test present a session with no channels.
        if (channels_ == 0) {
            for (std::size_t c : buses_) {
                channels_ += c;
            }
        }
    }
    CollectOutcome collect_lap(std::span<const std::span<float>> outputs, std::chrono::nanoseconds) override {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            std::fill(outputs[k].begin(), outputs[k].end(), static_cast<float>(k + 1));
        }
        return CollectOutcome::Collected;
    }
    PublishOutcome publish_lap() override { return PublishOutcome::Published; }
    bool quiesce_acknowledged() const override { return true; }
    std::size_t output_channels() const override { return channels_; }
    std::size_t block_frames() const override { return lap_; }
    std::vector<std::size_t> bus_channels() const override { return buses_; }

  private:
    std::vector<std::size_t> buses_;
    std::size_t lap_;
    std::size_t channels_;
};

// The sides start at zero, so a window that adds nothing comes back as 0 and 0. Returning one
// frame is enough, because the fake fills a whole lap with the same value.
std::pair<float, float> fold(WorkerVoice& voice, std::size_t offset = 0) {
    std::vector<float> left(4, 0.0f);
    std::vector<float> right(4, 0.0f);
    voice.consume_window(offset, left, right, 4);
    return {left[0], right[0]};
}

TEST(WorkerVoice, RefusesALapOrAChannelCountTheHostCannotTake) {
    auto mismatched =
        WorkerVoice::from_realtime_session(std::make_unique<ChannelNumbers>(std::vector<std::size_t>{2}, 128),
                                           std::nullopt, std::nullopt, 1, 0, 0, 48000, 256);
    EXPECT_EQ(mismatched.error(), "the worker preview block does not match the output callback lap");
    for (std::size_t channels : {0u, 65u}) {
        auto refused = WorkerVoice::from_realtime_session(
            std::make_unique<ChannelNumbers>(std::vector<std::size_t>{channels}, 256, channels), std::nullopt,
            std::nullopt, 1, 0, 0, 48000, 256);
        EXPECT_EQ(refused.error(),
                  "the worker preview exposes " + std::to_string(channels) + " channels; Quova supports 1..=64");
    }
}

TEST(WorkerVoice, FoldsEveryBusOrOnlyTheMarkedOnes) {
    // Buses of 2, 1 and 4 channels: 1 2 | 3 | 4 5 6 7.
    auto all =
        *WorkerVoice::from_realtime_session(std::make_unique<ChannelNumbers>(std::vector<std::size_t>{2, 1, 4}, 8),
                                            std::nullopt, std::nullopt, 1, 100, 0, 48000, 8);
    // The 100 passed to the factory plus one lap of 8 frames.
    EXPECT_EQ(all->latency(), 108u);
    EXPECT_EQ(fold(*all), (std::pair{0.0f, 0.0f}));  // nothing collected yet
    ASSERT_EQ(all->collect(std::chrono::nanoseconds(0)), CollectOutcome::Collected);
    // The mono bus (3) lands on both sides, while the four-channel bus alternates: 4 and 6 go
    // left, 5 and 7 right. That makes 14 and 17.
    EXPECT_EQ(fold(*all), (std::pair{1.0f + 3.0f + 4.0f + 6.0f, 2.0f + 3.0f + 5.0f + 7.0f}));
    EXPECT_EQ(fold(*all, 8), (std::pair{0.0f, 0.0f}));  // past the ready frames

    std::vector<kavlo::routing::AudioBusInfo> buses(3);
    // With bus details given, the marked bus alone is folded, here the mono one.
    buses[1].is_main = true;
    auto marked = *WorkerVoice::from_realtime_session(
        std::make_unique<ChannelNumbers>(std::vector<std::size_t>{2, 1, 4}, 8), std::nullopt, buses, 1, 0, 0, 48000, 8);
    ASSERT_EQ(marked->collect(std::chrono::nanoseconds(0)), CollectOutcome::Collected);
    EXPECT_EQ(fold(*marked), (std::pair{3.0f, 3.0f}));
}

}  // namespace
