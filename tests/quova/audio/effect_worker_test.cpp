// Live effects in real combined workers: the test gain effect played lap by lap through the graph with its state
// captured at the end, the same effect turning out not-a-number, bypassed and reported, and a worker held past a
// collection that keeps its effect.
#include "quova/audio/effect_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"

namespace {

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

using namespace quova_audio::effect_graph;
namespace fx = quova_audio::fx;
namespace ec = quova_audio::effective_clock;
using namespace std::chrono_literals;

// Long laps, a callback apart: the worker has time to spare even on a busy machine.
constexpr std::size_t kLap = 1024;

fx::EffectSlot gain_slot(std::uint64_t id, double normalised_gain) {
    const auto bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestGain.vst3";
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    fx::EffectSlot slot{id,
                        quova_audio::instrument_component::Vst3Component{
                            bundle, kavlo::factory::first_processing_class(classes)->class_id.text()},
                        "Gain",
                        "1",
                        std::vector<std::uint8_t>(20, 0),
                        false};
    // The test effects' state: "QTPS", one parameter of id 0, its normalised value.
    std::memcpy(slot.state.data(), "QTPS", 4);
    slot.state[4] = 1;
    std::memcpy(slot.state.data() + 12, &normalised_gain, 8);
    return slot;
}

PreparedEffectGraph prepare(const fx::EffectGraphConfig& config) {
    auto prepared = prepare_effect_graph(
        config, 48000, kLap, std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string(), worker_effect_opener());
    EXPECT_TRUE(prepared) << prepared.error().text;
    return std::move(*prepared);
}

/// Plays `laps` laps of a constant level through part 0, a callback's time apart, and gives the left output;
/// the sample at `broken` is not a number.
std::vector<float> play(RealtimeEffectGraph& graph, std::size_t laps, float level,
                        std::optional<std::size_t> broken = std::nullopt) {
    ec::EffectiveClock clock(ec::AuthoredTempoMap::from_tempo_map({}, 480.0), 48000);
    const auto tempo = quova_audio::transport::TempoContext::constant(120.0);
    std::vector<float> heard;
    for (std::size_t lap = 0; lap < laps; ++lap) {
        std::vector<float> left(kLap, level), right(kLap, level);
        if (broken && *broken / kLap == lap) {
            left[*broken % kLap] = std::numeric_limits<float>::quiet_NaN();
        }
        graph.process_part(0, left, right, lap * kLap, 0, clock, tempo, true);
        heard.insert(heard.end(), left.begin(), left.end());
        std::this_thread::sleep_for(20ms);
    }
    return heard;
}

/// The processes this test started, found through every thread's list of children.
std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        pid_t pid = 0;
        while (list >> pid) {
            children.push_back(pid);
        }
    }
    return children;
}

void signal_all(const std::vector<pid_t>& processes, int signal) {
    for (pid_t pid : processes) {
        ::kill(pid, signal);
    }
}

TEST(EffectWorker, AnEffectPlaysInItsWorkerALapAndItsLatencyLate) {
    fx::EffectGraphConfig config;
    config.parts = {{gain_slot(1, 1.0)}};  // twice the level
    auto prepared = prepare(config);
    ASSERT_TRUE(prepared.graph);
    const EffectProcessor& slot = prepared.graph->parts[0][0];
    EXPECT_EQ(slot.latency(), kLap + 32);
    const auto heard = play(*prepared.graph, 12, 0.25f);
    EXPECT_TRUE(prepared.control.status().faulted_slots().empty());
    EXPECT_EQ(heard[kLap + 31], 0.0f);
    for (std::size_t i = kLap + 32; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], 0.5f) << i;
    }
    // The gain effect has no editor to open.
    auto editor = prepared.control.open_editor(1);
    ASSERT_FALSE(editor);
    EXPECT_EQ(editor.error().text, "the plug-in offers no attachable editor view");
    EXPECT_FALSE(*prepared.control.pump_editors(10ms));

    auto captured = EffectGraphControl::capture_state(std::move(prepared.control), std::move(prepared.graph));
    ASSERT_TRUE(captured) << captured.error().text;
    EXPECT_EQ(captured->parts[0][0].state, config.parts[0][0].state);
}

TEST(EffectWorker, AnEffectThatTurnsOutNotANumberIsBypassedAndReported) {
    fx::EffectGraphConfig config;
    config.parts = {{gain_slot(7, 1.0)}};
    auto prepared = prepare(config);
    ASSERT_TRUE(prepared.graph);
    // A not-a-number sample at the start of the third lap comes back from the worker one lap later.
    const auto heard = play(*prepared.graph, 8, 0.25f, 2 * kLap);
    EXPECT_EQ(prepared.control.status().faulted_slots(), (std::vector<std::uint64_t>{7}));
    EXPECT_FALSE(prepared.control.status().needs_reprepare());
    // Wet until the faulty lap is collected, then the dry path, as late as the wet one, within 64 frames.
    EXPECT_EQ(heard[3 * kLap - 1], 0.5f);
    // The not-a-number sample itself reaches the dry path a lap and 32 frames later, within the crossfade.
    for (std::size_t i = 3 * kLap + 64; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], 0.25f) << i;
    }
}

TEST(EffectWorker, AWorkerThatAnswersALapLateKeepsItsEffectAndItsTiming) {
    fx::EffectGraphConfig config;
    config.parts = {{gain_slot(9, 1.0)}};
    auto prepared = prepare(config);
    ASSERT_TRUE(prepared.graph);
    const auto workers = child_processes();
    ASSERT_FALSE(workers.empty());
    ec::EffectiveClock clock(ec::AuthoredTempoMap::from_tempo_map({}, 480.0), 48000);
    const auto tempo = quova_audio::transport::TempoContext::constant(120.0);
    const auto level = [](std::size_t frame) { return 0.01f * static_cast<float>(frame / kLap + 1); };
    std::vector<float> heard;
    constexpr std::size_t kStoppedLap = 4;
    for (std::size_t lap = 0; lap < 16; ++lap) {
        // The lap published here is answered only after the next callback gave up waiting for it.
        if (lap == kStoppedLap) {
            signal_all(workers, SIGSTOP);
        }
        std::vector<float> left(kLap, level(lap * kLap)), right = left;
        prepared.graph->process_part(0, left, right, lap * kLap, 0, clock, tempo, true);
        heard.insert(heard.end(), left.begin(), left.end());
        if (lap == kStoppedLap + 1) {
            signal_all(workers, SIGCONT);
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(prepared.control.status().faulted_slots().empty());
    // No lap falls silent, and the effect is back a lap and its latency late.
    const std::size_t lag = prepared.graph->parts[0][0].latency();
    for (std::size_t i = lag; i < heard.size(); ++i) {
        ASSERT_GE(heard[i], level(i - lag)) << i;
    }
    for (std::size_t i = heard.size() - 6 * kLap; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i], 2.0f * level(i - lag)) << i;
    }
    auto captured = EffectGraphControl::capture_state(std::move(prepared.control), std::move(prepared.graph));
    EXPECT_TRUE(captured) << captured.error().text;
}

#endif

}  // namespace
