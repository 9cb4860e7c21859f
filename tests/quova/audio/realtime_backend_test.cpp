/*
 * Drives AudioOutputBackend against a manual audio host, so a device callback runs only when a
 * test steps it. Every test sets up WithHost first, then builds a backend whose factory is given
 * the device's channel count and returns the engine or the prerendered parts. From there control
 * goes through the backend (play, stop, swap, install) and results come back from the device's
 * recorded samples and from the backend's position, peaks and telemetry. One test steps the device
 * on a second thread, to run edits of the engine against live callbacks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "quova/audio/backend.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_audio::backend;
using namespace quova_audio_tests;
namespace frozen = quova_audio::frozen_rack;
using quova_audio::shared_pcm::SharedPcm;
using quova_audio::tempo::BeatClock;

// One device with default settings. The tests rely on its lap of 256 frames, so a step of 512
// frames makes two laps and 2560 frames make ten.
std::vector<platform_audio::ManualDeviceSpec> one_device() {
    return {platform_audio::ManualDeviceSpec{}};
}

/// Parts of prerendered audio at a constant level, or silent parts for a level below 0.
std::unique_ptr<AudioOutputBackend> realtime_backend(float level, std::size_t parts = 1,
                                                     std::uint64_t min_timeline = 48000) {
    // The factory runs during construction, once the channel count is known, so the sample buffers
    // are sized from `channels` and not from an assumed stereo layout.
    auto backend = AudioOutputBackend::try_new_realtime_stems_selected(
        AutomaticOutput{}, BeatClock::from_tempo_map({}, 960.0), [&](std::uint32_t, std::uint16_t channels) {
            std::vector<PartSource> sources;
            for (std::size_t i = 0; i < parts; ++i) {
                if (level < 0.0f) {
                    sources.emplace_back(SilentSource{});
                } else {
                    // 48000 frames for each channel, which is one second at 48 kHz. The tests that
                    // run to the end of playback depend on this length.
                    sources.push_back(pcm_source(std::vector<float>(48000 * channels, level)));
                }
            }
            // The event vector is sized by `parts` as well, so each source is paired with its own,
            // empty, event list.
            return RealtimeStemCore::create(std::move(sources), std::vector<FramedPartEvents>(parts),
                                            core_config(channels, min_timeline));
        });
    // EXPECT and not ASSERT, because gtest's ASSERT macros return nothing from the enclosing
    // function and this one has to return a value.
    EXPECT_TRUE(backend) << backend.error().message();
    return std::move(*backend);
}

// Builds a set that sends its audio to shared returns and to no part. The returns carry no member
// information, which is why the members are passed separately.
frozen::FrozenRackArtifactSet frozen_with_returns(std::uint64_t rack, std::vector<std::size_t> members,
                                                  std::size_t returns, std::uint32_t rate = 48000) {
    std::vector<frozen::FrozenRackOutput> outputs;
    for (std::size_t r = 0; r < returns; ++r) {
        // Return ids start at 1 because an id of 0 is refused. All outputs have 960 samples, 480
        // stereo frames, since outputs of one set must agree on length.
        outputs.push_back({frozen::FrozenReturnDestination{r + 1, 1.0f, 0.0f, false, false},
                           SharedPcm::from(std::vector<float>(960, 0.0f))});
    }
    auto set =
        frozen::FrozenRackArtifactSet::try_new_shared_output(rack, rate, 2, std::move(members), std::move(outputs));
    EXPECT_TRUE(set) << set.error().message();
    return std::move(*set);
}

TEST(RealtimeBackend, ParkedUntilPlayThenPlaysTheEngineAndDrainsAtTheEnd) {
    WithHost with(one_device());
    auto backend = realtime_backend(0.25f, 1, 4800);
    auto device = with.host().device(0);
    ASSERT_TRUE(backend->start_stream_paused());
    device->set_recording(true);
    device->step();
    EXPECT_EQ(backend->control().park_state.load(), static_cast<std::uint8_t>(ParkState::Parked));
    // The parked callback still runs and must write silence. The largest recorded sample being 0
    // covers the whole lap, not just its end.
    EXPECT_EQ(*std::ranges::max_element(device->recorded()), 0.0f);
    ASSERT_TRUE(backend->play());
    device->step_frames(2560);
    EXPECT_FLOAT_EQ(device->recorded().back(), 0.25f * kStemMasterGain);
    // Exactly 2560 shows that the parked lap before play() did not move the position.
    EXPECT_EQ(backend->position().frames, 2560u);
    EXPECT_GT(backend->part_peaks()[0].first, 0.0f);
    // 2560 + 48000 = 50560 frames, beyond both the 48000 frames of audio and the minimum timeline
    // of 4800, so playback has to finish by itself within this step.
    device->step_frames(48000);
    EXPECT_TRUE(backend->playback_completed());
    EXPECT_TRUE(backend->take_natural_end());
    EXPECT_EQ(backend->control().park_state.load(), static_cast<std::uint8_t>(ParkState::Parked));
}

TEST(RealtimeBackend, TakingTheEngineAwaySilencesEveryLaterLap) {
    WithHost with(one_device());
    auto backend = realtime_backend(0.25f);
    auto device = with.host().device(0);
    ASSERT_TRUE(backend->play());
    // Laps must have run before the engine goes, otherwise there would be no observed lap and no
    // advanced position to compare with.
    device->step_frames(512);
    ASSERT_TRUE(backend->observed_lap());
    EXPECT_NE(backend->observed_lap()->frames(), 0u) << "the backend sees the laps the engine observes";
    std::uint64_t before = backend->position().frames;
    device->set_recording(true);
    // Taken away for good: every later lap is silent, keeps the position and reports no activity.
    auto core = backend->take_realtime_core();
    ASSERT_NE(core, nullptr);
    EXPECT_FALSE(backend->is_realtime());
    EXPECT_FALSE(backend->callback_holds_engine()) << "an engine taken away keeps nothing busy";
    EXPECT_FALSE(backend->peer_delay_frames().has_value());
    device->step();
    EXPECT_EQ(device->recorded().back(), 0.0f);
    EXPECT_EQ(backend->telemetry_snapshot().activity, quova_audio::backend_telemetry::ActivityCounts{});
    EXPECT_EQ(backend->position().frames, before);
    // The engine belongs to the test after take_realtime_core, so the test has to pass it on to be
    // retired.
    EXPECT_EQ(retire_abandoned_realtime_core(std::move(core)), 1u);
}

// The voice renders 0.5 on every call, playing or not. Silence after stop() therefore has to come
// from the engine or the backend and cannot be the voice falling quiet.
TEST(RealtimeBackend, AStoppedStreamIsSilentWhileItsVoicesStillRender) {
    WithHost with(one_device());
    RecordingLane lane;
    auto made = AudioOutputBackend::try_new_realtime_stems_selected(
        AutomaticOutput{}, BeatClock::from_tempo_map({}, 960.0), [&](std::uint32_t, std::uint16_t channels) {
            std::vector<PartSource> sources;
            sources.push_back(in_process_voice(lane, 0.5f));  // renders its level whether playing or not
            return RealtimeStemCore::create(std::move(sources), {FramedPartEvents{}}, core_config(channels, 48000));
        });
    ASSERT_TRUE(made);
    auto& backend = **made;
    auto device = with.host().device(0);
    device->set_recording(true);
    ASSERT_TRUE(backend.play());
    device->step();
    EXPECT_GT(device->recorded().back(), 0.0f);
    backend.stop();
    device->step();
    EXPECT_EQ(device->recorded().back(), 0.0f);
    // The peak drops with the audio, so a stopped part does not go on showing its last level.
    EXPECT_EQ(backend.part_peaks()[0].first, 0.0f);
    EXPECT_EQ(backend.control().park_state.load(), static_cast<std::uint8_t>(ParkState::Parked));
    lane.drain();
}

// Part 1 takes the frozen rack while part 0 has its source swapped. They are kept apart because a
// rack member accepts no standalone source, and both start silent because a rack member must be
// silent.
TEST(RealtimeBackend, StructuralChangesWhileTheCallbackRunsNeverShareTheEngine) {
    WithHost with(one_device());
    auto backend = realtime_backend(-1.0f, 2);
    auto device = with.host().device(0);
    ASSERT_TRUE(backend->play());
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int lap = 0; lap < 2000; ++lap) {
            device->step();
        }
        done.store(true);
    });
    auto context = backend->frozen_rack_preparation_context();
    ASSERT_TRUE(context);
    // Runs at least 200 rounds and goes on until the audio thread is done, so edits overlap the
    // callbacks whichever thread is faster.
    for (int round = 0; round < 200 || !done.load(); ++round) {
        auto prepared = frozen::prepare_frozen_rack_install(*context, frozen_with_returns(3, {1}, 2));
        ASSERT_TRUE(backend->install_realtime_frozen_rack(std::move(*prepared)));
        auto swapped = backend->try_swap_realtime_source(0, pcm_source(std::vector<float>(512, 0.25f)));
        ASSERT_TRUE(swapped);
        ASSERT_TRUE(backend->remove_realtime_frozen_rack(3).has_value());
        // Puts the silent source back, so every round starts from the same state and the loop can
        // repeat any number of times.
        ASSERT_TRUE(backend->try_swap_realtime_source(0, SilentSource{}));
    }
    audio.join();
    EXPECT_EQ(backend->rack_return_peaks().size(), 0u);
    // All 2000 laps are counted, so no callback was lost while the engine was being changed.
    EXPECT_EQ(backend->callback_heartbeat()->second, 2000u);
}

TEST(RealtimeBackend, TooManyRackReturnsRefuseTheConstruction) {
    WithHost with(one_device());
    // The return type is spelled out because the lambda returns the result of create() itself,
    // error type included, and not a bare engine pointer.
    auto backend = AudioOutputBackend::try_new_realtime_stems_selected(
        AutomaticOutput{}, BeatClock::from_tempo_map({}, 960.0),
        [&](std::uint32_t, std::uint16_t channels) -> base::Result<std::unique_ptr<RealtimeStemCore>, std::string> {
            std::vector<PartSource> sources;
            sources.emplace_back(SilentSource{});
            auto core = RealtimeStemCore::create(std::move(sources), {FramedPartEvents{}}, core_config(channels));
            auto context = (*core)->frozen_rack_preparation_context();
            auto prepared = frozen::prepare_frozen_rack_install(context, frozen_with_returns(1, {0}, 4097));
            EXPECT_TRUE(prepared.has_value());
            // The engine accepts all 4097 returns. The limit of 4096 belongs to the backend's
            // telemetry, so the refusal appears only when the backend is built around this engine.
            auto installed = (*core)->install_prepared_frozen_rack(
                std::make_unique<frozen::PreparedFrozenRackInstall>(std::move(*prepared)));
            EXPECT_TRUE(installed.has_value());
            return core;
        });
    ASSERT_FALSE(backend);
    EXPECT_EQ(backend.error().kind, AudioBackendError::Kind::RealtimeVoice);
    EXPECT_EQ(backend.error().text, "realtime return telemetry needs 4097 slots but capacity is 4096");
}

TEST(RealtimeBackend, FrozenInstallsCountTheirReturnsAgainstTheRegistry) {
    WithHost with(one_device());
    auto backend = realtime_backend(-1.0f, 3);
    auto context = backend->frozen_rack_preparation_context();
    ASSERT_TRUE(context.has_value());
    // Each call uses its own rack id and member part, so a refusal can only be about the number of
    // returns.
    auto install = [&](std::uint64_t rack, std::size_t member, std::size_t returns) {
        auto prepared = frozen::prepare_frozen_rack_install(*context, frozen_with_returns(rack, {member}, returns));
        return backend->install_realtime_frozen_rack(std::move(*prepared));
    };
    ASSERT_TRUE(install(1, 0, 4095));
    ASSERT_TRUE(install(2, 1, 1));  // exactly 4096
    // 4095 + 1 fills the 4096 slots, and one more return would need 4097. The refused install
    // comes back inside the error, so the caller keeps ownership of it.
    auto refused = install(3, 2, 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().error.message(), "realtime return telemetry needs 4097 slots but capacity is 4096");
    ASSERT_NE(refused.error().install, nullptr);
    // Replacing a set by one with as many returns passes even with the registry full.
    auto same = frozen::prepare_frozen_rack_install(*context, frozen_with_returns(2, {1}, 1));
    // Rack 2 gives up one return and brings one, so the total stays at 4096. Counting the new set
    // before releasing the old one would wrongly arrive at 4097.
    auto replaced = backend->replace_realtime_frozen_rack(std::move(*same));
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->has_value());
    EXPECT_EQ(backend->rack_return_peaks().size(), 4096u);
    EXPECT_TRUE(backend->remove_realtime_frozen_rack(2).has_value());
    EXPECT_EQ(backend->rack_return_peaks().size(), 4095u);
}

// A prerendered backend has no engine to edit. Each call must then answer with its own form of
// refusal: an error, false, an empty optional or a null pointer.
TEST(RealtimeBackend, RefusalsWithoutARealtimeEngine) {
    WithHost with(one_device());
    auto backend = AudioOutputBackend::try_new_prerendered_stems_selected(
        AutomaticOutput{}, BeatClock::from_tempo_map({}, 960.0), [&](std::uint32_t, std::uint16_t) {
            return std::vector<std::vector<float>>{{0.0f, 0.0f}};
        });
    ASSERT_TRUE(backend);
    EXPECT_FALSE((*backend)->is_realtime());
    EXPECT_FALSE((*backend)->peer_delay_frames());
    EXPECT_EQ((*backend)->rack_preparation_context().error().message(), "the realtime core is no longer available");
    EXPECT_FALSE((*backend)->frozen_rack_preparation_context());
    EXPECT_FALSE((*backend)->set_realtime_rack_return_mix(1, 1, 1.0f, 0.0f, false, false));
    EXPECT_EQ((*backend)->remove_realtime_rack(1), nullptr);
    auto swapped = (*backend)->try_swap_realtime_source(0, SilentSource{});
    EXPECT_EQ(swapped.error().error->message(), "the realtime core is no longer available");
    auto graph = (*backend)->install_effect_graph(nullptr, {});
    EXPECT_EQ(graph.error().message, "Effects require realtime playback");
    ASSERT_TRUE((*backend)->play());
    // The same call gives a different message once playing, so the check for playback comes before
    // the check for an engine.
    EXPECT_EQ((*backend)->install_effect_graph(nullptr, {}).error().message, "Stop playback before changing effects");
}

TEST(RealtimeBackend, RackPreparationWaitsForTheFirstLapAndReturnMixesAreChecked) {
    WithHost with(one_device());
    auto backend = realtime_backend(0.0f);
    // Both numbers are 0 because no callback has run yet and the lap length is learned from the
    // first one.
    EXPECT_EQ(backend->rack_preparation_context().error().message(),
              "rack worker opened for 0 frames but the device now reports 0");
    // A paused stream is enough: its callbacks already report the lap length.
    ASSERT_TRUE(backend->start_stream_paused());
    with.host().device(0)->step();
    auto context = backend->rack_preparation_context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->lap_frames, 256u);
    // 300 beats a minute divided by 60 seconds gives 5 beats a second.
    EXPECT_DOUBLE_EQ(context->effective_clock_density, 5.0);  // 300 BPM at most
    // No rack is installed here, so true means that the values were accepted. Gain 2 and pan -1
    // lie on their limits and count as inside.
    EXPECT_TRUE(backend->set_realtime_rack_return_mix(1, 2, 2.0f, -1.0f, false, false));
    EXPECT_FALSE(backend->set_realtime_rack_return_mix(1, 2, 2.0001f, 0.0f, false, false));
    EXPECT_FALSE(backend->set_realtime_rack_return_mix(1, 2, 1.0f, std::nanf(""), false, false));
    // The gain and pan are valid here, so the refusal is due to the return id of 0.
    EXPECT_FALSE(backend->set_realtime_rack_return_mix(1, 0, 1.0f, 0.0f, false, false));
}

// The result has two layers: the outer one tells whether the swap happened, the inner optional
// holds the displaced source. A silent part has nothing worth returning, so its swap succeeds with
// an empty optional.
TEST(RealtimeBackend, SwappingASilentPartReturnsNothingAndADisplacedSourceComesBack) {
    WithHost with(one_device());
    auto backend = realtime_backend(0.5f);
    auto first = backend->try_swap_realtime_source(0, SilentSource{});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(std::holds_alternative<PcmSource>(**first));
    auto second = backend->try_swap_frozen_source(0, SharedPcm::from(std::vector<float>(4, 0.0f)));
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value());
    // The engine has one part, so index 4 is out of range and the outer layer fails.
    auto missing = backend->try_swap_realtime_source(4, SilentSource{});
    EXPECT_EQ(missing.error().error->message(), "rack member part 4 does not exist in the realtime core");
}

}  // namespace
