#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "quova/audio/mixdown.h"
#include "quova/audio/realtime_fixture.h"
#include "quova/audio/realtime_stems.h"

namespace {

using namespace quova_audio_tests;
namespace frozen = quova_audio::frozen_rack;
namespace command = quova_audio::command;
using quova_audio::rack_worker::RackWorker;
using quova_audio::shared_pcm::SharedPcm;

// All parts are silent because only a part with a silent standalone source can become a rack
// member.
std::unique_ptr<RealtimeStemCore> silent_core(std::size_t parts, std::uint64_t min_timeline = 48000) {
    std::vector<PartSource> sources;
    for (std::size_t i = 0; i < parts; ++i) {
        sources.emplace_back(SilentSource{});
    }
    auto core = RealtimeStemCore::create(std::move(sources), std::vector<FramedPartEvents>(parts),
                                         core_config(2, min_timeline));
    EXPECT_TRUE(core.has_value());
    return std::move(*core);
}

/// Runs one stereo callback of 256 frames.
void lap(RealtimeStemCore& core, bool playing = true) {
    // 512 samples are 256 frames of two channels and must agree with the lap length reported
    // below.
    std::vector<float> out(512);
    std::vector<std::pair<float, float>> peaks(core.part_count());
    // Tells the engine the lap length. Without it the engine still believes 0 and refuses rack
    // workers opened for 256 frames.
    core.observe_device_lap(256);
    core.process(out, playing, peaks, 1.0f);
}

// Stamps the install with this engine's id, so that a refusal in the tests has another cause than
// a foreign engine.
std::unique_ptr<PreparedRackInstall> prepared(RealtimeStemCore& core, std::unique_ptr<RackWorker> rack) {
    return std::make_unique<PreparedRackInstall>(PreparedRackInstall{std::move(rack), core.core_id()});
}

// Returns the text of the refusal. If the install unexpectedly succeeds, it records failures and
// returns an empty string, so the caller never reads an error that is not there.
std::string install_error(RealtimeStemCore& core, std::unique_ptr<RackWorker> rack) {
    auto installed = core.install_prepared_rack(prepared(core, std::move(rack)));
    EXPECT_FALSE(installed.has_value());
    // The conditional turns a success into null as well, so this fails both when nothing was
    // refused and when the rack was lost.
    EXPECT_NE(installed ? nullptr : installed.error().install.get(), nullptr);  // handed back whole
    return installed ? std::string() : installed.error().error.message();
}

TEST(RealtimeRacks, InstallRefusesBeforeTheFirstLapAndForAnotherEngine) {
    auto core = silent_core(2);
    // The rack worker's lap is 256, so it alone makes the peer delay 256.
    EXPECT_EQ(install_error(*core, recording_rack(1, {0}, 0, 1 << 20)),
              "rack worker opened for 256 frames but the device now reports 0");
    lap(*core);
    auto other = silent_core(1);
    // 0 is not this engine's id, so the install counts as prepared for another engine even though
    // the lap length now fits.
    auto stale = std::make_unique<PreparedRackInstall>(PreparedRackInstall{recording_rack(1, {0}, 0, 0), 0});
    auto refused = core->install_prepared_rack(std::move(stale));
    EXPECT_EQ(refused.error().error.message(), "the realtime core is no longer available");
}

TEST(RealtimeRacks, TheLargestLatencySetsThePeerDelayWithinEachRacksHorizon) {
    auto core = silent_core(3);
    lap(*core);
    // Latencies 100 + 256 and 300 + 256: the first needs a shift of 200, more than its horizon of 199.
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, recording_rack(5, {0}, 100, 199))));
    // The new delay would be 300 + 256 = 556. Rack 5 stands at 356 and would have to move by 200,
    // one frame beyond what it permits.
    EXPECT_EQ(install_error(*core, recording_rack(3, {1}, 300, 1 << 20)),
              "rack 5 needs an alignment shift of 200 frames but its pending-command proof permits at most 199");
    // 150 + 256 = 406, so rack 5 has to move by only 50 frames, well within its 199.
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, recording_rack(3, {1}, 150, 1 << 20))));
    EXPECT_EQ(core->retained_peer_delay(), 406u);
    ASSERT_EQ(core->racks().size(), 2u);
    EXPECT_EQ(core->racks()[0]->rack_id(), 3u);  // kept in id order
    EXPECT_EQ(core->pending_racks(), 2u);
    // Removing the larger leaves the delay held by the other rack's retained delay; removing the last drops it.
    ASSERT_NE(core->remove_rack(3), nullptr);
    EXPECT_EQ(core->retained_peer_delay(), 406u);
    ASSERT_NE(core->remove_rack(5), nullptr);
    EXPECT_EQ(core->retained_peer_delay(), 0u);
    // The rack is already gone. Removing it again gives null and is no error.
    EXPECT_EQ(core->remove_rack(5), nullptr);
    EXPECT_FALSE(core->rack_member(0));
}

TEST(RealtimeRacks, MembersMustBeSilentAndFreeUntilReleased) {
    RecordingLane lane;
    std::vector<PartSource> sources;
    sources.emplace_back(SilentSource{});
    sources.push_back(in_process_voice(lane));
    // Part 0 is silent and part 1 holds a voice, so one engine serves both the accepted and the
    // refused cases.
    auto core = *RealtimeStemCore::create(std::move(sources), std::vector<FramedPartEvents>(2), core_config(2, 48000));
    lap(*core);
    EXPECT_EQ(install_error(*core, recording_rack(1, {1}, 0, 1 << 20)),
              "rack member part 1 must have a silent standalone source");
    EXPECT_EQ(install_error(*core, recording_rack(1, {4}, 0, 1 << 20)),
              "rack member part 4 does not exist in the realtime core");
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, recording_rack(1, {0}, 0, 1 << 20))));
    EXPECT_EQ(install_error(*core, recording_rack(2, {0}, 0, 1 << 20)),
              "rack member part 0 is already owned by another rack");
    // The member list is empty, so no part can be the reason: the id alone is refused.
    EXPECT_EQ(install_error(*core, recording_rack(1, {}, 0, 1 << 20)), "realtime rack id 1 is already installed");
    auto swap = core->try_swap_source(0, pcm_source({0.0f, 0.0f}));
    EXPECT_FALSE(swap.has_value());  // a member takes no standalone source
    std::vector<std::size_t> released{0};
    // Releasing frees the part but leaves rack 1 installed. That is why rack 2 can take part 0
    // afterwards without rack 1 being removed.
    EXPECT_TRUE(core->release_rack_members(1, released));
    // No rack 9 exists, so there is nothing to release from and the answer is false.
    EXPECT_FALSE(core->release_rack_members(9, released));
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, recording_rack(2, {0}, 0, 1 << 20))));
}

TEST(RealtimeRacks, ARackInstalledDuringPlaybackStartsAtTheBeatPlayingNow) {
    // Four seconds of timeline, so that neither the 51,200 frames played nor the last note at 3.5
    // seconds reach the end.
    auto core = silent_core(1, 48000 * 4);
    std::vector<std::pair<double, EventBody>> notes;
    for (int beat = 0; beat < 8; ++beat) {
        notes.push_back({beat * 0.5, note_on(60)});
    }
    std::vector<quova_audio::realtime_events::TimedEvent> timed;
    for (const auto& [seconds, body] : notes) {
        timed.push_back({body, seconds, seconds * 2.0});
    }
    for (int i = 0; i < 200; ++i) {
        lap(*core);  // 51,200 frames: past beat 2
    }
    auto rack = recording_rack(1, {0}, 0, 1 << 20, 256, FramedPartEvents::from_timed(timed, 48000));
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, std::move(rack))));
    // A beat is 24000 frames at 120 BPM and 51,200 / 24000 is about 2.13. The notes on beats 0, 1
    // and 2 have passed, so the cursor points at index 3. It is set by the install itself, as no
    // lap has run since.
    EXPECT_EQ(core->racks()[0]->cursors.event_cursor, 3u);
}

// Two seeks fall between callbacks. They must merge into one panic and keep the larger stamp.
TEST(RealtimeRacks, ASeekDefersTheRacksPanicToTheNextCallbackAtTheLaterStamp) {
    auto core = silent_core(1);
    lap(*core);
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, recording_rack(1, {0}, 0, 1 << 20))));
    // The cast is valid because the installed rack was made by recording_rack. The engine still
    // owns it, so the pointer is good only while the rack stays installed.
    auto* rack = static_cast<RecordingRack*>(core->racks()[0].get());
    rack->cursors.stream_cursor = 500;
    core->apply(command::Seek{.frame = 0});
    // The second seek comes with a smaller stream position, to show that 300 does not replace the
    // pending 500.
    rack->cursors.stream_cursor = 300;
    core->apply(command::Seek{.frame = 0});
    // apply() only notes the panic. The rack hears of it in the next callback.
    EXPECT_TRUE(rack->panics.empty());
    EXPECT_EQ(rack->cursors.pending_panic, 500u);
    lap(*core);
    EXPECT_EQ(rack->panics, std::vector<std::uint64_t>{500});
}

// Each case breaks one rule and expects the message for it. The first three also have no outputs,
// yet report the id, rate or channel count, so those checks come before the one for missing
// outputs.
TEST(FrozenRacks, BuildingChecksIdsLengthsAndDestinations) {
    auto stereo = [](std::size_t samples) { return SharedPcm::from(std::vector<float>(samples, 0.0f)); };
    auto to_return = [](std::uint64_t id, float gain = 1.0f, float pan = 0.0f) {
        return frozen::FrozenReturnDestination{id, gain, pan, false, false};
    };
    struct Case {
        std::uint64_t rack;
        std::uint32_t rate;
        std::size_t channels;
        std::vector<frozen::FrozenRackOutput> outputs;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({0, 48000, 2, {}, "rack id must be nonzero"});
    cases.push_back({1, 0, 2, {}, "frozen rack sample rate must be nonzero"});
    cases.push_back({1, 48000, 0, {}, "rack block size must be nonzero"});
    cases.push_back({1, 48000, 2, {}, "rack has no output destinations"});
    cases.push_back({1,
                     48000,
                     2,
                     {{frozen::FrozenPartDestination{0}, stereo(9601)}},
                     "frozen rack output has 9601 samples, which is not divisible by 2 channels"});
    // 9600 and 9602 samples both divide by 2 and pass the channel check. Only then do their
    // lengths differ, 4800 frames against 4801.
    cases.push_back(
        {1,
         48000,
         2,
         {{frozen::FrozenPartDestination{0}, stereo(9600)}, {frozen::FrozenPartDestination{1}, stereo(9602)}},
         "frozen rack outputs disagree on length: expected 4800 frames, found 4801"});
    // Two samples make one stereo frame, the shortest valid output, so the length checks pass and
    // the destination is what gets refused.
    cases.push_back({1, 48000, 2, {{to_return(0), stereo(2)}}, "rack return id must be nonzero"});
    cases.push_back(
        {1, 48000, 2, {{to_return(4, 2.5f), stereo(2)}}, "rack return 4 gain must be finite and within 0..=2"});
    cases.push_back(
        {1, 48000, 2, {{to_return(4, 1.0f, -1.5f), stereo(2)}}, "rack return 4 pan must be finite and within -1..=1"});
    cases.push_back({1,
                     48000,
                     2,
                     {{to_return(4), stereo(2)}, {to_return(4), stereo(2)}},
                     "rack return 4 has more than one output destination"});
    cases.push_back({1,
                     48000,
                     2,
                     {{frozen::FrozenPartDestination{3}, stereo(2)}, {frozen::FrozenPartDestination{3}, stereo(2)}},
                     "rack part 3 has more than one output destination"});
    // Members are taken from part destinations, and a set with returns only has none. Such a set
    // has to name its members through try_new_shared_output.
    cases.push_back({1, 48000, 2, {{to_return(4), stereo(2)}}, "rack has no members"});
    // Taken by non-const reference because the outputs are moved out of the case.
    for (Case& c : cases) {
        auto set = frozen::FrozenRackArtifactSet::try_new(c.rack, c.rate, c.channels, std::move(c.outputs));
        ASSERT_FALSE(set.has_value()) << c.message;
        EXPECT_EQ(set.error().message(), c.message);
    }
    std::vector<frozen::FrozenRackOutput> shared;
    shared.push_back({to_return(4), stereo(2)});
    EXPECT_TRUE(frozen::FrozenRackArtifactSet::try_new_shared_output(1, 48000, 2, {2, 5}, std::move(shared)));
    std::vector<frozen::FrozenRackOutput> mixed;
    // Part 2 is a member, but the shared form accepts returns only, so a part destination is still
    // refused.
    mixed.push_back({frozen::FrozenPartDestination{2}, stereo(2)});
    EXPECT_EQ(
        frozen::FrozenRackArtifactSet::try_new_shared_output(1, 48000, 2, {2, 5}, std::move(mixed)).error().message(),
        "rack return destination set does not match the current routing model");
}

// The two returns hold a constant 0.5, so together they mix to 1.0, a level the playback test
// relies on. 960 samples are 480 stereo frames.
frozen::FrozenRackArtifactSet two_returns(std::uint64_t rack, std::vector<std::size_t> members,
                                          std::uint32_t rate = 48000) {
    std::vector<frozen::FrozenRackOutput> outputs;
    for (std::uint64_t id : {7u, 8u}) {
        outputs.push_back({frozen::FrozenReturnDestination{id, 1.0f, 0.0f, false, false},
                           SharedPcm::from(std::vector<float>(960, 0.5f))});
    }
    return *frozen::FrozenRackArtifactSet::try_new_shared_output(rack, rate, 2, std::move(members), std::move(outputs));
}

TEST(FrozenRacks, RebindingNeedsEveryReturnOnceAndChangesNothingOtherwise) {
    auto set = two_returns(1, {0});
    using quova_audio::rack_worker::ReturnMix;
    // The number of entries is right, but return 7 appears twice and return 8 is missing, so
    // counting alone would not catch it.
    std::vector<ReturnMix> twice{{7, 0.5f, 0.0f, false, false}, {7, 0.5f, 0.0f, false, false}};
    EXPECT_EQ(set.rebind_return_mixes(twice).error().message(),
              "rack return destination set does not match the current routing model");
    // The gain is still 1.0, so the mixes are checked as a whole before the first one is applied.
    EXPECT_FLOAT_EQ(std::get<frozen::FrozenReturnDestination>(set.outputs()[0].destination).gain, 1.0f);
    // Given in the opposite order to the outputs, to show that mixes are matched by id and not by
    // position: output 0 is return 7 and gets 0.5, output 1 is return 8 and gets the mute.
    std::vector<ReturnMix> swapped{{8, 0.25f, 0.5f, true, false}, {7, 0.5f, 0.0f, false, true}};
    ASSERT_TRUE(set.rebind_return_mixes(swapped));
    EXPECT_FLOAT_EQ(std::get<frozen::FrozenReturnDestination>(set.outputs()[0].destination).gain, 0.5f);
    EXPECT_TRUE(std::get<frozen::FrozenReturnDestination>(set.outputs()[1].destination).mute);
}

TEST(FrozenRacks, InstallChecksTheDeviceAndReplacesOverlappingMembers) {
    auto core = silent_core(3);
    lap(*core);
    auto context = core->frozen_rack_preparation_context();
    // The rate is checked during preparation, against the context, so the engine has not been
    // touched when this fails.
    auto wrong_rate = frozen::prepare_frozen_rack_install(context, two_returns(1, {0}, 44100));
    ASSERT_FALSE(wrong_rate.has_value());
    EXPECT_EQ(wrong_rate.error().error.message(),
              "frozen rack artifacts were rendered at 44100 Hz but the device runs at 48000 Hz");
    // Only prepares the set. The engine changes when the result is handed to one of its install or
    // replace calls.
    auto install = [&](frozen::FrozenRackArtifactSet set) {
        return std::make_unique<frozen::PreparedFrozenRackInstall>(
            *frozen::prepare_frozen_rack_install(context, std::move(set)));
    };
    ASSERT_TRUE(core->install_prepared_frozen_rack(install(two_returns(4, {0, 1}))));
    ASSERT_TRUE(core->install_prepared_rack(prepared(*core, recording_rack(9, {2}, 0, 1 << 20))));
    // The new set has the same rack id and a smaller member list. The old set comes back to the
    // caller, part 0 becomes free and part 1 stays owned.
    auto replaced = core->replace_prepared_frozen_rack(install(two_returns(4, {1})));
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(replaced->has_value());
    EXPECT_FALSE(core->rack_member(0));
    EXPECT_TRUE(core->rack_member(1));
    // Part 1 is no conflict, being owned by the set that is replaced. Part 2 belongs to the live
    // rack 9, and that refuses the whole replacement.
    auto overlapping = core->replace_prepared_frozen_rack(install(two_returns(4, {1, 2})));
    EXPECT_EQ(overlapping.error().error.message(), "rack member part 2 is already owned by another rack");
    // Still the two returns of the installed set: the refused replacement neither removed it nor
    // added its own.
    EXPECT_EQ(core->rack_return_count(), 2u);
    // A return mix for a frozen rack reaches its return.
    core->apply(command::SetRackReturnMix{.gain = 0.5f, .rack = 4, .return_id = 7});
    EXPECT_FLOAT_EQ(std::get<frozen::FrozenReturnDestination>(core->frozen_racks()[0].outputs()[0].destination).gain,
                    0.5f);
    ASSERT_TRUE(core->remove_frozen_rack(4).has_value());
    EXPECT_FALSE(core->rack_member(1));
}

TEST(FrozenRacks, FrozenAudioPlaysInPlaceOfTheRackAtTheScoreTempo) {
    auto core = silent_core(1, 960);
    lap(*core);
    // Sets a tempo override before the install, so that the check after it can show that
    // installing frozen audio turns the override off. Its samples are rendered already and cannot
    // follow another tempo.
    core->apply(command::SetPlaybackTempo{.enabled = true, .generation = 1, .bpm = 240.0});
    auto context = core->frozen_rack_preparation_context();
    ASSERT_TRUE(core->install_prepared_frozen_rack(std::make_unique<frozen::PreparedFrozenRackInstall>(
        *frozen::prepare_frozen_rack_install(context, two_returns(1, {0})))));
    EXPECT_FALSE(core->clock().tempo_override());
    // Returns to the start of the artifacts. They hold 480 frames, so a lap of 256 from frame 0
    // lies wholly inside them.
    core->apply(command::Seek{.frame = 0});
    std::vector<float> out(512);
    std::vector<std::pair<float, float>> peaks(1);
    core->process(out, true, peaks, 1.0f);
    EXPECT_NEAR(out[0], quova_audio::mixdown::soft_clip(1.0f), 1e-6);  // two returns of 0.5
    core->apply(command::SetRackReturnMix{.muted = true, .gain = 1.0f, .rack = 1, .return_id = 8});
    core->apply(command::Seek{.frame = 0});
    // With return 8 muted only 0.5 of return 7 is left, and that level comes through without being
    // altered, unlike the sum of 1.0 above, which is compared with its soft-clipped value.
    core->process(out, true, peaks, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
}

}  // namespace
