// Effect chains over rendered PCM: the refusals that need no worker, and real stages in stream workers whose
// output equals the same plug-in run here, with its latency cut and its tail flushed within the budget.
#include "quova/audio/fx_offline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <numeric>
#include <vector>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "kavlo/vst3/stream.h"

namespace {

using namespace quova_audio::fx_offline;
namespace fx = quova_audio::fx;
using quova_audio::transport::TempoContext;

// Builds a slot with empty state and a fixed name and version, so tests vary only the ID,
// component and bypass flag.
fx::EffectSlot slot(std::uint64_t id, std::filesystem::path bundle, std::string class_id, bool bypass = false) {
    return fx::EffectSlot{
        id,       quova_audio::instrument_component::Vst3Component{std::move(bundle), std::move(class_id)},
        "Effect", "1",
        {},       bypass};
}

/// Interleaved stereo: a 440 Hz sine of `amplitude` on the left, 660 Hz on the right.
std::vector<float> tones(std::size_t frames, float amplitude = 0.4f) {
    // Both sines start at phase zero, so frame 0 is silent on both channels. The rate is fixed at
    // 48 kHz, and the result holds two samples per frame: tones(1000) gives 2000 floats.
    std::vector<float> pcm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        pcm.push_back(amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * t)));
        pcm.push_back(amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 660.0 * t)));
    }
    return pcm;
}

// Takes the largest magnitude over both channels together; an empty span gives 0.
float peak(std::span<const float> pcm) {
    float p = 0.0f;
    for (float s : pcm) {
        p = std::max(p, std::fabs(s));
    }
    return p;
}

TEST(EffectChain, AChainOfBypassedSlotsReturnsItsInputWithoutAWorker) {
    // Neither bundle exists, so an attempt to load one would fail the render. Success shows that
    // bypassed slots are passed over before their paths matter.
    fx::EffectChain chain{slot(1, "/missing/A.vst3", "", true), slot(2, "/missing/B.vst3", "", true)};
    const auto input = tones(1000);
    auto out = process_effect_chain_pcm(chain, input, 48000, 256, TempoContext::constant(120.0), 48000, {});
    ASSERT_TRUE(out) << out.error().text;
    // The comparison is exact. The 1000 frames do not divide into blocks of 256, so the short last
    // block must come through whole as well.
    EXPECT_EQ(out->pcm, input);
    EXPECT_FALSE(out->cut);
}

TEST(EffectChain, RefusesOutOfBoundsGeometryStateAndInput) {
    // The slots here are bypassed, yet they are still refused: limits on count, ID and state cover
    // the whole chain, not just the slots that would run.
    const auto bypassed = [](std::uint64_t id, std::size_t state = 0) {
        fx::EffectSlot s = slot(id, "/missing/A.vst3", "", true);
        s.state.assign(state, 0);
        return s;
    };
    struct Case {
        fx::EffectChain chain;
        std::uint32_t rate;
        std::size_t block;
        const char* error;
    };
    // The IDs 1 to 9 are nonzero and unique, which leaves the slot count as the only thing to
    // refuse.
    fx::EffectChain nine;
    for (std::uint64_t id = 1; id <= 9; ++id) {
        nine.push_back(bypassed(id));
    }
    // 45 MiB is under the 64 MiB slot limit that the case above it in the table oversteps by one
    // byte. Three such slots total 135 MiB, so only the check on the sum can refuse them.
    const std::size_t big = 45u << 20;
    const Case cases[] = {
        {nine, 48000, 256, "Effect render geometry exceeds limits"},
        {{}, 0, 256, "Effect render geometry exceeds limits"},
        {{}, 384'001, 256, "Effect render geometry exceeds limits"},
        {{}, 48000, 0, "Effect render geometry exceeds limits"},
        {{}, 48000, 8193, "Effect render geometry exceeds limits"},
        {{bypassed(0)}, 48000, 256, "Invalid or oversized effect state"},
        {{bypassed(3), bypassed(3)}, 48000, 256, "Invalid or oversized effect state"},
        {{bypassed(1, (64u << 20) + 1)}, 48000, 256, "Invalid or oversized effect state"},
        {{bypassed(1, big), bypassed(2, big), bypassed(3, big)}, 48000, 256, "Effect state exceeds graph budget"},
    };
    for (const Case& c : cases) {
        auto opened = EffectChainStream::open(c.chain, c.rate, c.block, TempoContext::constant(120.0), "");
        ASSERT_FALSE(opened) << c.error;
        EXPECT_EQ(opened.error().text, c.error);
    }
    // Three samples are one and a half stereo frames.
    EXPECT_EQ(process_effect_chain_pcm({}, std::vector<float>(3), 48000, 256, TempoContext::constant(120.0), 0, {})
                  .error()
                  .text,
              "Effect PCM must be stereo");

    // An empty chain opens, and 8192 is the largest block accepted, since 8193 is refused in the
    // table above. The calls below can therefore fail only on their input.
    auto stream = EffectChainStream::open({}, 48000, 8192, TempoContext::constant(120.0), "");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->process(std::vector<float>(8193 * 2), {}).error().text,
              "Effect input is not a bounded stereo block");
    EXPECT_EQ(stream->process(std::vector<float>(3), {}).error().text, "Effect input is not a bounded stereo block");
    // 64 samples make 32 whole frames, well within the block, so the infinity at index 5 is the
    // only fault in this input.
    std::vector<float> broken(64, 0.0f);
    broken[5] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(stream->process(broken, {}).error().text, "Effect input contains non-finite samples");
    // The same broken input now reports cancellation instead, which fixes the order: the cancel
    // callback is asked before the samples are scanned.
    EXPECT_EQ(stream->process(broken, [] { return true; }).error().text, "Effect render cancelled");
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

std::filesystem::path test_bundle(const char* name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (std::string(name) + ".vst3");
}

// Loads the bundle in the test process to find its first processing class. The ID is returned by
// value, so it does not depend on the local module or class list.
kavlo::id::ClassId processing_class(const std::filesystem::path& bundle) {
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module) << bundle;
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    return kavlo::factory::first_processing_class(classes)->class_id;
}

// The class ID is looked up from the bundle itself, so the bundle must be loadable here before a
// worker sees it.
fx::EffectSlot effect(std::uint64_t id, const std::filesystem::path& bundle, std::vector<std::uint8_t> state = {}) {
    fx::EffectSlot s = slot(id, bundle, processing_class(bundle).text());
    s.state = std::move(state);
    return s;
}

/// The test effects' state: one parameter, normalised.
std::vector<std::uint8_t> parameter_state(double value) {
    // The layout is a four-byte tag, the count from byte 4, the ID from byte 8 and the value as a
    // native double in bytes 12 to 19, which fills the 20 bytes exactly.
    std::vector<std::uint8_t> state(20, 0);
    std::memcpy(state.data(), "QTPS", 4);
    state[4] = 1;  // one parameter, of id 0
    std::memcpy(state.data() + 12, &value, 8);
    return state;
}

/// The plug-in run here in 512-frame blocks over the input and then silence, its latency cut from the front.
std::vector<float> in_process(const std::filesystem::path& bundle, const std::vector<float>& input, std::size_t tail) {
    auto module = kavlo::module::Module::open(bundle);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    kavlo::stream::StreamConfig config;
    config.sample_rate = 48000;
    config.max_block_frames = 512;
    config.process_mode = kavlo::stream::ProcessMode::Offline;
    auto stream = kavlo::stream::PluginStream::open(factory, processing_class(bundle), config);
    EXPECT_TRUE(stream) << kavlo::stream::message(stream.error());
    const std::size_t latency = stream->latency_samples();
    std::vector<float> padded = input;
    // The factor 2 turns frames into samples. Latency needs its own padding because that many
    // frames are cut from the front later; without it the end of the tail would be missing.
    padded.resize(input.size() + 2 * (latency + tail), 0.0f);
    std::vector<float> out;
    std::vector<std::size_t> counts;
    for (const auto& bus : stream->input_buses()) {
        counts.push_back(bus.channel_count);
    }
    for (std::size_t start = 0; start < padded.size() / 2; start += 512) {
        // The last block may be short. For 3000 frames with 32 of latency and no tail, 3032 frames
        // make five blocks of 512 and one of 472.
        const std::size_t n = std::min<std::size_t>(512, padded.size() / 2 - start);
        std::vector<float> left(n), right(n);
        for (std::size_t j = 0; j < n; ++j) {
            left[j] = padded[2 * (start + j)];
            right[j] = padded[2 * (start + j) + 1];
        }
        std::vector<std::span<const float>> channels{left, right};
        // The flat channel list must match the total of all input buses. Channels beyond the first
        // two, such as those of a side-chain bus, are fed the left signal; a single-channel input
        // keeps only the left.
        channels.resize(std::accumulate(counts.begin(), counts.end(), std::size_t{0}), std::span<const float>(left));
        auto audio = stream->process_block_with_flat_input(n, channels, counts, {}, {});
        EXPECT_TRUE(audio);
        auto l = audio->bus_channel(0, 0).value();
        auto r = audio->bus_channel(0, 1).value();
        for (std::size_t j = 0; j < n; ++j) {
            out.push_back(l[j]);
            out.push_back(r[j]);
        }
    }
    EXPECT_TRUE(std::move(*stream).finish());
    // Dropping the latency leaves the input length plus the tail, aligned with input frame 0,
    // which is the shape the worker's result must have.
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(2 * latency));
    return out;
}

// Points the environment variable at the test worker around each test. The helper below calls
// process_effect_chain_pcm, which takes no worker path, while EffectChainStream::open is handed
// one directly.
class WorkerChains : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QUOVA_VST3_WORKER"); }

    static base::Result<ProcessedPcm, fx::FxError> run(const fx::EffectChain& chain, const std::vector<float>& input,
                                                       std::uint64_t budget) {
        // The rate and the 512-frame block match in_process, so both renders see the same block
        // boundaries and can be compared sample for sample. The budget counts frames of tail.
        return process_effect_chain_pcm(chain, input, 48000, 512, TempoContext::constant(120.0), budget, {});
    }
};

TEST_F(WorkerChains, EachEffectRendersInAWorkerAsItDoesHereWithLatencyCutAndTailFlushed) {
    struct Case {
        std::filesystem::path bundle;
        std::size_t tail;  // what the effect reports
    };
    std::vector<Case> cases{{test_bundle("QuovaTestGain"), 0}, {test_bundle("QuovaTestClip"), 4800}};
    // This plug-in takes part only on machines that have it installed, so the test does not depend
    // on it.
    if (std::filesystem::exists("/usr/lib/vst3/ZamCompX2.vst3")) {
        cases.push_back({"/usr/lib/vst3/ZamCompX2.vst3", 0});
    }
    const auto input = tones(3000);
    for (const Case& c : cases) {
        auto out = run({effect(1, c.bundle)}, input, 48000);
        ASSERT_TRUE(out) << c.bundle << ": " << out.error().text;
        // For the clip effect this is 6000 + 2 * 4800 = 15,600 samples.
        EXPECT_EQ(out->pcm.size(), input.size() + 2 * c.tail) << c.bundle;
        EXPECT_FALSE(out->cut);
        EXPECT_EQ(out->pcm, in_process(c.bundle, input, c.tail)) << c.bundle;
        // Two silent renders would also be equal, so the level is checked separately.
        EXPECT_GT(peak(out->pcm), 0.1f) << c.bundle;
    }
    // The gain effect's 32 frames of latency are cut: its first frame answers input frame 0.
    auto gain = run({effect(1, test_bundle("QuovaTestGain"))}, input, 0);
    ASSERT_TRUE(gain);
    // The 200 samples are 100 frames. Comparing a run matters because input frame 0 is silent, so
    // a 32-frame shift would not show in that frame alone.
    EXPECT_EQ(std::vector<float>(gain->pcm.begin(), gain->pcm.begin() + 200),
              std::vector<float>(input.begin(), input.begin() + 200));
}

TEST_F(WorkerChains, TheOrderOfEffectsIsHeard) {
    // At 0.4 the input lies below the ceiling of 0.5 but passes it once doubled, so the two orders
    // must differ.
    const auto input = tones(4800, 0.4f);
    const auto doubling = effect(1, test_bundle("QuovaTestGain"), parameter_state(1.0));  // twice the level
    const auto clipping = effect(2, test_bundle("QuovaTestClip"), parameter_state(0.5));  // a ceiling of 0.5
    auto gain_then_clip = run({doubling, clipping}, input, 0);
    auto clip_then_gain = run({clipping, doubling}, input, 0);
    ASSERT_TRUE(gain_then_clip) << gain_then_clip.error().text;
    ASSERT_TRUE(clip_then_gain) << clip_then_gain.error().text;
    // Doubling reaches about 0.8 and the clip then holds it to 0.5. In the other order the clip
    // leaves 0.4 untouched and doubling gives 0.8, with a tolerance because the samples may miss
    // the exact crest of the sine.
    EXPECT_FLOAT_EQ(peak(gain_then_clip->pcm), 0.5f);
    EXPECT_NEAR(peak(clip_then_gain->pcm), 0.8f, 1e-3f);
    EXPECT_NE(gain_then_clip->pcm, clip_then_gain->pcm);
}

TEST_F(WorkerChains, TailsAreGrantedInChainOrderWithinTheBudget) {
    const auto clip = test_bundle("QuovaTestClip");
    const auto input = tones(1000);
    // Each clip effect asks for 4800 frames. The first gets them all and the second only the
    // remaining 1200, so the output grows by 6000 frames and is marked as cut.
    auto both = run({effect(1, clip), effect(2, clip)}, input, 6000);
    ASSERT_TRUE(both) << both.error().text;
    EXPECT_EQ(both->pcm.size(), input.size() + 2 * 6000);
    EXPECT_TRUE(both->cut);
    // With no input, only the granted tails come out: the flushed latency is all trimmed.
    auto empty = run({effect(1, test_bundle("QuovaTestGain")), effect(2, clip)}, {}, 10'000);
    ASSERT_TRUE(empty) << empty.error().text;
    // The gain effect reports no tail and the clip's 4800 frames fit in the budget of 10,000, so
    // nothing is cut.
    EXPECT_EQ(empty->pcm.size(), 2u * 4800);
    EXPECT_FALSE(empty->cut);
}

TEST_F(WorkerChains, ACancelledChunkEndsTheStream) {
    auto stream =
        EffectChainStream::open({effect(1, test_bundle("QuovaTestGain"))}, 48000, 512, TempoContext::constant(120.0),
                                std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string());
    ASSERT_TRUE(stream) << stream.error().text;
    EXPECT_EQ(stream->stage_count(), 1u);
    auto first = stream->process(tones(512), {});
    ASSERT_TRUE(first);
    // A direct stream drops latency frames as they arrive, so the first chunk is short: 480
    // frames, or 960 samples, for 512 put in. Callers must not expect output as long as each
    // input.
    EXPECT_EQ(first->size(), 2u * (512 - 32));
    bool stop = true;
    EXPECT_EQ(stream->process(tones(512), [&] { return stop; }).error().text, "Effect render cancelled");
}

#endif

}  // namespace
