// A shared rack frozen in the whole application with the multi-output test synth in a worker: the freeze renders
// it and retires its worker, the frozen audio plays, a saved session reopens frozen without opening the worker,
// one flipped byte of its audio makes it reopen live, and unfreezing revives the worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include <unistd.h>

#include "platform/audio/manual_output.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/document/open.h"
#include "quova/app/control/document/save.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/frame_step.h"
#include "quova/app/frame/freeze_state.h"
#include "quova/app/frame/freeze_steps.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/settings_commands.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/freeze/sidecar.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/racks/rack_draft.h"
#include "quova/app/racks/test_instrument.h"
#include "quova/app/session_file/reader.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/track_controls.h"
#include "quova/app/shell/transport.h"
#include "save_dialog.h"
#include "support/child_processes.h"
#include "support/sanitizer_slowdown.h"

namespace quova_app_frame {
namespace {

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

using quova_app_racks_tests::test_instrument;
using test_support::running_children;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Phase = quova_app_racks_manager::RackPhaseKind;

// Two bars of four quarter notes at 120 beats a minute last 8 × 0.5 = 4 seconds, and both voices
// sound from the first beat.
constexpr std::string_view kDuet =
    "X:1\nT:Duet\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
    "V:1 name=\"Synth\"\nV:2 name=\"Piano\"\n"
    "[V:1] c d e f|g a b c'|\n"
    "[V:2] C, E, G, C|C, E, G, C|\n";

// These tests run a real worker process but step the audio device by hand. A test calls
// open_shared_rack first, sends freeze or unfreeze requests, and then runs frames until the rack's
// phase, the shell's frozen parts and the pending work all agree. Counting child processes shows
// whether a worker is alive.
class RackFreeze : public ::testing::Test {
  protected:
    // The process id keeps test programs that run side by side apart. Tests within one process
    // share the path, so SetUp clears it first.
    fs::path folder = fs::temp_directory_path() / ("quova-rack-freeze-" + std::to_string(::getpid()));
    // Kept under its own type, because frame() has to step the device, which the general host
    // pointer would not offer here.
    std::shared_ptr<platform_audio::ManualAudioHost> host;
    std::shared_ptr<platform_audio::AudioHost> previous_host;
    std::unique_ptr<NativeApp> app;
    // The id that rack_phase() looks up. It is 0 until open_shared_rack() sets it, and is read
    // again after a session has been reopened.
    quova_app_racks::RackId rack = 0;
    // The child processes that ran before the rack was opened. One more than this means its worker
    // is alive, the same number that it is gone.
    std::set<int> before_rack;

    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ::setenv("QUOVA_VST3_WORKER", fs::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
        ::unsetenv("QUOVA_ABC");
        ::unsetenv("QUOVA_MUSICXML");
        ::unsetenv("QUOVA_SCREENSHOT");
        platform_audio::ManualDeviceSpec speakers;
        speakers.name = "Speakers";
        // The rates run from 44100 to 48000, which lets the output rate test ask for 44100 on this
        // same device.
        speakers.configs = {
            {2, 44100, 48000, platform_audio::BufferSizeRange{128, 256}, platform_audio::SampleFormat::F32}};
        host = std::make_shared<platform_audio::ManualAudioHost>(std::vector{speakers});
        previous_host = platform_audio::install_default_host(host);
        app = make_native_app();
        // Stands in for the save dialog, so saving needs no user. The name has no extension; the
        // session is later found as Duet.qsn.
        app->dialogs = std::make_unique<SaveTo>(folder / "Duet");
    }
    // The application is destroyed before the host is exchanged and before its files go.
    void TearDown() override {
        app.reset();
        platform_audio::install_default_host(previous_host);
        ::unsetenv("QUOVA_VST3_WORKER");
        fs::remove_all(folder);
    }
    quova_app_shell::ShellState& shell() { return app->view->shell; }
    // Null when the application holds another kind of audio or none. Helpers that use the result
    // unchecked rely on open_shared_rack() having waited for it.
    quova_app_playback::AppAudio* audio() { return dynamic_cast<quova_app_playback::AppAudio*>(app->audio.get()); }

    /// One frame without a window: the document jobs, the restore, the audio and freeze steps and one device cycle.
    void frame() {
        app->support->retirement->poll();
        poll_document_jobs(*app);
        tick_freeze_restore(*app);
        tick_audio(*app);
        tick_freeze_jobs(*app);
        // A stream is started only while the device has none, so a running one is left alone, and
        // an engine that lost its stream gets a new one on the next frame.
        if (auto* a = audio(); a && a->backend() && !host->device(0)->has_stream())
            a->start_stream_paused();
        (void)host->device(0)->step();
    }
    template <class Done>
    bool frames_until(Done done, int limit = 8000) {
        // The limit grows with the sanitizer's slowdown. Unscaled, 8000 rounds of 1 ms wait at
        // least eight seconds.
        for (int i = 0; i < limit * test_support::kSanitizerSlowdown; ++i) {
            frame();
            if (done())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // A rack with no entry gives an empty optional, which compares unequal to every phase, so a
    // wait simply goes on while the rack is still unknown.
    [[nodiscard]] std::optional<Phase> rack_phase() const {
        const auto& phases = app->managers->racks.phases();
        const auto at = phases.find(rack);
        return at == phases.end() ? std::nullopt : std::optional<Phase>(at->second.kind);
    }
    // Streamed into assertions, which evaluate it only on failure, so the text describes the
    // moment of the failure. A phase of -1 means the rack has no entry.
    [[nodiscard]] std::string why() const {
        std::string d = "phase " + std::to_string(rack_phase() ? int(*rack_phase()) : -1);
        d += " notice " + app->documents->file_notice.value_or("");
        d += " note " + (app->exports->note ? app->exports->note->text : std::string());
        return d;
    }
    // The list must be exactly parts 0 and 1. Requests name a single part, so this shows that
    // freezing one member freezes the whole shared rack.
    [[nodiscard]] bool both_frozen() {
        return quova_app_shell::frozen_parts(shell()) == std::vector<std::size_t>{0, 1};
    }
    // A phase can be reached while other work still runs. This also requires that no open, save,
    // freeze or playback refresh is outstanding and that the audio is ready, so the next step
    // starts from rest.
    [[nodiscard]] bool settled() {
        return !quova_app_control::document::open_in_progress(*app->documents) &&
               !quova_app_control::document::save_in_progress(*app->documents) && !freeze_work_pending(*app) &&
               !app->playback->pending_refresh && !app->playback->refresh_requested && app->audio->audio_ready();
    }
    // At least one frame runs after the event before settled() is asked. A failed assertion here
    // leaves only this helper; the calling test goes on with the failure recorded.
    void menu(const std::string& id) {
        user_event(*app, quova_app_shell::menu::MenuEvent{id});
        ASSERT_TRUE(frames_until([&] { return settled(); })) << id << ": " << why();
    }
    /// The loudest output the device received over `cycles` cycles of playback.
    float played_level(int cycles) {
        // The -1 lies below any real level, so a refused start fails the callers' comparison with
        // 0.001.
        if (!app->audio->play())
            return -1.0f;
        quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Playing);
        float loudest = 0.0f;
        for (int i = 0; i < cycles; ++i) {
            frame();
            const auto [left, right] = audio()->master_peak();
            // The maximum over both channels and all cycles is kept, so a quiet moment between
            // notes does not matter.
            loudest = std::max({loudest, left, right});
            std::this_thread::sleep_for(1ms);
        }
        // Audio and shell transport are separate and both are stopped, which leaves the next call
        // a stopped start.
        app->audio->stop();
        quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Stopped);
        return loudest;
    }

    /// The duet with both parts on one shared rack of the multi-output synth, its worker open.
    void open_shared_rack() {
        quova_app_shell::set_source_text(shell(), std::string(kDuet));
        quova_app_shell::NativeShellAction apply;
        apply.apply_source_requested = true;
        apply_shell_action(*app, std::move(apply));
        // Two parts alone are not enough: the engine must have its voice session and no refresh
        // pending before a rack is edited into it.
        ASSERT_TRUE(frames_until([&] {
            return shell().parts.size() == 2 && audio() && audio()->voice_session() && !app->playback->pending_refresh;
        }));
        // Taken once the engine is up but before the rack exists, so the difference counts only
        // the rack's worker.
        before_rack = running_children();
        const auto synth = test_instrument("QuovaTestMulti.vst3");
        namespace edit = quova_app_racks::edit;
        auto draft = quova_app_racks::RackDraft::create(
            quova_app_shell::rack_document_view(shell()),
            {synth.path, quova_app_racks::RackClassRef::explicit_text(synth.uid), {}});
        // One edit for each member. Their last two numbers differ, 0 and 1 against 1 and 2, so the
        // two members do not share a route in the synth.
        for (quova_app_racks::RackEdit change : {quova_app_racks::RackEdit{edit::SetMemberRoute{0, 0, 0, 1}},
                                                 quova_app_racks::RackEdit{edit::SetMemberRoute{1, 0, 1, 2}}}) {
            // The draft is moved into reduce(), so the result has to be moved back before the next
            // edit can use it.
            auto reduced = quova_app_racks::reduce(std::move(draft), std::move(change));
            ASSERT_TRUE(reduced);
            draft = std::move(reduced->draft);
        }
        begin_rack_edit(*app, quova_app_racks::RackDraftApplyRequest{std::move(draft), {}, {}});
        // The end of the edit and the rack's arrival in the Installed phase are separate events,
        // so each has its own wait.
        ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending; }));
        ASSERT_EQ(shell().racks->size(), 1u);
        rack = shell().racks->front().id;
        ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Installed; })) << why();
        ASSERT_EQ(running_children().size(), before_rack.size() + 1) << "one worker plays both members";
    }
    // Either index may be left empty, which leaves that half of the action unset. No frame runs
    // here, so callers can check what changed at once before they wait for the rest.
    void request(std::optional<std::size_t> freeze, std::optional<std::size_t> unfreeze = std::nullopt) {
        quova_app_shell::NativeShellAction action;
        action.freeze_part = freeze;
        action.unfreeze_part = unfreeze;
        apply_shell_action(*app, std::move(action));
    }
};

TEST_F(RackFreeze, AFrozenSharedRackPlaysWithoutItsWorkerAndReopensFrozenUnlessItsAudioWasDamaged) {
    open_shared_rack();
    request(1);
    bool told = false;
    ASSERT_TRUE(frames_until([&] {
        const auto note = status_note(*app);
        // The note is gone again once the freeze ends, so every frame is checked and a single
        // sighting is remembered.
        told = told || (note && note->starts_with("Rack freeze: "));
        return rack_phase() == Phase::Frozen && both_frozen() && settled();
    })) << why();
    EXPECT_TRUE(told) << "the status bar tells of the running freeze";
    ASSERT_EQ(app->freeze->racks.size(), 1u);
    // The process may end some frames after the phase has changed, hence a wait of its own.
    ASSERT_TRUE(frames_until([&] { return running_children().size() == before_rack.size(); }))
        << "the worker is retired";
    // With the worker gone, only the rendered audio can produce this level.
    EXPECT_GT(played_level(200), 0.001f) << "the frozen audio plays";

    menu("file.save");
    const auto session = folder / "Duet.qsn";
    ASSERT_TRUE(fs::exists(session)) << why();
    menu("file.new");
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    EXPECT_EQ(app->freeze->racks.size(), 0u) << "another document drops the frozen rack";

    // A new baseline, taken with an empty document, against which the reopened rack must add no
    // process.
    const auto opened = running_children();
    menu("file.recent:" + session.string());
    // The wait still looks up the id from before saving, so it also depends on the session keeping
    // the rack's id.
    ASSERT_TRUE(frames_until([&] { return both_frozen() && rack_phase() == Phase::Frozen && settled(); })) << why();
    rack = shell().racks->front().id;
    // The count is one although two parts are frozen, because the shared rack plays as a single
    // source.
    EXPECT_EQ(audio()->fixed_audio_parts(), 1u) << "the rebuilt engine plays the restored rack";
    // These extra frames give a worker opened by mistake time to appear before the count.
    for (int i = 0; i < 200; ++i)
        frame();
    EXPECT_EQ(running_children().size(), opened.size()) << "no worker was opened for the frozen rack";
    EXPECT_GT(played_level(200), 0.001f);

    const auto stored_sets = quova_app_session_file::referenced_rack_freeze_sets(session);
    ASSERT_TRUE(stored_sets.has_value());
    ASSERT_EQ(stored_sets->size(), 1u);
    ASSERT_EQ(stored_sets->front().first, rack);
    const auto set_key = stored_sets->front().second;
    // The path is built from the rack id and set key that the session file itself names; the last
    // argument picks output 0.
    const auto audio_file = quova_app_freeze::sidecar::rack_output_path(session, rack, set_key, 0);
    ASSERT_TRUE(fs::exists(audio_file)) << audio_file;
    // The document is closed before its audio file is changed, so that the next opening has to
    // read the file again.
    menu("file.new");
    {
        // Opening for both reading and writing keeps the existing contents, where writing alone
        // would empty the file.
        std::fstream bytes(audio_file, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekg(100);
        char byte = 0;
        bytes.read(&byte, 1);
        // Flipping the lowest bit always gives a different byte and leaves the file's length as it
        // was, so only a check of the contents can notice it.
        byte = static_cast<char>(byte ^ 0x01);
        // Reading moved the position on by one, so it is set back to 100. The stream closes with
        // this block, which puts the byte on disk before the session is reopened.
        bytes.seekp(100);
        bytes.write(&byte, 1);
    }
    menu("file.recent:" + session.string());
    rack = shell().racks->front().id;
    // The damaged audio is not played: the rack comes back with a live worker instead, and neither
    // part is marked frozen.
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Installed; })) << "the rack plays live " << why();
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    EXPECT_EQ(app->freeze->racks.size(), 0u);
}

TEST_F(RackFreeze, ASharedRackUnfrozenAfterReopeningIsSavedLive) {
    open_shared_rack();
    request(0);
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Frozen && both_frozen() && settled(); })) << why();
    menu("file.save");
    const auto session = folder / "Duet.qsn";
    menu("file.new");
    menu("file.recent:" + session.string());
    ASSERT_TRUE(frames_until([&] { return both_frozen() && rack_phase() == Phase::Frozen && settled(); })) << why();

    // The freeze was asked for through part 0 and is undone through part 1, so either member
    // speaks for the rack.
    request(std::nullopt, 1);
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Installed && settled(); })) << why();
    menu("file.save");
    const auto stored = quova_app_session_file::referenced_rack_freeze_sets(session);
    // An unreadable session would give an error here, which keeps it apart from a session that
    // lists no freeze.
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    EXPECT_TRUE(stored->empty()) << "the file keeps the rack freeze the musician took away";
}

TEST_F(RackFreeze, UnfreezingASharedRackRevivesItsWorker) {
    open_shared_rack();
    request(0);
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Frozen && both_frozen() && settled(); })) << why();
    request(std::nullopt, 1);
    // No frame has run yet: the frozen marks and the stored rack go at once, while the worker
    // needs the frames that follow.
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    EXPECT_EQ(app->freeze->racks.size(), 0u);
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Installed; })) << why();
    EXPECT_EQ(running_children().size(), before_rack.size() + 1) << "the live worker is back";
    EXPECT_EQ(audio()->fixed_audio_parts(), 0u);
    EXPECT_GT(played_level(200), 0.001f);
}

TEST_F(RackFreeze, AnOutputRateChangeDropsTheFrozenRackAndItsWorkerComesBack) {
    open_shared_rack();
    request(1);
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Frozen && both_frozen() && settled(); })) << why();
    // Kept to show that the change of rate raises the output generation by exactly one.
    const auto generation = app->playback->output_generation;
    open_settings_page(*app, quova_app_shell::SettingsPage::Audio);
    // Entry 1 must be an explicit device; if_explicit() gives null for any other kind of choice,
    // which the assertion catches.
    const auto* speakers = app->settings->audio.choices.at(1).selection.if_explicit();
    ASSERT_NE(speakers, nullptr);
    // Leave for the frozen audio to be dropped is given in advance, as the change of rate below
    // removes it.
    app->settings->audio.allow_frozen_removal = true;
    apply_audio_output(*app, quova_app_settings::PersistedOutputSelection{
                                 quova_app_settings::ExplicitSelection{speakers->device_id, 44'100, 2}});
    EXPECT_TRUE(quova_app_shell::frozen_parts(shell()).empty());
    EXPECT_EQ(app->freeze->racks.size(), 0u);
    EXPECT_EQ(app->playback->output_generation, generation + 1);
    // The rack has to return live at the new rate, with no fixed audio left in the engine.
    ASSERT_TRUE(frames_until([&] { return rack_phase() == Phase::Installed && settled(); })) << why();
    EXPECT_EQ(audio()->backend()->sample_rate(), 44'100u);
    EXPECT_EQ(audio()->fixed_audio_parts(), 0u);
}

#endif

}  // namespace
}  // namespace quova_app_frame
