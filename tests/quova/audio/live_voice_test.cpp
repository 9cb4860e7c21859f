#include "quova/audio/live_voice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "quova/audio/realtime_fixture.h"
#include "quova/audio/synth_instance.h"
#include "quova/audio/voice_retirement.h"

namespace {

using namespace quova_audio::live_voice;
using namespace quova_audio_tests;

std::filesystem::path bundle(const std::string& name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

TEST(BoundedRealtimeTail, HoldsATailToTenSecondsOfFrames) {
    EXPECT_FALSE(BoundedRealtimeTail::from_report(0, 48000).present());
    BoundedRealtimeTail infinite = BoundedRealtimeTail::from_report(0xFFFF'FFFFu, 48000);
    EXPECT_EQ(infinite.applied_frames, 480'000u);
    EXPECT_TRUE(infinite.cut);
    BoundedRealtimeTail long_one = BoundedRealtimeTail::from_report(1'000'000, 48000);
    EXPECT_EQ(long_one.applied_frames, 480'000u);
    EXPECT_TRUE(long_one.cut);
    BoundedRealtimeTail short_one = BoundedRealtimeTail::from_report(1000, 48000);
    EXPECT_EQ(short_one.applied_frames, 1000u);
    EXPECT_FALSE(short_one.cut);
}

TEST(InProcessVoice, PlaysInTheEngineAndGoesBackToItsControl) {
    auto opened = open_realtime_voice(bundle("QuovaTestSynth"), {}, 48000, 256, {120.0, 4, 4});
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->voice->output_channels, 2u);
    EXPECT_EQ(opened->voice->tail.applied_frames, 4800u);
    std::vector<PartSource> sources;
    sources.push_back(InProcessSource{std::move(opened->voice)});
    auto core = *RealtimeStemCore::create(std::move(sources), {notes_at({{0.001, note_on(69)}, {1.0, note_off(69)}})},
                                          core_config(2, 48000));
    float loudest = 0.0f;
    for (int i = 0; i < 8; ++i) {
        std::vector<float> out(512);
        std::vector<std::pair<float, float>> peaks(1);
        core->observe_device_lap(256);
        core->process(out, true, peaks, 1.0f);
        for (float sample : out) {
            loudest = std::max(loudest, std::fabs(sample));
        }
    }
    EXPECT_GT(loudest, 0.01f);
    auto inventory = RealtimeStemCore::into_inventory(std::move(core));
    auto& source = std::get<InProcessSource>(inventory.sources[0].second);
    quova_audio::voice_retirement::retire_voice(std::move(source.voice), std::move(opened->control));
}

TEST(InProcessVoice, AVoiceRetiredWithoutItsControlFindsItOnTheOpeningThread) {
    auto opened = open_realtime_voice(bundle("QuovaTestSynth"), {}, 48000, 256, {120.0, 4, 4});
    ASSERT_TRUE(opened) << opened.error();
    std::size_t id = opened->voice->control_id;
    VoiceControl control = std::move(opened->control);
    quova_audio::voice_retirement::retire_voice(std::move(opened->voice));
    // The retirement took the callback registered for the voice, which finished the control's state.
    EXPECT_FALSE(take_voice_abandonment(id).has_value());
}

TEST(InProcessVoice, OpeningReportsTheFailingStep) {
    auto missing = open_realtime_voice(bundle("NoSuchBundle"), {}, 48000, 256, {});
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());
    auto multi = open_realtime_voice(bundle("QuovaTestMulti"), {}, 48000, 256, {});
    ASSERT_TRUE(multi) << multi.error();
    std::size_t channels = multi->voice->output_channels;
    EXPECT_GT(channels, 2u);
    std::vector<PartSource> sources;
    sources.push_back(InProcessSource{std::move(multi->voice)});
    auto core = RealtimeStemCore::create(std::move(sources), {FramedPartEvents{}}, core_config());
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error(),
              "voice 0 drains " + std::to_string(channels) + " channels; the realtime core requires stereo");
}

TEST(SpareSynthsDeathTest, TheProgramEndsCleanlyWhileASpareIsBeingMade) {
    // Taking a live synthesiser sets a thread making its replacement; ending at once must wait for it rather than
    // leave it inside the synthesiser library while the program goes. The child is a fresh run of this program: a
    // forked copy of one whose earlier tests left a spare being made would inherit the synthesiser library halfway
    // through that work, without the thread doing it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int round = 0; round < 3; ++round) {
                (void)quova_audio::synth_instance::SynthInstance::make_live(
                    quova_audio::synth_instance::SynthSettings{});
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
