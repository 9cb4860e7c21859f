/*
 * Checks the stereo downmix with buffers small enough to sum by hand: first which buses are
 * picked, then the mixing, fed from a flat channel list or from a callback that hands out
 * channels. Every channel holds a different power of two, so a sum tells exactly which channels
 * went into it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quova/audio/downmix.h"

namespace {

using namespace quova_audio::downmix;

TEST(Downmix, DefaultBusesAreMainOrActiveElseAll) {
    std::vector<BusFlags> main_and_aux{{true, true}, {false, false}};
    EXPECT_EQ(default_downmix_buses(main_and_aux), (std::vector<std::size_t>{0}));
    std::vector<BusFlags> none{{false, false}, {false, false}, {false, false}};
    EXPECT_EQ(default_downmix_buses(none), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(Downmix, MonoFeedsBothSidesAndWideBusesAlternate) {
    std::vector<float> c0{1, 1};
    std::vector<float> c1{2, 2};
    std::vector<float> c2{4, 4};
    std::vector<std::span<const float>> channels{c0, c1, c2};
    std::vector<std::uint32_t> layout{2, 1};
    std::vector<float> left(2, 0.0f);
    std::vector<float> right(2, 0.0f);
    // The first two channels form a stereo bus and the third a mono one, so left is 1 + 4 and
    // right is 2 + 4.
    downmix_planar_to_stereo(layout, channels, left, right, 2);
    EXPECT_EQ(left, (std::vector<float>{5, 5}));
    EXPECT_EQ(right, (std::vector<float>{6, 6}));
}

TEST(Downmix, SixChannelBusAndShortBuffers) {
    std::vector<std::vector<float>> data{{1}, {2}, {4}, {8}, {16}, {32}};
    std::vector<std::uint32_t> layout{6};
    std::vector<float> left(1, 0.0f);
    std::vector<float> right(3, 0.0f);
    ChannelPicker pick = [&](std::size_t, std::size_t channel) -> std::optional<std::span<const float>> {
        return std::span<const float>(data[channel]);
    };
    downmix_with(layout, 6, pick, left, right, 3);
    // Even channels go left, 1 + 4 + 16, and odd ones right, 2 + 8 + 32.
    EXPECT_EQ(left, (std::vector<float>{21}));
    EXPECT_EQ(right, (std::vector<float>{42, 0, 0}));  // the shorter left buffer limits both
}

}  // namespace
