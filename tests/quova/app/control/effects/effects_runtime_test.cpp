// The effect operations against a stand-in application: edits wait behind the guard and prepare a new graph, a
// graph that cannot play brings the chains before it back, stale answers are never installed, one operation waits
// at a time, and a worker that cannot start keeps its work for Retry.
#include "quova/app/control/effects/effect_actions.h"

#include <gtest/gtest.h>

#include <thread>

#include "quova/app/shell/audio_view.h"
#include "quova/app/shell/effect_slots.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/play_request.h"
#include "quova/app/shell/projection.h"
#include "quova/app/shell/transport.h"

namespace {

using namespace quova_app_control_effects;
namespace fx = quova_audio::fx;
namespace fxg = quova_audio::effect_graph;
namespace shell_ns = quova_app_shell;
using shell_ns::EffectTarget;

// The id is 0 because the Add action gives the slot its own. Tests that build a chain by hand must
// set the id themselves.
fx::EffectSlot plate() {
    return fx::EffectSlot{
        0,       quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "00000000000000000000000000000001"},
        "Plate", "1.0",
        {},      false};
}

constexpr EffectTarget kPartOne{EffectTarget::Kind::Part, 1};

/// An output that plays whenever asked and counts how often.
class CountingOutput final : public shell_ns::NoAudioOutput {
  public:
    CountingOutput() : NoAudioOutput("audio ready") {}
    bool play() override {
        // Counts the starts that reach the output, which tells a refused play request from one
        // that went through.
        ++plays;
        return true;
    }
    int plays = 0;
};

// The public fields are switches that a test sets and counters that it reads. A test can change
// them between frames to move the application on under a running operation.
class StandInApplication final : public EffectsHost {
  public:
    StandInApplication() {
        // Three rows, so part 1 exists and part 9 does not.
        std::vector<shell_ns::PartRow> rows(3);
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i].voice_key = "V" + std::to_string(i + 1);
        shell_ = shell_ns::from_part_rows(std::move(rows), 1);
    }

    shell_ns::ShellState& shell() override { return shell_; }
    std::uint64_t document_generation() override { return generation; }
    std::optional<EffectsSession> effects_session() override { return session; }
    // There is a status only while a graph is installed. It shares the health object, so a fault
    // that a test raises on it is seen by the next tick.
    std::optional<fxg::EffectGraphStatus> installed_status() override {
        if (!installed)
            return std::nullopt;
        return fxg::EffectGraphStatus(health);
    }
    std::optional<quova_app_playback::DetachedEffects> take_graph() override { return std::nullopt; }
    // The graph and its control are dropped and only the fact of the installation is kept. A
    // refusal returns before the flag is set, so installed then stays as it was.
    base::Result<void, std::string> install_graph(std::unique_ptr<fxg::RealtimeEffectGraph>,
                                                  fxg::EffectGraphControl) override {
        if (install_fails)
            return base::fail(std::string("The output refused the effect graph."));
        installed = true;
        return {};
    }
    std::shared_ptr<quova_app_playback::SharedEffectControl> live_control() override { return live; }
    void pause_output() override { ++pauses; }
    void start_stream_paused() override { ++stream_starts; }
    void invalidate_effect_freezes() override { ++freeze_checks; }
    void unfreeze(std::size_t) override {}
    // Goes through the shell's own play request, so the rules that can refuse playback apply here
    // as well. The counter records the call even when the request is refused.
    void play() override {
        ++plays;
        (void)shell_ns::handle_play_request(shell_, output);
    }
    void retry_save(std::filesystem::path) override {}
    bool catalog_has_entries() override { return catalog; }
    bool scan_completed() override { return scanned; }
    bool knows_effect(const fx::EffectSlot&) override { return knows_effects; }
    void start_scan() override { ++scans; }
    base::Result<std::string, std::string> worker_executable() override { return std::string("/bin/worker"); }
    std::function<base::Result<fxg::PreparedEffectGraph, fx::FxError>(const fx::EffectGraphConfig&, std::uint32_t,
                                                                      std::size_t, const std::string&)>
    preparer() override {
        // The flag is copied into the function, which then holds no reference to the application
        // and can run on another thread. Setting prepare_fails after the preparer was fetched has
        // no effect on it.
        return [fail = prepare_fails](const fx::EffectGraphConfig& config, std::uint32_t, std::size_t,
                                      const std::string&) -> base::Result<fxg::PreparedEffectGraph, fx::FxError> {
            if (fail)
                return base::fail(fx::FxError{"Plate: the worker did not start"});
            // This health belongs to the prepared graph alone. The installed status reads the
            // application's own, so tests raise faults there.
            auto health = std::make_shared<fxg::GraphHealth>(std::vector<std::uint64_t>{});
            return fxg::PreparedEffectGraph{std::make_unique<fxg::RealtimeEffectGraph>(),
                                            fxg::EffectGraphControl(config, {}, health)};
        };
    }
    void request_redraw() override {}

    std::uint64_t generation = 1;
    // Session 7 with a block size of 256. A graph is prepared for these values, and changing one
    // of them makes it stale.
    std::optional<EffectsSession> session = EffectsSession{7, 48'000, 256, true};
    std::shared_ptr<fxg::GraphHealth> health = std::make_shared<fxg::GraphHealth>(std::vector<std::uint64_t>{});
    bool installed = false;
    bool catalog = true;
    bool scanned = true;
    bool prepare_fails = false;
    bool install_fails = false;
    bool knows_effects = true;
    std::shared_ptr<quova_app_playback::SharedEffectControl> live;
    int stream_starts = 0;
    int freeze_checks = 0;
    int plays = 0;
    CountingOutput output;
    int pauses = 0;
    int scans = 0;

  private:
    shell_ns::ShellState shell_;
};

/// Frames until no effect operation runs.
void settle(EffectsRuntime& runtime, StandInApplication& app) {
    // Up to 2000 passes with a sleep of a millisecond each, so a stuck operation fails after two
    // seconds or a little more. The failure ends only this function; the calling test goes on to
    // its own checks.
    for (int i = 0; i < 2000; ++i) {
        // The order matters: a refused play request is taken up before a finished graph can be
        // installed in the same pass, so that the installation can start it.
        defer_play_until_prepared(runtime, app);
        finish_effect_operation(runtime, app);
        tick_effects(runtime, app);
        // Checked after the tick, which may have started a follow-up operation. In that case the
        // loop goes on until that one has ended too.
        if (!runtime.in_flight)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the effect operation did not end";
}

// Chains are compared by slot id, since two plates are otherwise alike.
std::vector<std::uint64_t> ids(const fx::EffectChain& chain) {
    std::vector<std::uint64_t> out;
    for (const auto& slot : chain)
        out.push_back(slot.id);
    return out;
}

TEST(EffectActions, EditsChangeOneChainAndMovesStopAtItsEnds) {
    EffectsRuntime runtime;
    StandInApplication app;
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    // Looked up again at each use, because an edit may put other chains in place of those a kept
    // reference points to.
    const auto& chain = [&]() -> const fx::EffectChain& { return app.shell().effects->parts.at(1); };
    ASSERT_EQ(chain().size(), 2u);
    const auto first = chain()[0].id;
    const auto second = chain()[1].id;
    EXPECT_NE(first, second) << "each added slot is given its own identity";
    // An edit takes readiness away at once; it comes back only when a graph for the new chains is
    // in place.
    EXPECT_FALSE(app.shell().effects_ready);

    struct Case {
        const char* name;
        EffectAction action;
        std::vector<std::uint64_t> after;
    };
    // The cases run on one chain and build on each other: two moves change nothing, the third
    // turns first, second into second, first, and the removal leaves second alone.
    const Case cases[] = {
        {"the first slot moved up stays", Move{kPartOne, first, true}, {first, second}},
        {"the last slot moved down stays", Move{kPartOne, second, false}, {first, second}},
        {"the last slot moved up swaps", Move{kPartOne, second, true}, {second, first}},
        {"a removed slot goes", Remove{kPartOne, first}, {second}},
    };
    for (const auto& c : cases) {
        apply_effect_action(runtime, app, c.action);
        EXPECT_EQ(ids(chain()), c.after) << c.name;
    }
    apply_effect_action(runtime, app, SetBypass{kPartOne, second, true});
    EXPECT_TRUE(chain()[0].bypass);
    // The rollback copy is taken before each change, so it holds the same slot with its bypass
    // still off.
    ASSERT_TRUE(runtime.rollback_config);
    EXPECT_FALSE(runtime.rollback_config->parts.at(1)[0].bypass) << "the chains before the last change are kept";

    // The score has three parts, so index 9 is refused with a notice.
    apply_effect_action(runtime, app, Add{EffectTarget{EffectTarget::Kind::Part, 9}, plate()});
    EXPECT_EQ(app.shell().effects_ui.notice, "The part no longer exists.");
}

TEST(EffectActions, APartOnASharedInstrumentTakesNoPartEffects) {
    EffectsRuntime runtime;
    StandInApplication app;
    quova_app_racks::InstrumentRack rack;
    rack.id = 1;
    // Two members make the instrument shared, and part 1 is one of them.
    rack.members.resize(2);
    rack.members[1].part_index = 1;
    app.shell().racks = std::make_shared<const shell_ns::RackList>(shell_ns::RackList{rack});
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    EXPECT_EQ(app.shell().effects_ui.notice, std::string(kSharedInstrumentEffects));
    // The list of part chains may not reach index 1 at all, so its size is tested before it is
    // indexed.
    EXPECT_TRUE(app.shell().effects->parts.size() <= 1 || app.shell().effects->parts[1].empty());
}

TEST(EffectsRuntime, APreparedGraphIsInstalledAndUnfreezesThePartsWhoseChainsChanged) {
    EffectsRuntime runtime;
    StandInApplication app;
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    // One frame after the edit the preparation is under way, and the busy flag tells the musician
    // so.
    tick_effects(runtime, app);
    ASSERT_TRUE(runtime.in_flight) << "the new chains are being prepared";
    EXPECT_TRUE(app.shell().effects_ui.busy);
    settle(runtime, app);
    EXPECT_TRUE(app.installed);
    EXPECT_TRUE(app.shell().effects_ready);
    EXPECT_FALSE(app.shell().effects_ui.busy);
    EXPECT_EQ(app.freeze_checks, 1);
    // Once the new graph is installed the old chains are no longer needed, and keeping them would
    // let a later failure go back too far.
    EXPECT_FALSE(runtime.rollback_config);
}

TEST(EffectsRuntime, PlaybackAskedForWhileTheChainsArePreparedGoesOnOnceTheirGraphIsInstalled) {
    EffectsRuntime runtime;
    StandInApplication app;
    fx::EffectGraphConfig chains;
    chains.master.push_back(plate());
    chains.master[0].id = 1;
    // The chains are put straight into the shell, without an action.
    ASSERT_TRUE(shell_ns::install_effects(app.shell(), chains));
    tick_effects(runtime, app);
    ASSERT_TRUE(runtime.in_flight);
    // Sets the transport directly, as if playback was wanted while the graph was still missing.
    shell_ns::set_transport(app.shell(), shell_ns::Transport::Playing);
    settle(runtime, app);
    ASSERT_TRUE(app.installed);
    EXPECT_EQ(app.pauses, 1) << "the output is paused for the installation";
    EXPECT_EQ(app.plays, 1) << "and plays on with the effects";
    EXPECT_EQ(app.shell().transport, shell_ns::Transport::Playing);
}

// Play pressed while the chains are prepared starts nothing dry: it starts on the frame the graph is installed,
// unless the musician pressed Stop meanwhile.
TEST(EffectsRuntime, PlayPressedWhileTheChainsArePreparedStartsWithTheirGraph) {
    for (const bool stopped_meanwhile : {false, true}) {
        EffectsRuntime runtime;
        StandInApplication app;
        fx::EffectGraphConfig chains;
        chains.master.push_back(plate());
        chains.master[0].id = 1;
        ASSERT_TRUE(shell_ns::install_effects(app.shell(), chains));
        tick_effects(runtime, app);
        ASSERT_TRUE(runtime.in_flight);
        ASSERT_FALSE(app.shell().effects_ready);
        // The request is refused without touching the output. It leaves a notice and a transport
        // that is not playing.
        EXPECT_FALSE(shell_ns::handle_play_request(app.shell(), app.output));
        EXPECT_EQ(app.output.plays, 0);
        EXPECT_EQ(app.shell().effects_ui.notice, shell_ns::kEffectsNotReady);
        EXPECT_NE(app.shell().transport, shell_ns::Transport::Playing);
        // Called before the stop below, so that the request has been taken up by the time the
        // musician changes their mind.
        defer_play_until_prepared(runtime, app);
        if (stopped_meanwhile) {
            // Stands for pressing Stop. The transport generation moves on from the one in which
            // play was asked for, so the waiting request no longer belongs to the current
            // transport state.
            shell_ns::rewind_playhead(app.shell());
            ++app.shell().transport_generation;
        }
        settle(runtime, app);
        ASSERT_TRUE(app.installed);
        EXPECT_EQ(app.output.plays, stopped_meanwhile ? 0 : 1) << stopped_meanwhile;
        EXPECT_EQ(app.shell().transport == shell_ns::Transport::Playing, !stopped_meanwhile);
        EXPECT_NE(app.shell().effects_ui.notice, shell_ns::kEffectsNotReady) << "the chains are ready now";
    }
}

// However the change fails, the chains before it come back and play.
TEST(EffectsRuntime, AGraphThatCannotPlayBringsBackTheChainsBeforeTheChange) {
    struct Case {
        const char* failure;
        void (*arrange)(StandInApplication&);
        const char* notice;
    };
    // The three failures come at different stages: while the graph is prepared, when the output is
    // to take it, and when the catalog is asked about the effect. All must end in the same state.
    const Case cases[] = {
        {"its preparation fails", [](StandInApplication& app) { app.prepare_fails = true; },
         "Plate: the worker did not start"},
        {"the output refuses it", [](StandInApplication& app) { app.install_fails = true; },
         "The output refused the effect graph."},
        {"the scan does not know it", [](StandInApplication& app) { app.knows_effects = false; },
         "Plate is unavailable or has no verified effect role. Rescan or bypass it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        EffectsRuntime runtime;
        StandInApplication app;
        // Arranged before the edit, because the preparer copies its failure flag when it is
        // fetched.
        c.arrange(app);
        apply_effect_action(runtime, app, Add{kPartOne, plate()});
        tick_effects(runtime, app);
        settle(runtime, app);
        EXPECT_EQ(app.shell().effects_ui.notice, c.notice);
        // The chains were empty before the Add, so going back means empty chains again.
        EXPECT_TRUE(app.shell().effects->is_empty()) << "the chains are as before the change";
        EXPECT_FALSE(app.installed);
        EXPECT_FALSE(runtime.rollback_config) << "nothing is left to roll back to";
        // One more frame is enough and there is no operation to wait for: the restored chains are
        // empty and are ready without an installed graph.
        tick_effects(runtime, app);
        EXPECT_TRUE(app.shell().effects_ready) << "the chains before it play";
    }
}

TEST(EffectsRuntime, AGraphPreparedForAnotherEpochOrOutputIsNeverInstalled) {
    struct Case {
        const char* name;
        std::function<void(StandInApplication&)> meanwhile;
    };
    // Each row changes one thing the running preparation was started for: the effects generation,
    // the document generation, the block size from 256 to 512, or the session from 7 to 8.
    const Case cases[] = {
        {"the chains changed", [](StandInApplication& app) { ++app.shell().effects_generation; }},
        {"another document", [](StandInApplication& app) { ++app.generation; }},
        {"another callback size", [](StandInApplication& app) { app.session->block_frames = 512; }},
        {"another session", [](StandInApplication& app) { app.session->session = 8; }},
    };
    for (const auto& c : cases) {
        EffectsRuntime runtime;
        StandInApplication app;
        apply_effect_action(runtime, app, Add{kPartOne, plate()});
        tick_effects(runtime, app);
        c.meanwhile(app);
        // Only the finishing step runs here. The settle helper would also tick, and a tick could
        // prepare a graph for the new state, whose installation would be right and would spoil the
        // check.
        for (int i = 0; i < 2000 && runtime.in_flight; ++i) {
            finish_effect_operation(runtime, app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(app.installed) << c.name;
    }
}

TEST(EffectsRuntime, WhileAnOperationRunsOneActionWaitsAndASecondIsRefused) {
    EffectsRuntime runtime;
    StandInApplication app;
    // The test holds the sending end, so the operation stays open without a thread until the test
    // answers it.
    auto [sender, receiver] = base::make_channel<Outcome>();
    runtime.in_flight.emplace(std::move(receiver));
    // The first Add takes the single waiting place. The second finds it taken and is refused with
    // a notice, leaving the first one waiting.
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    EXPECT_EQ(app.shell().effects_ui.notice, std::string(kOperationQueued));
    EXPECT_TRUE(runtime.effect_continuation);

    // The capture answers for a document that is no longer open: nothing queued behind it runs.
    sender.send(Captured{fx::EffectGraphConfig{}, 0});
    finish_effect_operation(runtime, app);
    tick_effects(runtime, app);
    EXPECT_FALSE(runtime.effect_continuation);
    EXPECT_TRUE(app.shell().effects->is_empty());
}

TEST(EffectsRuntime, AWorkerThatEndsWithoutAnAnswerHaltsTheEffectsAndRefusesRenders) {
    EffectsRuntime runtime;
    StandInApplication app;
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    // Chains that are merely not prepared yet do not stand in the way of a render.
    EXPECT_FALSE(effect_render_refusal(runtime, app));
    {
        // The sender goes out of scope without sending. The closed channel is all the runtime sees
        // of a worker that died.
        auto [sender, receiver] = base::make_channel<Outcome>();
        runtime.in_flight.emplace(std::move(receiver));
    }
    finish_effect_operation(runtime, app);
    EXPECT_EQ(app.shell().effects_ui.notice, std::string(kWorkerEnded));
    // This flag holds the ticks back, so that a worker that keeps dying is not started again on
    // every frame.
    EXPECT_TRUE(runtime.dispatch_failed);
    EXPECT_EQ(effect_render_refusal(runtime, app), std::string(kCaptureFailedRefusal));
    tick_effects(runtime, app);
    EXPECT_FALSE(runtime.in_flight) << "nothing is prepared until the musician retries";

    // The ended worker still stands as a reason, but the faulted slot comes first and the refusal
    // names its effect.
    app.shell().effects_ui.faulted = {app.shell().effects->parts.at(1)[0].id};
    EXPECT_EQ(effect_render_refusal(runtime, app), "Plate has failed. Retry or bypass it before rendering audio.");
}

TEST(EffectsRuntime, AWorkerThatCannotStartIsKeptForRetryAndShownOnTheMasterChain) {
    EffectsRuntime runtime;
    StandInApplication app;
    // The work is passed by value and destroyed when this starter refuses. What Retry runs later
    // must therefore come from what the runtime itself has kept.
    runtime.start_thread = [](std::string, Work) -> base::Result<void, std::string> {
        return base::fail(std::string("Resource temporarily unavailable"));
    };
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    tick_effects(runtime, app);
    EXPECT_EQ(app.shell().effects_ui.notice,
              "Could not start the effect operation: Resource temporarily unavailable. State and the pending request "
              "are retained. Choose Retry effects or retry Save.");
    // The edit was on a part, but the panel turns to the default target, the master chain.
    EXPECT_EQ(app.shell().effects_ui.target, EffectTarget{});
    ASSERT_TRUE(runtime.failed_dispatch);

    // Threads can start again from here. Retry takes the kept work, clears the notice and runs it
    // through to an installed graph.
    runtime.start_thread = detached_thread_starter();
    apply_effect_action(runtime, app, Retry{});
    EXPECT_FALSE(runtime.failed_dispatch);
    EXPECT_FALSE(app.shell().effects_ui.notice);
    settle(runtime, app);
    EXPECT_TRUE(app.installed);
}

TEST(EffectsRuntime, BeforeTheFirstScanAnEmptyCatalogStartsOneAndAnUnopenedStreamIsStarted) {
    EffectsRuntime runtime;
    StandInApplication app;
    // Gives the tick something to prepare; the missing catalog matters only then.
    apply_effect_action(runtime, app, Add{kPartOne, plate()});
    // An empty catalog before any scan does not mean that the effect is missing, so the tick asks
    // for a scan and prepares nothing yet.
    app.catalog = false;
    app.scanned = false;
    tick_effects(runtime, app);
    EXPECT_EQ(app.scans, 1);
    EXPECT_FALSE(runtime.in_flight);

    app.catalog = true;
    // A graph is prepared for a known block size. Without one the stream is started paused, and
    // the preparation waits until the size is there.
    app.session->block_frames.reset();
    tick_effects(runtime, app);
    EXPECT_EQ(app.stream_starts, 1);
    EXPECT_FALSE(runtime.in_flight);
}

TEST(EffectsRuntime, ARunningGraphReportsItsFaultsAndIsCapturedWhenItMustBePreparedAgain) {
    EffectsRuntime runtime;
    StandInApplication app;
    app.installed = true;
    // Faults are raised by position and reported by id: position 1 in the list 4, 9 is slot 9.
    app.health = std::make_shared<fxg::GraphHealth>(std::vector<std::uint64_t>{4, 9});
    app.health->fault(1);
    tick_effects(runtime, app);
    EXPECT_EQ(app.shell().effects_ui.faulted, std::vector<std::uint64_t>{9});
    EXPECT_EQ(app.shell().effects_ui.notice,
              "1 effect(s) failed; aligned dry audio is playing. Retry effects to recover.");

    shell_ns::set_transport(app.shell(), shell_ns::Transport::Playing);
    // The graph asks to be prepared again while it plays, so playback has to stop first and be
    // remembered.
    app.health->reprepare = true;
    tick_effects(runtime, app);
    EXPECT_EQ(app.shell().transport, shell_ns::Transport::Stopped);
    ASSERT_TRUE(runtime.resume_after_prepare) << "playback resumes once the graph is prepared again";
    // The remembered generation is the one after this stop, not before it. Otherwise the runtime's
    // own stop would look like the musician's and playback would not resume.
    EXPECT_EQ(runtime.resume_after_prepare->transport_revision, app.shell().transport_generation);
    ASSERT_TRUE(runtime.effect_continuation);
}

/// An effect worker whose editor opens and then stops answering.
class UnresponsiveEditor final : public fxg::EffectWorkerControl {
  public:
    base::Result<void, std::string> open_editor() override {
        // Never cleared again, so the editor goes on saying it is open after its pump has failed.
        // The failure can be learned only from the pump's error.
        open_ = true;
        return {};
    }
    base::Result<void, std::string> pump_editor(std::chrono::nanoseconds) override {
        return base::fail(std::string("its window closed"));
    }
    bool editor_open() const override { return open_; }
    base::Result<std::optional<std::vector<std::uint8_t>>, std::string> finish(
        std::unique_ptr<fxg::EffectLapSession>) override {
        // Ends without an error and with no bytes to hand back.
        return std::optional<std::vector<std::uint8_t>>{};
    }

  private:
    bool open_ = false;
};

TEST(EffectsRuntime, AnOpenedEditorIsPumpedAndItsFailureReachesTheNoticeOnce) {
    EffectsRuntime runtime;
    StandInApplication app;
    // There is no graph and no live control yet, so slot 4 has no editor to open and only a notice
    // results.
    apply_effect_action(runtime, app, OpenEditor{4});
    EXPECT_EQ(app.shell().effects_ui.notice, "The effect is not ready. Retry effects to prepare it.");
    app.shell().effects_ui.notice.reset();

    fx::EffectGraphConfig config;
    config.master.push_back(plate());
    config.master.back().id = 4;
    std::vector<fxg::EffectEditor> editors;
    // The editor carries the same id, 4, as the slot in the master chain; the action finds it by
    // that id.
    editors.push_back(fxg::EffectEditor{0, 4, std::make_unique<UnresponsiveEditor>()});
    app.live =
        quova_app_playback::share_effect_control(fxg::EffectGraphControl(config, std::move(editors), app.health));
    app.installed = true;
    // Opening an editor raises the effects generation by one, so a graph prepared before it counts
    // as stale.
    const auto epoch = app.shell().effects_generation;
    apply_effect_action(runtime, app, OpenEditor{4});
    EXPECT_EQ(app.shell().effects_generation, epoch + 1);
    ASSERT_TRUE(runtime.in_flight);
    settle(runtime, app);
    // The editor opened without a refusal; its pump may already have given the unresponsive editor up.
    const std::string failure = "The effect editor stopped responding: its window closed. Close and reopen it.";
    const auto& notice = app.shell().effects_ui.notice;
    EXPECT_TRUE(!notice || *notice == failure) << "the editor opened, but: " << notice.value_or("");
    // The pump runs by itself, outside the frames, so the test waits for it to stop: at most 400
    // sleeps of 5 ms, or about two seconds.
    for (int i = 0; i < 400 && runtime.editor_pump.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(runtime.editor_pump.running());
    // The pump's failure reaches the shell in a tick. If settle already brought it, the notice is
    // still there and the check holds either way.
    tick_effects(runtime, app);
    EXPECT_EQ(app.shell().effects_ui.notice, failure);
    // Cleared so that the second tick would show a failure that was reported again.
    app.shell().effects_ui.notice.reset();
    tick_effects(runtime, app);
    EXPECT_EQ(app.shell().effects_ui.notice, std::nullopt) << "a failure is reported once";
}

TEST(EffectsRuntime, AnEditorAskedForAfterTheGraphWasCapturedFindsTheSessionEnded) {
    EffectsRuntime runtime;
    StandInApplication app;
    fx::EffectGraphConfig config;
    config.master.push_back(plate());
    config.master.back().id = 4;
    app.live = quova_app_playback::share_effect_control(fxg::EffectGraphControl(config, {}, app.health));
    app.installed = true;
    // Shares the live control with the application, so capturing this graph also ends the control
    // the application still holds.
    quova_app_playback::DetachedEffects detached{std::make_unique<fxg::RealtimeEffectGraph>(), app.live};
    detached.graph->health = app.health;
    // Capturing uses up the detached effects, hence the move, and gives back the chains they were
    // running.
    auto captured = std::move(detached).capture();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->master.size(), 1u);

    // The application still offers a control, but it has been emptied. The operation therefore
    // starts and then finds the session ended, unlike the case with no control at all.
    apply_effect_action(runtime, app, OpenEditor{4});
    settle(runtime, app);
    EXPECT_EQ(app.shell().effects_ui.notice, "The effect session has ended.");

    // A second graph over the same control cannot be captured: the control gives up its ownership
    // once, and later attempts get an error instead of chains.
    quova_app_playback::DetachedEffects again{std::make_unique<fxg::RealtimeEffectGraph>(), app.live};
    auto retired = std::move(again).capture();
    ASSERT_FALSE(retired);
    EXPECT_EQ(retired.error().message(), "Effect control ownership was already retired.");
}

}  // namespace
