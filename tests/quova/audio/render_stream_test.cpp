// The stream layer of offline plug-in renders: deadlines, block shapes, folding a block's buses into interleaved
// frames, and opening the test plug-ins here and in workers.
#include "quova/audio/render_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

using namespace quova_audio::vst3_render;
using namespace std::chrono_literals;

// The effective budget is the smaller of the request and 3285 s, and the stream deadline adds 315
// s to it. So 10 s gives 325 s, while 5000 s is cut to 3285 s and ends at exactly 3600 s. A zero
// budget still leaves the 315 s margin.
TEST(RenderDeadlines, IsolatedDeadlinesKeepTheirMarginWithinTheWorkersHour) {
    struct Case {
        std::chrono::nanoseconds budget, effective, stream;
    };
    const Case cases[] = {{10s, 10s, 325s}, {3285s, 3285s, 3600s}, {5000s, 3285s, 3600s}, {0s, 0s, 315s}};
    for (const Case& c : cases) {
        EXPECT_EQ(effective_isolated_render_budget(c.budget), c.effective);
        EXPECT_EQ(isolated_stream_deadline(c.budget), c.stream);
    }
    // A block may take the whole budget up to a ceiling of 30 s: 20 s passes unchanged, 120 s is
    // cut.
    EXPECT_EQ(per_block_deadline(20s), 20s);
    EXPECT_EQ(per_block_deadline(120s), 30s);
    // The two export constants must stay a matching pair under the same formula, so changing one
    // means changing the other.
    EXPECT_EQ(isolated_stream_deadline(kIsolatedExportRenderDeadline), kIsolatedExportStreamDeadline);
}

TEST(RenderStreamShape, AFixedBlockRunsInRealTimeModeAndOthersByIsolation) {
    // A fixed block of 0 is raised to 1 frame, and the isolation flag makes no difference to a
    // fixed shape.
    EXPECT_EQ(render_stream_shape(true, 0, true), (StreamShape{1, ProcessMode::Realtime}));
    EXPECT_EQ(render_stream_shape(true, 300, false), (StreamShape{300, ProcessMode::Realtime}));
    // Without the fixed flag the 300 is ignored: an isolated stream takes 4096 frames a block and
    // an in-process one 512.
    EXPECT_EQ(render_stream_shape(false, 300, true), (StreamShape{4096, ProcessMode::Offline}));
    EXPECT_EQ(render_stream_shape(false, 300, false), (StreamShape{512, ProcessMode::Offline}));
    // The last partial block counts: 10,000 frames are two blocks of 4096 and a rest of 1808, so
    // 3.
    EXPECT_EQ(total_blocks(10'000, 4096), 3u);
    // A block size of zero must not divide by zero, and a count too large for 32 bits stops at the
    // maximum instead of wrapping.
    EXPECT_EQ(total_blocks(std::numeric_limits<std::uint64_t>::max(), 0), std::numeric_limits<std::uint32_t>::max());
}

/// A block of buses whose channel c of bus b holds (b + 1) × 10 + c in every frame.
struct BlockFixture {
    std::vector<kavlo::prepared::BusStorage<float>> buses;
    // For example {2, 3, 1} gives 10 and 11 on the first bus, 20, 21 and 22 on the second and 30
    // on the third, so a folded sum shows which channels went into it.
    BlockFixture(std::initializer_list<std::size_t> channels, std::size_t frames) {
        std::size_t b = 0;
        for (std::size_t count : channels) {
            buses.emplace_back(count, frames);
            for (std::size_t c = 0; c < count; ++c) {
                for (float& s : buses.back().channel(c)) {
                    s = static_cast<float>((b + 1) * 10 + c);
                }
            }
            ++b;
        }
    }
    // The result points at this fixture's buses, so the fixture must outlive it. The frame count
    // is given apart from the storage, which lets a test present a shorter block than it
    // allocated.
    BlockAudio audio(std::size_t frames) const { return {&buses, frames}; }
};

TEST(InterleaveBlockAudio, FoldsSelectedBusesToStereoThenToTheChannelCount) {
    BlockFixture block({2, 3, 1}, 4);
    InterleaveBuffers scratch;
    std::vector<float> out;
    // Bus 0 alone: left 10, right 11.
    const std::uint8_t first_only[] = {1, 0, 0};
    // Two frames of one channel: the stereo pair is averaged, (10 + 11) / 2 = 10.5, not summed.
    interleave_block_audio(block.audio(4), first_only, 2, 1, out, scratch);
    EXPECT_EQ(out, (std::vector<float>{10.5f, 10.5f}));
    out.clear();
    // One frame of four channels: the stereo pair fills the first two and the rest are zero.
    interleave_block_audio(block.audio(4), first_only, 1, 4, out, scratch);
    EXPECT_EQ(out, (std::vector<float>{10, 11, 0, 0}));
    // Bus 1 folds channels 0 and 2 left and 1 right; the mono bus 2 (and any bus past the flags) feeds both.
    out.clear();
    // The flags are deliberately shorter than the list of three buses, so the last bus has none of
    // its own and is still mixed in.
    const std::uint8_t middle[] = {0, 1};
    interleave_block_audio(block.audio(4), middle, 1, 2, out, scratch);
    EXPECT_EQ(out, (std::vector<float>{20 + 22 + 30, 21 + 30}));
}

TEST(BlockPeak, TakesTheLargestMagnitudeAndPassesOverNotANumber) {
    BlockFixture block({2}, 3);
    // The largest magnitude is negative here, so a peak taken without the absolute value would
    // give 11.
    block.buses[0].channel(0)[1] = -42.0f;
    block.buses[0].channel(1)[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(block_peak(block.audio(3)), 42.0f);
    // With no frames the peak is zero, although the storage behind the block still holds samples.
    EXPECT_EQ(block_peak(block.audio(0)), 0.0f);
    // The largest 32-bit value marks an endless tail; an ordinary count such as 4800 is finite.
    EXPECT_TRUE(reported_tail(std::numeric_limits<std::uint32_t>::max()).infinite);
    EXPECT_FALSE(reported_tail(4800).infinite);
}

#if defined(QUOVA_TEST_PLUGIN_DIR)

std::filesystem::path bundle(const char* name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (std::string(name) + ".vst3");
}

kavlo::stream::StreamConfig config() {
    return stream_config(48000, 512, ProcessMode::Offline, {}, {});
}

TEST(RenderStreamOpening, RefusesAClassThatIsNotAnAudioComponent) {
    // The clip effect keeps its controller in a class of its own.
    auto module = kavlo::module::Module::open(bundle("QuovaTestClip"));
    ASSERT_TRUE(module);
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes();
    ASSERT_TRUE(classes);
    auto controller = std::ranges::find_if(*classes, [](const auto& c) { return c.category != "Audio Module Class"; });
    ASSERT_NE(controller, classes->end());
    // The class is named explicitly, so the refusal must come from checking its category and not
    // from a failed search for a default class.
    auto opened = RenderStream::open_in_process(bundle("QuovaTestClip"), controller->class_id, config());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "kavlo error: VST3 class " + controller->class_id.text() +
                                            " is not an audio component in " + bundle("QuovaTestClip").string());
    // Only the prefix is compared for a missing bundle, as the rest of the text is not fixed by
    // this test.
    auto missing = RenderStream::open_in_process(bundle("NoSuchBundle"), std::nullopt, config());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message().starts_with("kavlo error: "));
}

TEST(RenderStreamOpening, AWorkerNamedByRelativePathFailsToLaunchWithItsOwnText) {
    ::setenv("QUOVA_VST3_WORKER", "relative/quova", 1);
    // The variable's value comes back as it stands, without being resolved against the working
    // directory.
    EXPECT_EQ(worker_exe().value(), "relative/quova");
    auto opened = RenderStream::open_isolated(bundle("QuovaTestSynth"), std::nullopt, config(), 20s);
    ::unsetenv("QUOVA_VST3_WORKER");
    // The variable is removed before this assertion because a failed ASSERT returns at once and
    // would leave it set for later tests.
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message().starts_with("kavlo error: ")) << opened.error().message();
    // With the variable gone the same call yields an absolute path, so the environment is read
    // afresh and the earlier answer is not kept.
    EXPECT_TRUE(std::filesystem::path(worker_exe().value()).is_absolute());
}

TEST(RenderStreamOpening, AudioUnitsAreRefusedWhileTheirHostingIsDisabled) {
    ::setenv("QUOVA_DISABLE_AUV2", "1", 1);
    quova_audio::instrument_component::AudioUnitV2Component unit;
    // The name is made up; comparing the whole message below shows that the switch caused the
    // refusal, not a failed lookup.
    unit.name = "Maker: Product";
    auto opened = RenderStream::open_isolated_component(unit, config(), 20s);
    ::unsetenv("QUOVA_DISABLE_AUV2");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "kavlo error: AUv2 hosting is disabled by QUOVA_DISABLE_AUV2");
}

#endif

}  // namespace
