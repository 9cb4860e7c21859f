/*
 * Drives the recovery from a lost audio stream, first as a bare state machine and then with a
 * whole score playing. The bare tests hand StreamRecovery made-up instants and go through its
 * calls in order: report_loss, step when the wait is over, probed with what was found, then
 * rebuilding or rebuild_deferred. The later tests use Playing, whose frame loop lets
 * playback_frame_step make those moves itself while a manual device is stalled or unplugged. They
 * check that the position survives and that playback stays stopped after reconnecting.
 */
#include "quova/app/playback/stream_recovery.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "quova/app/playback/playback_refresh.h"
#include "quova/audio/manual_host.h"

namespace {

using namespace quova_app_playback;
using State = StreamRecovery::State;
using std::chrono::milliseconds;
using std::chrono::seconds;

// One fixed origin for the simulated times; tests add offsets to it, so waits of many seconds pass
// without sleeping through them.
const Instant t0 = std::chrono::steady_clock::now();

// The backend number tells one loss from another: a repeated number is the same loss reported
// again.
LossReport lost(std::uint64_t backend, bool stopped = false) {
    return LossReport{backend, stopped, LossKind::Stalled};
}

TEST(StreamRecovery, RepeatedLossesBackOffThenGiveUp) {
    StreamRecovery recovery;
    Instant now = t0;
    // The first retry is immediate, and the wait then doubles from 1 s to 8 s. The losses come 10
    // s apart, close enough to stay in one episode, so the sixth finds the waits used up and
    // recovery gives up.
    const seconds expected_waits[] = {seconds(0), seconds(1), seconds(2), seconds(4), seconds(8)};
    for (std::uint64_t loss = 0; loss < 5; ++loss) {
        ASSERT_TRUE(recovery.report_loss(lost(loss + 1), std::nullopt, now));
        ASSERT_EQ(recovery.state(), State::Waiting);
        EXPECT_EQ(*recovery.deadline() - now, expected_waits[loss]) << "loss " << loss;
        now += seconds(10);
    }
    recovery.report_loss(lost(99), std::nullopt, now);
    EXPECT_EQ(recovery.state(), State::GaveUp);
    EXPECT_EQ(recovery.status(), kDeviceUnavailable);
    // A loss 30 s after the last one starts a new episode.
    recovery.report_loss(lost(100), std::nullopt, now + seconds(30));
    EXPECT_EQ(recovery.attempts(), 0u);
    EXPECT_EQ(recovery.state(), State::Waiting);
}

TEST(StreamRecovery, SecondReportOfTheSameLossOnlyNotesTheStop) {
    StreamRecovery recovery;
    recovery.report_loss(lost(7), std::nullopt, t0);
    EXPECT_EQ(recovery.status(), kReconnecting);
    const auto deadline = recovery.deadline();
    // The report is accepted and changes the text to say that playback stopped, but it neither
    // moves the deadline nor counts as a further attempt.
    EXPECT_TRUE(recovery.report_loss(lost(7, true), std::nullopt, t0 + seconds(1)));
    EXPECT_EQ(recovery.status(), kPlaybackStopped);
    EXPECT_EQ(recovery.deadline(), deadline);
    EXPECT_EQ(recovery.attempts(), 0u);
}

TEST(StreamRecovery, HealthyRebuildIsConfirmedThenForgotten) {
    StreamRecovery recovery;
    recovery.report_loss(lost(1, true), std::nullopt, t0);
    // A blocked step does nothing even though the first deadline is already due; the same instant
    // succeeds once the block is gone.
    EXPECT_FALSE(recovery.step(t0, true, false));  // blocked
    EXPECT_TRUE(recovery.step(t0, false, false));
    EXPECT_TRUE(recovery.probed(t0, ProbeOutcome::Same));
    recovery.rebuilding();
    // The rebuilt stream is first seen healthy at 100 ms and must stay so for a while. At 2,200
    // ms, 2.1 s later, it counts as reconnected, and at 7,300 ms, another 5.1 s on, the message is
    // dropped, even while blocked.
    recovery.step(t0 + milliseconds(100), false, true);
    EXPECT_EQ(recovery.state(), State::Confirming);
    recovery.step(t0 + milliseconds(2'200), false, true);
    EXPECT_EQ(recovery.state(), State::Reconnected);
    EXPECT_EQ(recovery.status(), kReconnected);
    recovery.step(t0 + milliseconds(7'300), true, true);
    EXPECT_EQ(recovery.state(), State::Idle);
    EXPECT_FALSE(recovery.status());
}

TEST(StreamRecovery, ChangedDeviceGivesUpWithItsOwnText) {
    StreamRecovery recovery;
    Instant now = t0;
    recovery.report_loss(lost(1), std::nullopt, now);
    for (int attempt = 0; attempt < 5; ++attempt) {
        ASSERT_TRUE(recovery.step(now, false, false));
        // False tells the caller not to rebuild on a device that differs, and the attempt counts
        // as failed.
        EXPECT_FALSE(recovery.probed(now, ProbeOutcome::Changed));
        // 16 s is longer than the longest wait of 8 s, so the next step is due, yet short of the
        // 30 s that would begin a new episode. The fifth failure ends it.
        now += seconds(16);
    }
    EXPECT_EQ(recovery.state(), State::GaveUp);
    EXPECT_EQ(recovery.status(), kDeviceChanged);
}

// Work the musician must finish first is waited for every 5 s without end; an engine that does not answer
// counts as a failed attempt.
TEST(StreamRecovery, DeferredRebuildsWaitForTheMusicianOrBackOff) {
    const std::pair<RebuildDeferral, std::string_view> waits[] = {
        {RebuildDeferral::RackEditPending, kFinishRoutingToReconnect},
        {RebuildDeferral::EditorBusy, kCloseEditorToReconnect},
        {RebuildDeferral::FreezeBusy, kFinishFreezeToReconnect},
        {RebuildDeferral::EffectsNeedRetry, kRetryEffectsToReconnect},
    };
    for (const auto& [reason, text] : waits) {
        StreamRecovery recovery;
        Instant now = t0;
        recovery.report_loss(lost(1), std::nullopt, now);
        // Eight rounds are more than the five failures that make recovery give up, so this shows
        // that waiting for the musician uses up no attempts.
        for (int round = 0; round < 8; ++round) {
            ASSERT_TRUE(recovery.step(now, false, false));
            ASSERT_TRUE(recovery.probed(now, ProbeOutcome::Same));
            recovery.rebuild_deferred(now, reason);
            EXPECT_EQ(recovery.status(), text);
            EXPECT_EQ(*recovery.deadline() - now, seconds(5));
            now += seconds(5);
        }
        EXPECT_EQ(recovery.attempts(), 0u) << text;
    }
    StreamRecovery recovery;
    Instant now = t0;
    recovery.report_loss(lost(1), std::nullopt, now);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(recovery.step(now, false, false));
        ASSERT_TRUE(recovery.probed(now, ProbeOutcome::Same));
        // Unlike the reasons above, a busy engine takes the failure path: after five rounds
        // recovery gives up with the general text.
        recovery.rebuild_deferred(now, RebuildDeferral::EngineBusy);
        now += seconds(16);
    }
    EXPECT_EQ(recovery.state(), State::GaveUp);
    EXPECT_EQ(recovery.status(), kDeviceUnavailable);
}

TEST(StreamRecovery, OnlyARebuildRefusesAChangedGeometry) {
    StreamRecovery recovery;
    // Refusal is turned down while idle and, below, while merely waiting; only after rebuilding()
    // does it take hold.
    EXPECT_FALSE(recovery.refuse_geometry_change(t0));
    recovery.report_loss(lost(1), std::nullopt, t0);
    EXPECT_FALSE(recovery.refuse_geometry_change(t0));
    ASSERT_TRUE(recovery.step(t0, false, false));
    ASSERT_TRUE(recovery.probed(t0, ProbeOutcome::Same));
    recovery.rebuilding();
    EXPECT_TRUE(recovery.refuse_geometry_change(t0));
    EXPECT_EQ(recovery.status(), kDeviceChanged);
    EXPECT_EQ(recovery.state(), State::Waiting);
    // The refusal counts as the first failed attempt, so the next wait is the 1 s step of the
    // back-off and not the immediate retry.
    EXPECT_EQ(*recovery.deadline() - t0, seconds(1));
}

constexpr std::string_view kTune = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list><score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Oboe</part-name></score-part></part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure><measure number="2">
    <note><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
  <part id="P2"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure><measure number="2">
    <note><pitch><step>D</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";

/// A score playing on the manual device, run frame by frame 100 ms apart.
struct Playing {
    // The order of the members matters. The host comes first so that it outlives the audio, and
    // RefreshHost comes after shell, audio and service because it is built from them. It works on
    // this very audio pointer, so after a rebuild the tests see the new audio through the same
    // member.
    quova_audio_tests::WithHost with{{platform_audio::ManualDeviceSpec{}}};
    quova_app_shell::ShellState shell;
    std::unique_ptr<quova_app_shell::AppAudioView> audio = AppAudio::pending_rebuild();
    std::unique_ptr<quova_app_support::retirement::LargeDataRetirement> service =
        quova_app_support::retirement::LargeDataRetirement::spawn();
    PlaybackState state;
    RefreshHost host{shell, audio, *service};
    Instant now = t0;

    // Runs frames until the condition holds, at most 2,000 of them: 200 s of simulated time, but
    // only about 4 s of real sleeping. The condition is evaluated once more at the end, so it must
    // bear being called again. A failed ASSERT leaves only this function, and the calling test
    // goes on.
    void frames_until(const std::function<bool()>& done) {
        for (int frame = 0; frame < 2'000 && !done(); ++frame) {
            std::this_thread::sleep_for(milliseconds(2));
            now += milliseconds(100);
            service->poll();
            playback_frame_step(state, host, now);
            // The device is looked up anew in each frame and stepped only while it has a stream,
            // since a teardown or an unplugging can leave it without one.
            if (auto device = with.host().device(0); device->has_stream()) {
                device->step();
            }
        }
        ASSERT_TRUE(done());
    }

    /// Plays from the middle; gives where it got to.
    double play_from_the_middle() {
        shell.musicxml_text = std::make_shared<const std::string>(kTune);
        // Setting the text is enough to have the frame step build the audio. Waiting for the
        // pending refresh as well keeps the seek from being made on audio that is about to be
        // refreshed.
        frames_until([&] { return audio->audio_ready() && !state.pending_refresh; });
        audio->seek_fraction(0.5f);
        EXPECT_TRUE(audio->play());
        // play() is called on the audio directly, so the shell is told separately; the tests later
        // watch this transport go to Stopped.
        quova_app_shell::set_transport(shell, quova_app_shell::Transport::Playing);
        // Passing 0.5 proves that the stream really moves on from the seek. While there is no
        // position yet, 0 keeps the loop going.
        frames_until([&] { return audio->position_fraction().value_or(0) > 0.5; });
        return *audio->position_fraction();
    }
};

TEST(StreamRecovery, StalledCallbackStopsTellsAndResumesAtTheSamePlace) {
    Playing p;
    const double where = p.play_from_the_middle();
    // What the teardown owes the rest of the application: the output it lost is remembered while it is open,
    // voice admission is worked out again, and a seek still settling is let go.
    int admission_invalidated = 0;
    int seek_settles_cancelled = 0;
    std::vector<bool> remembered_with_output;
    p.host.invalidate_voice_admission = [&] { ++admission_invalidated; };
    p.host.cancel_seek_relocation = [&] { ++seek_settles_cancelled; };
    // Stores whether the output was still open at the moment of the call, which is how the order
    // of remembering and tearing down is checked.
    p.host.remember_output_authority = [&] { remembered_with_output.push_back(p.audio->audio_ready()); };
    p.with.host().device(0)->set_stalled(true);
    p.frames_until([&] { return p.state.recovery.status() == kPlaybackStopped; });
    EXPECT_EQ(p.shell.transport, quova_app_shell::Transport::Stopped);
    // Stops right after the teardown, so the counts below belong to it alone and not to the
    // rebuild that follows.
    p.frames_until([&] { return p.state.recovery.state() == State::Rebuilding; });
    EXPECT_EQ(admission_invalidated, 1);
    EXPECT_EQ(seek_settles_cancelled, 1);
    EXPECT_EQ(remembered_with_output, std::vector<bool>{true});
    // Released before the rebuild is confirmed, as a device that stays stalled could not show a
    // healthy stream.
    p.with.host().device(0)->set_stalled(false);
    p.frames_until([&] { return p.state.recovery.status() == kReconnected; });
    EXPECT_TRUE(p.audio->audio_ready());
    EXPECT_NEAR(*p.audio->position_fraction(), where, 0.05);
    // The place is kept but playback is not taken up again: the transport stays stopped until
    // someone presses play.
    EXPECT_EQ(p.shell.transport, quova_app_shell::Transport::Stopped);
    // The rebuilt audio is remembered in its turn.
    EXPECT_EQ(remembered_with_output, (std::vector<bool>{true, true}));
    EXPECT_EQ(seek_settles_cancelled, 2);
}

// Attempts to reconnect that cannot open the output know no position of their own: the place where the stream
// was lost is kept through them, and the audio comes back there once the output opens again.
TEST(StreamRecovery, FailedReconnectionsKeepThePlaceTheStreamWasLostAt) {
    Playing p;
    const double where = p.play_from_the_middle();
    p.with.host().device(0)->unplug();
    // Two failed attempts, and then a wait, so the plan read below has already been carried
    // through more than one rebuild that opened nothing.
    p.frames_until([&] { return p.state.recovery.attempts() >= 2 && p.state.recovery.state() == State::Waiting; });
    EXPECT_FALSE(p.audio->audio_ready());
    ASSERT_TRUE(p.state.resume_plan && p.state.resume_plan->position);
    EXPECT_NEAR(*p.state.resume_plan->position, where, 0.05);
    EXPECT_FALSE(p.state.resume_plan->resume_playing);

    // A second host stands in for the device coming back, while the first one, unplugged, stays
    // alive inside p.
    quova_audio_tests::WithHost plugged_in_again{{platform_audio::ManualDeviceSpec{}}};
    p.frames_until([&] {
        // frames_until steps only the device of p's own host, so the condition has to step the new
        // one; otherwise the reopened stream would never run and could not be confirmed.
        if (auto device = plugged_in_again.host().device(0); device->has_stream()) {
            device->step();
        }
        return p.state.recovery.status() == kReconnected;
    });
    EXPECT_NEAR(*p.audio->position_fraction(), where, 0.05);
    EXPECT_EQ(p.shell.transport, quova_app_shell::Transport::Stopped);
}

// An open plug-in editor holds the teardown back with its own text; once it is closed the audio comes back at the
// same place.
TEST(StreamRecovery, TeardownWaitsForTheEditorThenReconnects) {
    Playing p;
    std::optional<RebuildDeferral> busy = RebuildDeferral::EditorBusy;
    // The hook reads busy by reference, so clearing the variable later lets the teardown go ahead
    // without touching the hook.
    p.host.rebuild_deferral = [&] { return busy; };
    const double where = p.play_from_the_middle();
    p.with.host().device(0)->set_stalled(true);
    p.frames_until([&] { return p.state.recovery.status() == kCloseEditorToReconnect; });
    // The device runs again before the editor is closed, yet the loss already reported still leads
    // to a teardown and a rebuild afterwards.
    p.with.host().device(0)->set_stalled(false);
    EXPECT_TRUE(p.audio->audio_ready()) << "the stalled audio stays until the teardown may happen";
    busy.reset();
    p.frames_until([&] { return p.state.recovery.status() == kReconnected; });
    EXPECT_NEAR(*p.audio->position_fraction(), where, 0.05);
}

}  // namespace
