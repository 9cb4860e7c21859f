/*
 * Drives the voice manager tick by tick against a fake host and a fake opener that can be gated.
 * Opens run on the coordinator's thread and take effect only in a later tick, so most waits go
 * through settle(). After the first tick a routing edit counts once the revision is raised as
 * well; a change to the status board, the admitted parts or the block size is noticed without
 * that. Results are read from the phases, the host's board, the worker log and the telemetry.
 */
#include "quova/app/racks/voices/voice_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "coordinator_fixture.h"

namespace {

using namespace quova_app_racks_voices_tests;
using namespace std::chrono_literals;
namespace play = quova_app_racks::play;
namespace rs = quova_audio::realtime_stems;
using K = PartPhaseKind;

// The class is the same for every instrument made here, so two of them differ as plug-ins only by
// their path.
quova_app_racks::PartInstrument instrument(std::string path, std::vector<std::uint8_t> state = {}) {
    return {"CLASS", std::move(path), quova_app_racks::SharedPluginState(std::move(state)), nullptr};
}

struct Bench {
    GatedOpener openers;
    FakeVoiceHost host{4};
    std::unique_ptr<VoiceManager> manager = std::make_unique<VoiceManager>(WorkerOpeners{openers.opener(), {}});
    std::vector<quova_app_racks::InstrumentRack> racks;
    // Part 2 has no plug-in and so never gets a phase. The other entries have different paths, so
    // each is its own plug-in.
    std::vector<std::optional<quova_app_racks::PartInstrument>> instruments{
        instrument("/p/A.vst3"), instrument("/p/B.vst3"), std::nullopt, instrument("/p/D.vst3")};
    // The first name has two lines and the second is blank, which the channel name test uses: they
    // become "Violin" and "Track 2".
    std::vector<PartRow> rows{{"Violin\nI", 0x112233}, {"  ", 0}, {"Viola", 0}, {"Cello", 0}};
    std::uint64_t revision = 1;

    // Any size but zero lets opens start at the first tick after admission.
    Bench() { host.session->lap.store(256); }
    VoiceShellView shell() const { return {racks, instruments, rows, nullptr, revision}; }
    void tick() { manager->tick(host, shell()); }
    // Throws for a part without a phase, so tests that expect none ask phases().contains()
    // instead.
    K kind(std::size_t part) const { return manager->phases().at(part).kind; }
    /// Ticks until the condition holds (results arrive from the coordinator thread).
    template <class F>
    bool settle(F done) {
        // Each pass ticks before it asks, so the condition sees the newest results. After 2000
        // passes of at least 1ms each it gives up and returns false.
        for (int i = 0; i < 2000; ++i) {
            tick();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

TEST(VoiceManager, NothingOpensUntilPartsAreAdmittedThenTheLowestFirst) {
    Bench b;
    b.tick();
    EXPECT_EQ(b.kind(0), K::OverBudget);
    EXPECT_EQ(b.kind(3), K::OverBudget);
    EXPECT_FALSE(b.manager->phases().contains(2)) << "the built-in synthesiser needs no voice";
    EXPECT_EQ(b.host.board.statuses[0], quova_app_racks::PartPlayStatus(play::OverBudget{}));

    // The list is unsorted and names part 3 twice. The budget is still 2, and part 0 is the first
    // to open.
    b.manager->set_admitted_parts({3, 0, 3});
    EXPECT_EQ(b.manager->voice_budget(), 2u);
    ASSERT_TRUE(b.settle([&] { return b.host.live(0) && b.host.live(3); }));
    EXPECT_EQ(b.kind(0), K::Live);
    EXPECT_EQ(b.kind(1), K::OverBudget);
    EXPECT_EQ(b.host.board.statuses[3], quova_app_racks::PartPlayStatus(play::Ready{}));
    EXPECT_EQ(b.manager->take_identity_updates().size(), 2u);
    const auto log = b.openers.log->snapshot();
    ASSERT_GE(log.size(), 2u);
    // Only the first seven characters are compared, which leaves out the generation number.
    EXPECT_EQ(log[0].substr(0, 7), "open p0");

    // Losing admission stops the voice; regaining it opens again.
    b.manager->set_admitted_parts({3});
    b.tick();
    EXPECT_EQ(b.kind(0), K::OverBudget);
    EXPECT_FALSE(b.host.live(0));
    b.manager->set_admitted_parts({0, 3});
    ASSERT_TRUE(b.settle([&] { return b.host.live(0); }));
}

TEST(VoiceManager, OpensWaitForABlockSizeAndOneOpenAtATime) {
    Bench b;
    // Replaces the 256 set by the constructor; zero means that the block size is not known yet.
    b.host.session->lap.store(0);
    b.manager->set_admitted_parts({0, 1});
    for (int i = 0; i < 5; ++i) {
        b.tick();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(b.openers.started->load(), 0);
    // The part is already shown as opening although the opener has not been called.
    EXPECT_EQ(b.kind(0), K::Opening);
    // Closed before the size is set, so that the first open is sure to be held.
    b.openers.gate();
    b.host.session->lap.store(256);
    // The first open starts once a block size is known; the second waits for it, however long that takes.
    ASSERT_TRUE(b.settle([&] { return b.openers.started->load() >= 1; }));
    for (int i = 0; i < 5; ++i) {
        b.tick();
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(b.openers.started->load(), 1);
    b.openers.release_one();
    // Given before part 1's open has begun, so the gate has to keep this release until that open
    // arrives.
    b.openers.release_one();
    ASSERT_TRUE(b.settle([&] { return b.host.live(0) && b.host.live(1); }));
}

TEST(VoiceManager, AnOpenThatArrivesAfterItsPartMovedOnIsRetired) {
    Bench b;
    b.manager->set_admitted_parts({0});
    b.instruments = {instrument("/p/A.vst3")};
    b.openers.gate();
    b.tick();
    // Waits until the opener has really been entered, so that the change below falls in the middle
    // of an open and not before it.
    while (b.openers.started->load() < 1) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(
        b.manager->first_opening_phase_status_text(Clock::now())->starts_with("Track 1 · A: Loading component ("));
    // The part changes its plug-in while the first worker opens.
    b.instruments[0] = instrument("/p/Other.vst3");
    ++b.revision;
    b.tick();
    EXPECT_EQ(b.kind(0), K::Opening);
    // The text still names A, the plug-in whose open is being cancelled, although the part already
    // asks for Other.
    EXPECT_TRUE(b.manager->first_opening_phase_status_text(Clock::now())->starts_with("Track 1 · A: Cancelling"));
    b.openers.release_one();
    ASSERT_TRUE(b.settle([&] {
        const auto log = b.openers.log->snapshot();
        return std::ranges::count_if(log, [](const std::string& l) { return l.starts_with("finish"); }) == 1;
    }));
    // The second open is still held by the gate, so a voice playing here could only be the stale
    // one.
    EXPECT_FALSE(b.host.live(0)) << "the stale worker never plays";
    b.openers.release_one();
    ASSERT_TRUE(b.settle([&] { return b.host.live(0); }));
    EXPECT_EQ(b.manager->installed_identity(0)->bundle_path, "/p/Other.vst3");
    EXPECT_EQ(b.openers.started->load(), 2);
}

TEST(VoiceManager, APartTheStatusBoardCoversOnlyLaterStillOpensItsVoice) {
    Bench b;
    b.manager->set_admitted_parts({0, 3});
    // The shell knows four parts but the audio side has statuses for only the first so far.
    b.host.board.statuses.resize(1);
    b.tick();
    EXPECT_FALSE(b.manager->phases().contains(3));
    // The board grows to the part list with no routing edit in between.
    b.host.board.statuses.resize(4, play::Ready{});
    ASSERT_TRUE(b.settle([&] { return b.host.live(0) && b.host.live(3); }));
    EXPECT_EQ(b.host.board.statuses[3], quova_app_racks::PartPlayStatus(play::Ready{}));
}

TEST(VoiceManager, OnlyAnotherPlugInReopensAndARackTakesThePartOver) {
    Bench b;
    b.manager->set_admitted_parts({0, 1, 3});
    ASSERT_TRUE(b.settle([&] { return b.host.live(0) && b.host.live(1) && b.host.live(3); }));
    // Kept to tell whether the voice was replaced: a reopened voice gets a new generation.
    const std::uint64_t generation = b.manager->phases().at(0).generation;

    // The path stays the same and only the state bytes change, so the running voice must be kept
    // even though the revision is raised.
    b.instruments[0] = instrument("/p/A.vst3", {9, 9});
    ++b.revision;
    b.tick();
    EXPECT_EQ(b.manager->phases().at(0).generation, generation) << "a new state alone does not reopen";

    b.racks = {quova_app_racks_tests::bank(5, 1, {quova_app_racks_tests::member(1, 0, 0)})};
    // Stands in for a status set on the rack's behalf. The manager has to stop its own voice for
    // part 1 without writing over this entry.
    b.host.board.set(1, play::Frozen{});
    ++b.revision;
    b.tick();
    EXPECT_FALSE(b.manager->phases().contains(1));
    EXPECT_FALSE(b.host.live(1));
    EXPECT_EQ(b.host.board.statuses[1], quova_app_racks::PartPlayStatus(play::Frozen{})) << "left to the rack";

    b.manager->submit(voice_job::Stop{2, 0});  // no phase: nothing happens
    // Part 3 was live and is still admitted. The stop marks it as failed, and the same tick does
    // not open it again.
    b.manager->submit(voice_job::Stop{3, 0});
    b.tick();
    EXPECT_FALSE(b.manager->phases().contains(2));
    EXPECT_EQ(b.kind(3), K::Failed);
    EXPECT_EQ(b.host.board.statuses[3], quova_app_racks::PartPlayStatus(play::Failed{"no live voice for this part"}));
    // The worker is given up on the coordinator's thread, so the release is seen only some ticks
    // after the stop.
    ASSERT_TRUE(b.settle([&] { return b.manager->voice_released(3); }));
}

TEST(VoiceManager, ChannelContextsAreAnnouncedOnceWhileUnchanged) {
    Bench b;
    b.manager->set_admitted_parts({0, 1});
    ASSERT_TRUE(b.settle([&] { return b.host.live(0) && b.host.live(1); }));
    // Three calls are made in all, but the log must show one context for each part, since neither
    // name changes in its first line.
    b.manager->sync_channel_contexts(b.shell(), {});
    b.manager->sync_channel_contexts(b.shell(), {});
    b.rows[0].name = "Violin\nII";  // only the first line counts
    b.manager->sync_channel_contexts(b.shell(), {});
    // Once this fence is set the coordinator has dealt with the contexts sent before it, so the
    // log can be read.
    auto fence = b.manager->fence();
    while (!fence->load()) {
        std::this_thread::sleep_for(1ms);
    }
    std::vector<std::string> contexts;
    for (const std::string& line : b.openers.log->snapshot()) {
        if (line.starts_with("context")) {
            // Searching from position 8 skips "context " and finds the space after the voice's own
            // label; the rest of the line is the channel name.
            contexts.push_back(line.substr(line.find(' ', 8) + 1));
        }
    }
    EXPECT_EQ(contexts, (std::vector<std::string>{"Violin", "Track 2"}));
}

TEST(VoiceManager, ARacksChannelIsNamedAfterItsPlugInFile) {
    // Set before the manager exists and removed only after the fence has passed, so it covers the
    // whole announcement.
    setenv("QUOVA_DEBUG_CHANNEL_CONTEXT", "1", 1);
    Bench b;
    b.racks = {quova_app_racks_tests::shared(7, {}), quova_app_racks_tests::shared(8, {})};
    // The byte 0xff is never valid in UTF-8, so the name cannot be shown and the rack's id is
    // used: "Rack 8".
    b.racks[1].path = "/plugins/\xff.vst3";  // no readable file name
    testing::internal::CaptureStderr();
    b.manager->sync_channel_contexts(b.shell(), std::vector<std::pair<RackId, std::uint64_t>>{{7, 1}, {8, 1}});
    auto fence = b.manager->fence();
    // The line is written by the coordinator, so the capture must stay open until the fence says
    // that it is done.
    while (!fence->load()) {
        std::this_thread::sleep_for(1ms);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("QUOVA_DEBUG_CHANNEL_CONTEXT");
    EXPECT_NE(said.find("channel context Rack(7) \"Strings\" -: -"), std::string::npos) << said;
    EXPECT_NE(said.find("channel context Rack(8) \"Rack 8\" -: -"), std::string::npos) << said;
}

TEST(VoiceManager, LiveVoicesReopenOnlyAfterTheNewBlockSizeHeld) {
    Bench b;
    b.manager->set_admitted_parts({0});
    b.instruments = {instrument("/p/A.vst3")};
    ASSERT_TRUE(b.settle([&] { return b.host.live(0); }));
    EXPECT_EQ(b.manager->phases().at(0).lap_frames, 256u);
    const std::uint64_t generation = b.manager->phases().at(0).generation;
    b.host.session->lap.store(512);
    // Starting at 1 gives one tick fewer than the limit, so the voice must still have its old
    // generation.
    for (std::uint32_t i = 1; i < kVoiceLapRotationTicks; ++i) {
        b.tick();
    }
    EXPECT_EQ(b.manager->phases().at(0).generation, generation);
    b.host.session->lap.store(0);  // a missing size clears the count
    b.tick();
    b.host.session->lap.store(512);
    // Again one tick short. Without the reset by the zero size, the ticks of both loops together
    // would have reached the limit and reopened the voice.
    for (std::uint32_t i = 1; i < kVoiceLapRotationTicks; ++i) {
        b.tick();
    }
    EXPECT_EQ(b.manager->phases().at(0).generation, generation);
    // The last tick needed: the new size has now held for the full count, and the generation
    // changes in this very tick. The reopened voice becomes live later.
    b.tick();
    EXPECT_NE(b.manager->phases().at(0).generation, generation);
    ASSERT_TRUE(b.settle([&] { return b.kind(0) == K::Live && b.manager->phases().at(0).lap_frames == 512; }));
}

TEST(VoiceManager, ARefillThatCannotOpenItsPartWaitsForTheNextFrame) {
    Bench b;
    b.tick();
    ASSERT_EQ(b.kind(0), K::OverBudget);
    // A rack now plays part 0, but the routing revision has not moved yet: the open is refused, and the frame
    // goes on instead of trying the same part for ever.
    b.racks = {quova_app_racks_tests::bank(5, 1, {quova_app_racks_tests::member(0, 0, 0)})};
    b.manager->set_admitted_parts({0});
    b.tick();
    EXPECT_EQ(b.kind(0), K::OverBudget);
    // With the revision raised the manager reads the routing again, finds part 0 in the rack and
    // drops its phase.
    ++b.revision;
    b.tick();
    EXPECT_FALSE(b.manager->phases().contains(0));
}

TEST(VoiceManager, RetirementReportsAreBounded) {
    Bench b;
    // One retirement more than the manager keeps. The generations run from 1 upwards, so the
    // oldest report, 1, is dropped and the list then starts with 2.
    for (std::uint64_t i = 0; i < kKeptRetirements + 1; ++i) {
        b.manager->retire(0, rs::WorkerSource{quiet_voice(i + 1)});
    }
    ASSERT_TRUE(b.settle([&] { return b.manager->telemetry_snapshot().dropped_retirements == 1; }));
    const VoiceTelemetrySnapshot snapshot = b.manager->telemetry_snapshot();
    ASSERT_EQ(snapshot.retirements.size(), kKeptRetirements);
    EXPECT_EQ(snapshot.retirements.front().generation, 2u);
}

}  // namespace
