#include "quova/app/playback/playback_refresh.h"

#include "quova/app/ai_pianist/service.h"
#include "quova/app/shell/transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "quova/app/racks/manager/manager_fixture.h"
#include "quova/audio/manual_host.h"
#include "quova/audio/realtime_fixture.h"

namespace {

using namespace quova_app_playback;
namespace retirement = quova_app_support::retirement;

constexpr std::string_view kDuet = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Cello</part-name></score-part>
  </part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure><measure number="2">
    <note><pitch><step>B</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
  <part id="P2"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>
      <clef><sign>F</sign><line>4</line></clef></attributes>
    <note><pitch><step>D</step><octave>3</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure><measure number="2">
    <note><pitch><step>E</step><octave>3</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";

/// A retirement service whose worker never starts, so what it takes stays queued.
std::unique_ptr<retirement::LargeDataRetirement> refusing_retirement() {
    return retirement::LargeDataRetirement::spawn([] { return std::optional<retirement::RetirementWorker>(); });
}

struct Fixture {
    quova_audio_tests::WithHost with{{platform_audio::ManualDeviceSpec{}}};
    quova_app_shell::ShellState shell;
    std::unique_ptr<quova_app_shell::AppAudioView> audio = AppAudio::pending_rebuild();
    std::unique_ptr<retirement::LargeDataRetirement> service = retirement::LargeDataRetirement::spawn();
    PlaybackState state;
    RefreshHost host{shell, audio, *service};
    base::Result<ProjectedMetronomePlan, std::string> metronome = project_native_metronome_plan(kDuet);

    Fixture() {
        shell.musicxml_text = std::make_shared<const std::string>(kDuet);
        host.metronome_plan = [this] { return metronome ? &*metronome : nullptr; };
    }

    /// A refresh goes on only while the retirement service is idle: frames pass until it has released what the
    /// last one displaced.
    void drain() {
        for (int frame = 0; frame < 2'000; ++frame) {
            offer_held_retirements(state, *service);
            if (service->is_idle() && state.awaiting_retirement.empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the retirement service never became idle";
    }
    void tick() {
        drain();
        tick_playback_refresh(state, host);
    }
    /// Ticks until the refresh has come back, as frames would.
    void settle() {
        tick();
        for (int frame = 0; frame < 2'000 && state.pending_refresh; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            service->poll();
            tick_playback_refresh(state, host);
        }
        ASSERT_FALSE(state.pending_refresh);
    }
};

TEST(PlaybackRefresh, OpenedScoreIsPreparedInTheBackgroundAndInstalled) {
    Fixture f;
    document_installed(f.state, f.host);
    EXPECT_TRUE(refresh_wanted(f.state, f.host));
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready()) << f.audio->status_label();
    EXPECT_EQ(f.shell.routed_part_channels.size(), 2u);
    EXPECT_FALSE(refresh_wanted(f.state, f.host));
}

// The metronome clicks the score's own measures: two bars of 4/4 are eight clicks, in every rebuilt engine.
TEST(PlaybackRefresh, EveryNewEngineGetsTheScoresMetronomePlan) {
    Fixture f;
    for (bool reverb : {false, true}) {
        f.shell.reverb = reverb;
        f.settle();
        auto* coordinator = dynamic_cast<AppAudio*>(f.audio.get());
        ASSERT_TRUE(coordinator && coordinator->backend());
        const auto plan = coordinator->backend()->clear_realtime_metronome_plan();
        ASSERT_TRUE(plan) << "reverb " << reverb;
        EXPECT_EQ(plan->clicks().size(), 8u);
    }
}

TEST(PlaybackRefresh, TogglingReverbKeepsThePlayPosition) {
    Fixture f;
    f.settle();
    ASSERT_TRUE(f.audio->audio_ready());
    f.audio->seek_fraction(0.5f);
    ASSERT_TRUE(f.audio->play());
    quova_app_shell::set_transport(f.shell, quova_app_shell::Transport::Playing);
    auto device = f.with.host().device(0);
    device->step_frames(1'024);
    const double before = *f.audio->position_fraction();
    ASSERT_GT(before, 0.4);

    f.shell.reverb = true;
    EXPECT_TRUE(refresh_wanted(f.state, f.host));
    f.settle();
    device = f.with.host().device(0);
    device->step_frames(1'024);
    ASSERT_TRUE(f.audio->position_fraction());
    EXPECT_NEAR(*f.audio->position_fraction(), before, 0.05);
    EXPECT_EQ(f.shell.transport, quova_app_shell::Transport::Playing);
}

// A seek while paused or stopped moves the playhead and the beat counter to where playback will go on.
TEST(PlaybackRefresh, APlayheadAtRestShowsWhereASeekTookTheMusic) {
    Fixture f;
    f.settle();
    ASSERT_TRUE(f.audio->audio_ready());
    struct Case {
        quova_app_shell::Transport transport;
        double beats;
    };
    for (const Case& c :
         {Case{quova_app_shell::Transport::Paused, 4.0}, Case{quova_app_shell::Transport::Stopped, 6.0}}) {
        quova_app_shell::set_transport(f.shell, c.transport);
        ASSERT_TRUE(f.audio->seek_beats(c.beats));
        f.with.host().device(0)->step_frames(1'024);
        f.shell.changed = false;
        tick_playback_cursor(f.state, f.host);
        EXPECT_NEAR(f.shell.playhead_beats, c.beats, 0.01);
        EXPECT_TRUE(f.shell.changed);
        EXPECT_EQ(f.shell.transport, c.transport);
    }
}

TEST(PlaybackRefresh, ChangedScoreRewinds) {
    Fixture f;
    f.settle();
    f.audio->seek_fraction(0.5f);
    f.shell.musicxml_revision += 1;
    f.settle();
    EXPECT_EQ(f.shell.transport, quova_app_shell::Transport::Stopped);
    EXPECT_LT(f.audio->position_fraction().value_or(0.0), 0.01);
}

TEST(PlaybackRefresh, ResultOfAnOutdatedSettingIsDiscardedAndRedone) {
    Fixture f;
    tick_playback_refresh(f.state, f.host);
    ASSERT_TRUE(f.state.pending_refresh);
    f.shell.swing_percent = 50;  // changes while the worker runs
    f.settle();
    // The stale result was dropped; the next tick starts again for the new setting.
    EXPECT_FALSE(f.audio->audio_ready());
    EXPECT_TRUE(refresh_wanted(f.state, f.host));
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready());
}

TEST(PlaybackRefresh, ResultForOtherInstrumentsIsDiscardedAndTheRequestKept) {
    Fixture f;
    document_installed(f.state, f.host);
    f.tick();
    ASSERT_TRUE(f.state.pending_refresh);
    ++f.shell.routing_generation;  // a rack's members change while the worker runs
    f.settle();
    EXPECT_FALSE(f.audio->audio_ready());
    EXPECT_TRUE(f.state.refresh_requested);
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready());
}

// The audio is not replaced under a routing change, nor before the live effect states were captured; the
// capture carries the refresh on.
TEST(PlaybackRefresh, WaitsForTheRoutingChangeAndTheEffectCapture) {
    Fixture f;
    bool routing = true;
    bool capturing = true;
    int holds = 0;
    f.host.rack_edit_pending = [&] { return routing; };
    f.host.hold_for_effects = [&](AudioReplacement what) {
        EXPECT_EQ(what, AudioReplacement::Refresh);
        ++holds;
        return capturing;
    };
    tick_playback_refresh(f.state, f.host);
    EXPECT_FALSE(f.state.pending_refresh);
    capturing = false;
    tick_playback_refresh(f.state, f.host);
    EXPECT_FALSE(f.state.pending_refresh);
    routing = false;
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready());
    const int asked = holds;
    tick_playback_refresh(f.state, f.host);
    EXPECT_EQ(holds, asked) << "nothing to replace, nothing to capture";
}

// What a refresh displaces can only go while the retirement worker is idle, so until it is nothing is started
// and a running refresh is not received.
TEST(PlaybackRefresh, WaitsForAnIdleRetirementService) {
    Fixture f;
    auto refusing = refusing_retirement();
    RefreshHost busy{f.shell, f.audio, *refusing};
    busy.metronome_plan = f.host.metronome_plan;
    tick_playback_refresh(f.state, busy);
    EXPECT_FALSE(f.state.pending_refresh);
    EXPECT_TRUE(f.state.refresh_waiting) << "the frames go on until the service is idle";
    tick_playback_refresh(f.state, f.host);
    ASSERT_TRUE(f.state.pending_refresh);
    EXPECT_FALSE(f.state.refresh_waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tick_playback_refresh(f.state, busy);
    EXPECT_TRUE(f.state.pending_refresh);
    EXPECT_FALSE(f.audio->audio_ready());
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready());
}

// A refresh that waits out its retry delay keeps the frames coming, and starts once the delay has passed.
TEST(PlaybackRefresh, ARetryDelayIsWaitedOutFrameByFrame) {
    Fixture f;
    const auto now = std::chrono::steady_clock::now();
    f.state.refresh_requested = true;
    f.state.refresh_retry_at = now + std::chrono::milliseconds(250);
    tick_playback_refresh(f.state, f.host, now);
    EXPECT_FALSE(f.state.pending_refresh);
    EXPECT_TRUE(f.state.refresh_waiting);
    tick_playback_refresh(f.state, f.host, now + std::chrono::milliseconds(300));
    EXPECT_TRUE(f.state.pending_refresh);
    EXPECT_FALSE(f.state.refresh_waiting);
}

/// Keeps what it is given to retire.
class RecordingRackSink : public quova_app_racks_manager::RackRetirementSink {
  public:
    std::variant<quova_app_racks_manager::RetirementFence, quova_app_racks_manager::RackWorkerPtr> retire(
        quova_app_racks_manager::RackWorkerPtr worker) override {
        retired.push_back(std::move(worker));
        return fence();
    }
    quova_app_racks_manager::RetirementFence fence() override { return std::make_shared<std::atomic<bool>>(true); }
    std::vector<quova_app_racks_manager::RackWorkerPtr> retired;
};

// The rack workers of a replaced engine are the rack manager's to keep for the next engine or to retire; the
// coordinator does not retire them itself.
TEST(PlaybackRefresh, RackWorkersOfAReplacedEngineGoToTheRackManager) {
    namespace rs = quova_audio::realtime_stems;
    namespace rw = quova_audio::rack_worker;
    Fixture f;
    f.settle();
    auto* coordinator = dynamic_cast<AppAudio*>(f.audio.get());
    ASSERT_TRUE(coordinator && coordinator->backend());
    coordinator->start_stream_paused();
    f.with.host().device(0)->step();  // the engine learns its lap
    auto context = coordinator->rack_preparation_context(std::nullopt);
    ASSERT_TRUE(context) << context.error();
    const std::vector<rs::RackInstallMember> members = {{0, 0, std::uint8_t{1}}};
    const std::vector<rw::RackOutputRoute> routes = {
        {rw::OutputBus{0}, rw::RackReturnDestination{5, 1.0f, 0.0f, false, false}}};
    auto prepared = rs::prepare_rack_install(*context, *coordinator->framed_part_events(), 9, members, routes,
                                             quova_audio_tests::impulse_worker(256, 0), rs::build_rack_worker);
    ASSERT_TRUE(prepared);
    coordinator->silence_part(0);  // a rack member plays only through its rack
    ASSERT_EQ(coordinator->install_rack(std::move(*prepared)), nullptr);

    quova_app_racks_manager::RackManager racks;
    auto sink = std::make_shared<RecordingRackSink>();
    f.host.racks = &racks;
    f.host.rack_retirement = sink;
    quova_app_racks::InstrumentRack rack;
    rack.id = 9;
    f.shell.racks = std::make_shared<const quova_app_shell::RackList>(quova_app_shell::RackList{rack});
    f.shell.reverb = true;
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready());
    EXPECT_EQ(sink->retired.size(), 1u) << "the manager, which never installed it, let it go";
}

// Choosing another output while playing goes on at the same place; a stop pressed meanwhile keeps the place but
// not the playing, and a rewind keeps neither.
TEST(PlaybackRefresh, OutputChangeResumesWhereThePlayerLeftIt) {
    struct Case {
        const char* meanwhile;
        void (*apply)(quova_app_shell::ShellState&);
        bool plays;
        bool keeps_place;
    };
    const Case cases[] = {
        {"nothing", [](quova_app_shell::ShellState&) {}, true, true},
        {"stop",
         [](quova_app_shell::ShellState& s) { quova_app_shell::set_transport(s, quova_app_shell::Transport::Stopped); },
         false, true},
        {"rewind", [](quova_app_shell::ShellState& s) { quova_app_shell::rewind_playhead(s); }, false, false},
    };
    // Through the background refresh, and through the rebuild made on the spot when a refresh gives nothing.
    for (const bool on_the_spot : {false, true})
        for (const Case& c : cases) {
            Fixture f;
            f.settle();
            f.audio->seek_fraction(0.5f);
            ASSERT_TRUE(f.audio->play());
            quova_app_shell::set_transport(f.shell, quova_app_shell::Transport::Playing);
            f.with.host().device(0)->step_frames(1'024);
            const double before = *f.audio->position_fraction();

            int seeks_cancelled = 0;
            f.host.cancel_seek_relocation = [&] { ++seeks_cancelled; };
            rebuild_on_output(f.state, f.host, quova_audio::backend::AutomaticOutput{});
            EXPECT_TRUE(refresh_wanted(f.state, f.host)) << c.meanwhile;
            EXPECT_EQ(seeks_cancelled, 1) << "a seek still settling belongs to the old output's audio";
            c.apply(f.shell);
            if (on_the_spot) {
                rebuild_audio(f.state, f.host);
                EXPECT_FALSE(f.state.resume_plan) << "the rebuild consumes the plan";
            } else {
                f.settle();
            }
            ASSERT_TRUE(f.audio->audio_ready()) << c.meanwhile;
            EXPECT_TRUE(dynamic_cast<AppAudio*>(f.audio.get())->realtime_session().live) << "real-time playback";
            f.with.host().device(0)->step_frames(1'024);
            EXPECT_EQ(f.shell.transport == quova_app_shell::Transport::Playing, c.plays) << c.meanwhile;
            const double after = f.audio->position_fraction().value_or(0.0);
            if (c.keeps_place) {
                EXPECT_NEAR(after, before, 0.05) << c.meanwhile;
            } else {
                EXPECT_LT(after, 0.01) << c.meanwhile;
            }
        }
}

TEST(PlaybackRefresh, RebuildWithoutAResumePlanStopsAtTheStart) {
    Fixture f;
    f.settle();
    f.audio->seek_fraction(0.5f);
    ASSERT_TRUE(f.audio->play());
    quova_app_shell::set_transport(f.shell, quova_app_shell::Transport::Playing);
    rebuild_audio(f.state, f.host);
    ASSERT_TRUE(f.audio->audio_ready()) << f.audio->status_label();
    EXPECT_EQ(f.shell.transport, quova_app_shell::Transport::Stopped);
    EXPECT_LT(f.audio->position_fraction().value_or(1.0), 0.01);
    EXPECT_FALSE(refresh_wanted(f.state, f.host));
    ASSERT_TRUE(dynamic_cast<AppAudio*>(f.audio.get())->backend()->clear_realtime_metronome_plan())
        << "the controls were sent again";
}

TEST(PlaybackRefresh, AnAssignedPlugInAsksForTheRealTimeEngineWhereNoneRuns) {
    Fixture f;
    f.audio = AppAudio::failed("no audio: the device is gone");
    f.state.last_audio_inputs = audio_build_inputs(f.shell);
    tick_playback_refresh(f.state, f.host);
    ASSERT_FALSE(f.state.pending_refresh);
    auto instruments = std::make_shared<quova_app_shell::PartInstruments>(2);
    (*instruments)[0] = quova_app_racks::PartInstrument{"UID", "/plugins/Strings.vst3", {}, nullptr};
    f.shell.part_instruments = instruments;
    ++f.shell.routing_generation;
    tick_playback_refresh(f.state, f.host);
    EXPECT_TRUE(f.state.pending_refresh) << "a refresh builds the real-time engine";
}

TEST(PlaybackRefresh, EmptyScoreSaysWhyThereIsNoSound) {
    Fixture f;
    f.shell.musicxml_text = std::make_shared<const std::string>("  \n");
    tick_playback_refresh(f.state, f.host);
    EXPECT_EQ(f.audio->status_label(), kNoCompiledScore);
    EXPECT_FALSE(f.state.pending_refresh);
}

TEST(PlaybackRefresh, ValueTheServiceRefusesIsKeptAndOfferedAgain) {
    auto service = refusing_retirement();
    PlaybackState state;
    // The first value waits in the service's queue; the second is not admitted beside it.
    retire_or_hold(state, *service, retirement::RetiredLargeValue(std::vector<float>(16), 2'147'483'648));
    retire_or_hold(state, *service, retirement::RetiredLargeValue(std::vector<float>(16), 2'147'483'648));
    EXPECT_EQ(state.awaiting_retirement.size(), 1u);
    offer_held_retirements(state, *service);
    EXPECT_EQ(state.awaiting_retirement.size(), 1u);

    auto working = retirement::LargeDataRetirement::spawn();
    for (int frame = 0; frame < 200 && !working->is_idle(); ++frame) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        working->poll();
    }
    offer_held_retirements(state, *working);
    EXPECT_TRUE(state.awaiting_retirement.empty());
}

TEST(PlaybackRefresh, OnlyShapingSettingsDropFreezes) {
    AudioBuildInputs base;
    struct Case {
        const char* change;
        void (*apply)(AudioBuildInputs&);
        bool drops;
    };
    const Case cases[] = {
        {"reverb", [](AudioBuildInputs& i) { i.reverb = true; }, false},
        {"score", [](AudioBuildInputs& i) { i.score_key = 9; }, false},
        {"style", [](AudioBuildInputs& i) { i.style = "Jazz"; }, true},
        {"swing", [](AudioBuildInputs& i) { i.swing_percent = 0; }, true},
        {"expression", [](AudioBuildInputs& i) { i.expression_percent = 0; }, true},
        {"layer", [](AudioBuildInputs& i) { i.layers[3] = !i.layers[3]; }, true},
        {"pianist's model", [](AudioBuildInputs& i) { i.pianist_generation = 3; }, true},
    };
    for (const Case& c : cases) {
        AudioBuildInputs changed = base;
        c.apply(changed);
        EXPECT_EQ(refresh_drops_freezes(base, changed), c.drops) << c.change;
    }
}

// A model installed or removed while the AI pianist plays changes what a refresh builds; other styles ignore it.
TEST(PlaybackRefresh, TheAiPianistsModelIsAnInputOfItsStyleOnly) {
    quova_app_shell::ShellState shell;
    shell.playback_style = "AI Pianist";
    const auto before = audio_build_inputs(shell);
    quova_app_ai_pianist::reload();
    const auto after = audio_build_inputs(shell);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.pianist_generation, quova_app_ai_pianist::generation());
    shell.playback_style = "Default";
    EXPECT_EQ(audio_build_inputs(shell).pianist_generation, 0U);
}

// A rack worker opened for the routing before a reroute is carried to serve the new one. When the document is
// replaced it leaves with the carried voices, unless the next open already took it.
TEST(PlaybackRefresh, ReplacingTheDocumentRetiresRackWorkersThatACarriedRerouteLeftUnused) {
    namespace racks = quova_app_racks_manager_tests;
    for (const bool reused : {false, true}) {
        Fixture f;
        racks::FakeHost rack_host{4};
        auto sink = std::make_shared<racks::FakeSink>();
        quova_app_racks_manager::RackManager manager;
        std::vector<quova_app_racks::InstrumentRack> document{
            racks::bank(1, 1, {racks::member(0, 0, 0, "S"), racks::member(1, 1, 1, "A")})};
        const auto rack_document = [&] {
            return quova_app_racks_manager::RackDocument{document, [](quova_app_racks::RackId, std::uint64_t) {}, {}};
        };
        const auto reconcile = [&] { manager.reconcile(rack_host, rack_document(), *sink); };
        const quova_app_racks::RackId admitted[] = {1};
        manager.set_admitted_racks(admitted);
        reconcile();
        const auto opening = racks::dispatch(manager);
        document[0].members[1].midi.value = quova_app_racks::RackMidiRoute::Explicit{2};
        reconcile();
        manager.handle_result(rack_host, rack_document(), *sink, racks::opened_for(opening, 9));
        ASSERT_TRUE(manager.carried().contains(1));
        std::optional<quova_app_racks_manager::QueuedRack> taken;
        if (reused) {
            reconcile();
            taken = manager.pop_queued();
            ASSERT_TRUE(taken && std::holds_alternative<quova_app_racks_manager::owner::Carried>(taken->owner));
        }

        f.host.racks = &manager;
        f.host.rack_retirement = sink;
        release_live_voices(f.state, f.host);
        EXPECT_TRUE(manager.carried().empty());
        EXPECT_TRUE(manager.queue().empty());
        ASSERT_EQ(sink->retired.size(), reused ? 0U : 1U) << (reused ? "reused" : "left unused");
        if (!reused) {
            EXPECT_EQ(quova_app_racks_manager::worker_token(*sink->retired.front()), 9U);
        }
    }
}

// An edit of the score keeps the plug-ins its parts play: what the replaced engine carried waits through the
// placeholder for the engine built for the new score, which takes what still fits, rather than being closed for
// new music. Here a rack worker carried in the rack manager, which reopening its plug-in would cost.
TEST(PlaybackRefresh, AnEditedScoreKeepsTheCarriedPlugInsForTheNextEngine) {
    namespace racks = quova_app_racks_manager_tests;
    Fixture f;
    f.settle();
    racks::FakeHost rack_host{4};
    auto sink = std::make_shared<racks::FakeSink>();
    quova_app_racks_manager::RackManager manager;
    std::vector<quova_app_racks::InstrumentRack> document{
        racks::bank(1, 1, {racks::member(0, 0, 0, "S"), racks::member(1, 1, 1, "A")})};
    const auto rack_document = [&] {
        return quova_app_racks_manager::RackDocument{document, [](quova_app_racks::RackId, std::uint64_t) {}, {}};
    };
    const quova_app_racks::RackId admitted[] = {1};
    manager.set_admitted_racks(admitted);
    manager.reconcile(rack_host, rack_document(), *sink);
    const auto opening = racks::dispatch(manager);
    document[0].members[1].midi.value = quova_app_racks::RackMidiRoute::Explicit{2};
    manager.reconcile(rack_host, rack_document(), *sink);
    manager.handle_result(rack_host, rack_document(), *sink, racks::opened_for(opening, 9));
    ASSERT_TRUE(manager.carried().contains(1));
    f.host.racks = &manager;
    f.host.rack_retirement = sink;

    // The road of Apply, a history restore and an applied assistant edit.
    carry_live_voices(f.state, f.host);
    document_installed(f.state, f.host);
    f.shell.musicxml_revision += 1;
    f.settle();
    EXPECT_TRUE(f.audio->audio_ready());
    EXPECT_TRUE(manager.carried().contains(1));
    EXPECT_TRUE(sink->retired.empty());

    // A document replaced gives them up.
    release_live_voices(f.state, f.host);
    EXPECT_FALSE(manager.carried().contains(1));
}

}  // namespace
