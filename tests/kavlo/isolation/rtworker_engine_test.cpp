#include "kavlo/isolation/rtworker_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <filesystem>
#include <vector>

#include "base/invariant.h"
#include "kavlo/isolation/blockwire.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/isolation/worker_processes.h"

namespace kavlo_isolation::rtworker {
namespace {

namespace rt = kavlo::realtime;
using Kind = rt::RealtimeFault::Kind;

EngineSettings settings(std::uint32_t format = 1) {
    return {48000.0, 480, format};
}

TEST(LoopbackEngine, EchoesItsInputXorTheLapNumberAndFillsChannelsWithoutInputWithTheLap) {
    RtWorkerEngine engine(LoopbackEngine::create(settings(), 2, {}));
    EXPECT_EQ(engine.tag(), 6u);
    EXPECT_EQ(engine.input_mode(), RealtimeInputMode::PlaneInput);
    EXPECT_EQ(engine.input_channel_count(2), 2u);
    std::vector<float> input(4, 1.0F);  // bits 0x3F800000
    const std::span<const float> inputs[] = {input};
    engine.process_lap(5, 4, inputs, 0);

    std::vector<float> left(4), right(4);
    const std::span<float> scratch[] = {left, right};
    const std::span<const float> view[] = {left, right};
    std::vector<std::uint8_t> block(blockwire::kAudioHeaderBytes + 2 * 4 * 4);
    EXPECT_EQ(engine.encode_output(scratch, view, 4, block), block.size());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(left[3]), 0x3F800005u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(right[0]), 0x00000005u);
    const EngineStatusValues status = engine.status_values();
    EXPECT_EQ(status.stream_position, 4u);
    EXPECT_EQ(status.chunks_processed, 1u);
    EXPECT_EQ(status.engine_word, 0u);
    EXPECT_FALSE(status.fault);
}

TEST(LoopbackEngine, TheFaultLapLatchesProcessFailedAndLeavesThePositionWhereItWas) {
    LoopbackHooks hooks;
    hooks.fault_at_lap = 3;
    RtWorkerEngine engine(LoopbackEngine64::create(settings(2), 1, hooks));
    EXPECT_TRUE(engine.is_f64());
    for (std::uint64_t lap = 1; lap <= 4; ++lap) {
        engine.process_lap64(lap, 480, {}, 0);
    }
    const EngineStatusValues status = engine.status_values();
    ASSERT_TRUE(status.fault);
    EXPECT_EQ(status.fault->encode(), 0x00000000FFFFFFFFu);
    EXPECT_EQ(status.chunks_processed, 3u);  // the fault lap itself produced nothing
    std::vector<double> out(480);
    const std::span<double> outputs[] = {out};
    engine.write_output64(outputs, 480);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out[0]), 4u);  // a 64-bit loopback uses the whole lap number
}

TEST(LoopbackEngine, AMissedLapSleepsTwoBlocksAndTheWrongWidthIsRefused) {
    const LoopbackEngine loopback = LoopbackEngine::create(settings(), 1, {});
    EXPECT_EQ(loopback.lap_sleep(), std::chrono::milliseconds(20));
    EXPECT_EQ(LoopbackEngine::create({0.0, 480, 1}, 1, {}).lap_sleep(), std::chrono::nanoseconds(0));
    RtWorkerEngine engine(LoopbackEngine::create(settings(), 1, {}));
    EXPECT_THROW(engine.process_lap64(1, 1, {}, 0), base::InvariantViolation);
    std::vector<double> out(1);
    const std::span<double> outputs[] = {out};
    EXPECT_THROW(engine.write_output64(outputs, 1), base::InvariantViolation);
}

#if defined(QUOVA_TEST_PLUGIN_DIR)

using Selected = kavlo_isolation_test::SelectedPlugin;

TEST(OpenPluginEngine, AnEffectOpensForRealtimeWithinTheCeilingAndProcessesItsInput) {
    Selected gain("QuovaTestGain");
    auto opened = open_plugin_engine(settings(), 2, std::nullopt, std::nullopt, false);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->engine.tag(), 0u);
    EXPECT_EQ(opened->engine.input_mode(), RealtimeInputMode::PlaneInput);
    const std::size_t inputs = opened->engine.input_channel_count(0);
    ASSERT_GT(inputs, 0u);
    opened->engine.begin_processing();
    std::vector<std::vector<float>> input(inputs, std::vector<float>(480, 0.5F));
    std::vector<std::span<const float>> views(input.begin(), input.end());
    opened->engine.process_lap(1, 480, views, 1);
    EXPECT_FALSE(opened->engine.status_values().fault);
    EXPECT_EQ(opened->engine.status_values().stream_position, 480u);

    // An input channel shorter than the lap is refused before the plug-in sees it.
    views[0] = views[0].first(10);
    opened->engine.process_lap(2, 480, views, 1);
    EXPECT_EQ(opened->engine.status_values().fault, (rt::RealtimeFault{Kind::InvariantViolation, 0}));
    opened->engine.end_processing();
}

TEST(OpenPluginEngine, NothingOpensAboveTheCeilingOrInAnUnknownFormat) {
    Selected gain("QuovaTestGain");
    EXPECT_FALSE(open_plugin_engine(settings(), 1, std::nullopt, std::nullopt, false));
    EXPECT_FALSE(open_plugin_engine(settings(3), 2, std::nullopt, std::nullopt, false));
    EXPECT_TRUE(open_plugin_engine(settings(2), 2, std::nullopt, std::nullopt, false));
}

#endif

}  // namespace
}  // namespace kavlo_isolation::rtworker
