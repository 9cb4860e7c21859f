// Plug-in parts in the whole application: a part given the test synth is admitted, opened in its own worker and
// heard through the output, and losing that worker silences that part alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

#include <unistd.h>

#include "platform/audio/manual_output.h"
#include "quova/app/banks/template_capture.h"
#include "quova/app/banks/template_library.h"
#include "quova/app/banks/template_preview.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/control/export/begin_export.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/editor_voice.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/frame_step.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/support_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/playback/app_audio.h"
#include "quova/app/playback/playback_refresh.h"
#include "quova/app/racks/test_instrument.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/part_routes.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/transport.h"
#include "quova/app/support/i18n.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/app/wiring/planner.h"
#include "quova/audio/output_selection.h"
#include "support/child_processes.h"
#include "support/sanitizer_slowdown.h"

namespace quova_app_frame {
namespace {

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

using quova_app_racks_tests::test_instrument;
using test_support::running_children;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two named voices of six bars. At 120 quarter notes a minute 24 quarters last 12 seconds, enough
// to measure levels over a few hundred device cycles. Voice 1 is part 0 in the tests and voice 2
// is part 1.
constexpr std::string_view kDuet =
    "X:1\nT:Duet\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
    "V:1 name=\"Synth\"\nV:2 name=\"Piano\"\n"
    "[V:1] c d e f|g a b c'|c d e f|g a b c'|c d e f|g a b c'|\n"
    "[V:2] C, E, G, C|C, E, G, C|C, E, G, C|C, E, G, C|C, E, G, C|C, E, G, C|\n";

// Runs the whole application without a window, with real worker processes and an output device
// that moves only when the test steps it. Tests change the score or the instruments through shell
// actions, then call frames_until until the managers report the state they expect. Nothing
// advances between those calls but the workers and threads already running, so a condition has to
// be waited for and cannot be assumed right after an action.
class PluginParts : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("quova-plugin-parts-" + std::to_string(::getpid()));
    std::shared_ptr<platform_audio::ManualAudioHost> host;
    // The default host found at the start, put back in TearDown because the default belongs to the
    // whole process.
    std::shared_ptr<platform_audio::AudioHost> previous_host;
    std::unique_ptr<NativeApp> app;

    // The variables and the audio host are set before the application is made. The settings folder
    // is new, so nothing saved by a user or an earlier run takes part, and the worker's path is
    // made absolute so that it does not depend on the current folder.
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        ::setenv("QUOVA_VST3_WORKER", fs::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
        ::unsetenv("QUOVA_ABC");
        ::unsetenv("QUOVA_MUSICXML");
        ::unsetenv("QUOVA_SCREENSHOT");
        // One device with the default specification, which the tests reach as device(0).
        host = std::make_shared<platform_audio::ManualAudioHost>(std::vector{platform_audio::ManualDeviceSpec{}});
        previous_host = platform_audio::install_default_host(host);
        app = make_native_app();
    }
    // The application ends first, while its audio host, its worker variable and its settings
    // folder are still there.
    void TearDown() override {
        app.reset();
        platform_audio::install_default_host(previous_host);
        ::unsetenv("QUOVA_VST3_WORKER");
        fs::remove_all(folder);
    }
    quova_app_shell::ShellState& shell() { return app->view->shell; }
    // Gives null when the application has no audio of this kind, so conditions that run during a
    // rebuild test the pointer before they use it.
    quova_app_playback::AppAudio* audio() { return dynamic_cast<quova_app_playback::AppAudio*>(app->audio.get()); }

    /// One frame without a window: the document jobs, the audio steps and one device cycle.
    void frame() {
        // Finished work is retired first, then the document moves on, then the audio follows the
        // document. The device cycle comes last and therefore plays what this frame has prepared.
        app->support->retirement->poll();
        poll_document_jobs(*app);
        tick_audio(*app);
        // The device runs before playback starts, so that the engine measures its callback.
        if (auto* a = audio(); a && a->backend() && !host->device(0)->has_stream())
            a->start_stream_paused();
        (void)host->device(0)->step();
    }
    /// Runs frames until `done`, for at most `budget`. Opening and preparing workers is measured in seconds, not
    /// frames: on a machine busy with other builds and tests it takes many times as long as on an idle one.
    template <class Done>
    bool frames_until(Done done, std::chrono::seconds budget = 60s) {
        // The budget grows with the sanitizer's slowdown. The steady clock keeps a change of the
        // system time from cutting the wait short.
        const auto limit = std::chrono::steady_clock::now() + budget * test_support::kSanitizerSlowdown;
        while (std::chrono::steady_clock::now() < limit) {
            // The frame comes before the test of `done`, so at least one frame runs even if the
            // condition already holds. A caller that has just sent an action thus gives it one
            // frame to take effect.
            frame();
            if (done())
                return true;
            // The pause leaves processor time to the workers and background threads that the
            // condition is waiting for.
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // Looks only at parts that have a voice of their own. A part that plays through a shared rack
    // is followed in the rack manager's phases, and a part with no entry here counts as not live.
    bool part_live(std::size_t part) {
        const auto& phases = app->managers->voices->phases();
        const auto at = phases.find(part);
        return at != phases.end() && at->second.kind == quova_app_racks_voices::PartPhaseKind::Live;
    }
    /// The loudest level each part reached over `cycles` device cycles of playback.
    std::vector<float> part_levels(int cycles) {
        std::vector<float> loudest;
        for (int i = 0; i < cycles; ++i) {
            frame();
            const auto peaks = audio()->part_peaks();
            // The list grows to the largest number of parts seen and never shrinks, so a cycle
            // that reports fewer parts loses none of the earlier maxima. It can still come back
            // shorter than the score if no part was reported, which is why callers check its size.
            loudest.resize(std::max(loudest.size(), peaks.size()), 0.0f);
            for (std::size_t p = 0; p < peaks.size(); ++p)
                loudest[p] = std::max({loudest[p], peaks[p].left, peaks[p].right});
            std::this_thread::sleep_for(1ms);
        }
        return loudest;
    }

    void group_then_swap(bool playing);

    /// Replaces the score's source and waits until its parts are in and the audio has been rebuilt for them.
    bool apply_source(const std::string& abc, std::size_t parts) {
        // The edit goes in as the text of the source panel and then as an apply request, the same
        // two steps the window takes.
        quova_app_shell::set_source_text(shell(), abc);
        quova_app_shell::NativeShellAction apply;
        apply.apply_source_requested = true;
        apply_shell_action(*app, std::move(apply));
        // The number of parts is no proof by itself, since an edit may keep it. The wait also asks
        // that no apply is pending, that the audio has its voice session and that no rebuild is
        // outstanding.
        return frames_until([&] {
            return shell().parts.size() == parts && audio() && audio()->voice_session() &&
                   !app->playback->pending_refresh && !app->documents->apply_pending;
        });
    }
    /// True once the one loaded bank has no edit pending and its worker is installed.
    bool bank_installed() {
        // Zero racks and two racks both count as not installed. The pending check matters because
        // an edit may still be about to replace the rack whose phase is looked up below.
        if (shell().racks->size() != 1 || app->managers->rack_edit.pending)
            return false;
        const auto& phases = app->managers->racks.phases();
        const auto at = phases.find(shell().racks->front().id);
        return at != phases.end() && at->second.kind == quova_app_racks_manager::RackPhaseKind::Installed;
    }
    /// The stored channel (0 to 15) of the part with this name in whichever rack plays it.
    std::optional<std::uint8_t> channel_of(const std::string& name) {
        // Goes from the name to the part's index and from there to the rack member with that
        // index, so the answer follows a part that has moved in the score. It is empty for an
        // unknown name and for a part in no rack. The member must have an explicit channel, since
        // std::get throws for another kind of route.
        for (std::size_t p = 0; p < shell().parts.size(); ++p)
            if (shell().parts[p].name == name)
                for (const auto& rack : *shell().racks)
                    for (const auto& m : rack.members)
                        if (m.part_index == p)
                            return std::get<quova_app_racks::RackMidiRoute::Explicit>(m.midi.value).channel;
        return std::nullopt;
    }
    // The children running now, less those in `before`. A test takes `before` at the point from
    // which it wants to count, so helpers and workers that were there already do not disturb the
    // number.
    static std::set<int> new_workers(const std::set<int>& before) {
        std::set<int> now = running_children();
        for (int pid : before)
            now.erase(pid);
        return now;
    }

    // Leaves the instrument set but not yet playing: its worker opens in later frames, and tests
    // that need it live wait for part_live(0).
    void open_duet_with_synth_on_first_part(quova_app_racks::PartInstrument synth = test_instrument()) {
        quova_app_shell::set_source_text(shell(), std::string(kDuet));
        quova_app_shell::NativeShellAction apply;
        apply.apply_source_requested = true;
        apply_shell_action(*app, std::move(apply));
        // The demonstration score the application starts with has two parts as well.
        ASSERT_TRUE(frames_until([&] { return shell().parts.size() == 2 && shell().parts[0].name == "Synth"; }))
            << "the duet compiles";
        // The instrument is given by part index, so it can be set only after the duet has taken
        // the place of the starting score.
        ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, std::move(synth)));
    }
};

TEST_F(PluginParts, ASynthPartIsAdmittedAndHeardAndLosingItsWorkerSilencesOnlyIt) {
    const std::set<int> before = running_children();
    open_duet_with_synth_on_first_part();
    // Collects the different status lines seen while the worker opens, since the text can change
    // from frame to frame.
    std::set<std::string> lines;
    bool polled = true;
    ASSERT_TRUE(frames_until([&] {
        if (auto line = plugin_worker_phase_text(*app->managers, std::chrono::steady_clock::now())) {
            lines.insert(*line);
            // In each frame that shows a worker line, background work must be reported as well.
            // One miss makes `polled` false for good, because an idle window would then stop
            // polling and never see the worker finish.
            polled = polled && background_work_pending(*app);
        }
        return part_live(0);
    })) << "the synth part opens in a worker";
    ASSERT_FALSE(lines.empty()) << "the status bar tells of the open";
    EXPECT_TRUE(polled) << "an idle window keeps polling while the worker opens";
    ASSERT_TRUE(frames_until([&] { return !background_work_pending(*app); })) << "then it polls nothing";
    // A wait for an editor is set by hand to test the polling alone. It is removed again before
    // the next frame, so no editor is opened for it.
    app->managers->editor_voice = PendingEditorVoice{.part = 0};
    EXPECT_TRUE(background_work_pending(*app)) << "an editor that waits for its track's voice is polled";
    app->managers->editor_voice.reset();
    // The text counts tracks from one, so part 0 appears as Track 1.
    for (const auto& line : lines)
        EXPECT_TRUE(line.starts_with("Track 1 · QuovaTestSynth: ")) << line;
    EXPECT_EQ(plugin_worker_phase_text(*app->managers, std::chrono::steady_clock::now()), std::nullopt);
    const auto& answer = app->managers->admission.answer;
    ASSERT_TRUE(answer.has_value());
    // Only the part with the plug-in needs admission; the piano part plays without a worker and is
    // not in the list.
    EXPECT_EQ(answer->admitted_parts, std::vector<std::uint64_t>{0});
    std::set<int> workers = running_children();
    for (int pid : before)
        workers.erase(pid);
    ASSERT_EQ(workers.size(), 1u) << "one worker for the one plug-in part";

    // The engine is started directly, so the shell's transport is set by hand to agree with it.
    ASSERT_TRUE(app->audio->play());
    quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Playing);
    // The recording holds what reaches the device. The part levels alone would not show that the
    // parts arrive in the mixed output.
    host->device(0)->set_recording(true);
    const auto playing = part_levels(200);
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_GT(playing[0], 0.001f) << "the synth part is heard through its worker";
    EXPECT_GT(playing[1], 0.001f);
    float recorded = 0;
    for (float sample : host->device(0)->recorded())
        recorded = std::max(recorded, std::abs(sample));
    EXPECT_GT(recorded, 0.001f) << "the output is not silent";

    // The status bar's telemetry is sampled at most every quarter second.
    const auto sampled = std::chrono::steady_clock::now();
    // Passing the time as an argument checks the interval without waiting for it: half an interval
    // later the sample is unchanged, a whole interval later it is a new one.
    tick_telemetry(*app, sampled);
    const auto audio_telemetry = app->managers->audio_telemetry;
    EXPECT_GT(audio_telemetry->callbacks, 0u) << "the device's callbacks are measured";
    EXPECT_EQ(app->managers->voice_telemetry->live, 1u);
    tick_telemetry(*app, sampled + kTelemetryInterval / 2);
    EXPECT_EQ(app->managers->audio_telemetry, audio_telemetry);
    tick_telemetry(*app, sampled + kTelemetryInterval);
    EXPECT_NE(app->managers->audio_telemetry, audio_telemetry);

    // SIGKILL cannot be caught, so the worker ends without a word to the application, which has to
    // notice the loss by itself.
    ASSERT_EQ(::kill(*workers.begin(), SIGKILL), 0);
    ASSERT_TRUE(frames_until([&] { return !part_live(0); })) << "the lost worker fails its part";
    (void)part_levels(20);
    // The 20 cycles before this are thrown away to let sound already on its way run out. After
    // them the level must be exactly zero, not just low.
    const auto after = part_levels(100);
    EXPECT_EQ(after[0], 0.0f) << "the part of the lost worker is silent";
    EXPECT_GT(after[1], 0.001f) << "the other part plays on";
}

// An edit of the score keeps a part's plug-in playing in the worker it had: the voice waits for the audio built
// for the new score, which takes it back, rather than being closed and loaded again.
TEST_F(PluginParts, ASynthPartKeepsItsWorkerThroughAnAppliedEdit) {
    const std::set<int> before = running_children();
    open_duet_with_synth_on_first_part();
    ASSERT_TRUE(frames_until([&] { return part_live(0) && audio() && audio()->voice_session(); }));
    // The worker is counted once no rebuild is outstanding, so that the only later change is the
    // edit under test.
    ASSERT_TRUE(frames_until([&] { return !app->playback->pending_refresh; }));
    const std::set<int> workers = new_workers(before);
    ASSERT_EQ(workers.size(), 1u);

    std::string edited(kDuet);
    // The pattern "[V:1] c d e f" is 13 characters long and its first match is the first bar. The
    // other bars, the voices and the part names stay as they were, so the part is still the same
    // one.
    edited.replace(edited.find("[V:1] c d e f"), 13, "[V:1] e f g a");
    ASSERT_TRUE(apply_source(edited, 2));
    ASSERT_TRUE(frames_until([&] { return part_live(0); })) << "the synth part plays again";
    // The process ids are compared and not just their number. A worker closed and opened again
    // would also leave one process, but under another id.
    EXPECT_EQ(new_workers(before), workers) << "in the worker it had";

    ASSERT_TRUE(app->audio->play());
    quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Playing);
    EXPECT_GT(part_levels(200)[0], 0.001f) << "and is heard";
}

/// A rack change made the way the Instruments dialog makes one, through the application.
void apply_rack_edits(NativeApp& app, quova_app_racks::RackDraft draft, std::vector<quova_app_racks::RackEdit> edits) {
    // Each edit works on the draft the previous one produced, so their order counts. A refused
    // edit ends the function before anything reaches the application.
    for (auto& edit : edits) {
        auto reduced = quova_app_racks::reduce(std::move(draft), std::move(edit));
        ASSERT_TRUE(reduced);
        draft = std::move(reduced->draft);
    }
    // This only begins the change. Callers wait until `rack_edit.pending` is empty before they
    // look at the racks.
    begin_rack_edit(app, quova_app_racks::RackDraftApplyRequest{std::move(draft), {}, {}});
}

TEST_F(PluginParts, ChangingAMembersChannelKeepsTheSharedRacksWorker) {
    open_duet_with_synth_on_first_part();
    // The part's own synth is taken off again, so both parts are free to become members of one
    // shared rack.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, std::nullopt));
    // A routing change waits for the audio rebuild of the new score.
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    // The multi-output synth plays MIDI channel c on output bus 1 + c.
    const auto synth = test_instrument("QuovaTestMulti.vst3");
    const auto before = running_children();
    namespace edit = quova_app_racks::edit;
    // The last two numbers of a route are the channel and the output, both counted from zero. The
    // second member has channel 1 and output 2, which fits the synth's rule 1 + c and is the
    // musician's channel 2 on bus 3.
    apply_rack_edits(
        *app,
        quova_app_racks::RackDraft::create(quova_app_shell::rack_document_view(shell()),
                                           {synth.path, quova_app_racks::RackClassRef::explicit_text(synth.uid), {}}),
        {edit::SetMemberRoute{0, 0, 0, 1}, edit::SetMemberRoute{1, 0, 1, 2}});
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending; }))
        << app->documents->file_notice.value_or("");
    ASSERT_EQ(shell().racks->size(), 1u) << app->documents->file_notice.value_or("");
    const auto rack = shell().racks->front().id;
    // Looks the rack up by its id in each frame, because the phases change between frames. A rack
    // with no phase yet counts as not installed.
    const auto installed = [&] {
        const auto& phases = app->managers->racks.phases();
        const auto at = phases.find(rack);
        return at != phases.end() && at->second.kind == quova_app_racks_manager::RackPhaseKind::Installed;
    };
    // The text is built by a lambda called on the spot, and gtest evaluates it only if the wait
    // fails. It tells whether the rack is queued, in flight, failed or not admitted.
    ASSERT_TRUE(frames_until(installed)) << "the shared rack opens its worker " << [&] {
        std::string d;
        const auto& phases = app->managers->racks.phases();
        if (auto at = phases.find(rack); at != phases.end())
            d += "phase " + std::to_string(int(at->second.kind)) + " " + at->second.error.value_or("");
        d += " queue " + std::to_string(app->managers->racks.queue().size());
        d += " inflight " + std::to_string(app->managers->racks.in_flight().has_value());
        if (app->managers->admission.answer)
            d += " admitted " + std::to_string(app->managers->admission.answer->admitted_parts.size());
        d += " notice " + app->documents->file_notice.value_or("");
        return d;
    }();
    std::set<int> workers = running_children();
    for (int pid : before)
        workers.erase(pid);
    ASSERT_EQ(workers.size(), 1u) << "one worker plays both members";

    ASSERT_TRUE(app->audio->play());
    quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Playing);
    const auto playing = part_levels(200);
    ASSERT_EQ(playing.size(), 2u);
    EXPECT_GT(playing[0], 0.001f);
    EXPECT_GT(playing[1], 0.001f) << "the second member plays channel 2 on bus 3";
    // Playback stops before the change, so the levels measured afterwards come from a new start
    // and not from notes sent on the old channel.
    app->audio->stop();
    quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Stopped);

    // The second member moves to channel 6, which the synth plays on bus 7: it is heard again only when the
    // running worker receives its notes on the new channel.
    auto draft = quova_app_racks::RackDraft::from_rack(quova_app_shell::rack_document_view(shell()), rack);
    ASSERT_TRUE(draft);
    apply_rack_edits(*app, std::move(*draft), {edit::SetMemberRoute{1, 0, 5, 6}});
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending; }));
    // An installed phase is not enough here, as the worker was installed before the change too.
    // The re-route must also be finished before the notes are checked.
    ASSERT_TRUE(frames_until([&] { return installed() && !app->managers->racks.reroute_pending(rack); }));
    // Channel 6 is stored as 5.
    EXPECT_EQ(shell().racks->front().members.at(1).midi.value,
              (decltype(quova_app_racks::RackMidiRoute::value)(quova_app_racks::RackMidiRoute::Explicit{5})));
    std::set<int> after = running_children();
    for (int pid : before)
        after.erase(pid);
    // Equal process ids show that the same worker went on; a replacement would have a new id.
    EXPECT_EQ(after, workers) << "the running worker was re-routed in place";

    ASSERT_TRUE(app->audio->play());
    quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Playing);
    const auto rerouted = part_levels(200);
    ASSERT_EQ(rerouted.size(), 2u);
    EXPECT_GT(rerouted[0], 0.001f);
    EXPECT_GT(rerouted[1], 0.001f) << "the worker plays the second member on its new channel";
    // Counting all children once more after playback also catches a second worker opened late,
    // beside the one that plays.
    EXPECT_EQ(running_children().size(), before.size() + 1) << "and no worker was opened for it";
}

TEST_F(PluginParts, KillingARacksWorkerFailsOnlyItsPartsAndRetryRestoresThem) {
    quova_app_shell::set_source_text(shell(),
                                     "X:1\nT:Trio\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
                                     "V:1 name=\"Violin\"\nV:2 name=\"Viola\"\nV:3 name=\"Synth\"\n"
                                     "[V:1] c d e f|g a b c'|\n[V:2] E F G A|B c d e|\n"
                                     "[V:3] C, E, G, C|C, E, G, C|\n");
    quova_app_shell::NativeShellAction apply;
    apply.apply_source_requested = true;
    apply_shell_action(*app, std::move(apply));
    ASSERT_TRUE(frames_until([&] { return shell().parts.size() == 3 && shell().parts[2].name == "Synth"; }));
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 2, test_instrument()));
    // The third part must be live before `before` is taken below. Its worker then belongs to the
    // known children, and what is new afterwards is the rack's worker alone.
    ASSERT_TRUE(frames_until([&] { return part_live(2); })) << "the third part plays its own worker";
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    const auto before = running_children();

    const auto multi = test_instrument("QuovaTestMulti.vst3");
    namespace edit = quova_app_racks::edit;
    // Only parts 0 and 1 become members. Part 2 keeps its own instrument and serves as the part
    // that must not notice the loss.
    apply_rack_edits(
        *app,
        quova_app_racks::RackDraft::create(quova_app_shell::rack_document_view(shell()),
                                           {multi.path, quova_app_racks::RackClassRef::explicit_text(multi.uid), {}}),
        {edit::SetMemberRoute{0, 0, 0, 1}, edit::SetMemberRoute{1, 0, 1, 2}});
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending; }));
    // The third part's own instrument stands in the list as a dedicated instrument.
    const auto shared = std::ranges::find_if(*shell().racks, [](const auto& r) { return !r.has_dedicated_shape(); });
    ASSERT_NE(shared, shell().racks->end()) << app->documents->file_notice.value_or("");
    // The id is kept and not the iterator, because the list of racks may be replaced in later
    // frames.
    const auto rack = shared->id;
    // Empty when the rack has no phase, which is different from both Failed and Installed, so
    // neither wait below can end on a missing entry.
    const auto kind = [&] {
        const auto& phases = app->managers->racks.phases();
        const auto at = phases.find(rack);
        return at == phases.end() ? std::optional<quova_app_racks_manager::RackPhaseKind>()
                                  : std::optional(at->second.kind);
    };
    using quova_app_racks_manager::RackPhaseKind;
    ASSERT_TRUE(frames_until([&] { return kind() == RackPhaseKind::Installed; }));
    std::set<int> rack_workers = running_children();
    for (int pid : before)
        rack_workers.erase(pid);
    ASSERT_EQ(rack_workers.size(), 1u) << "one worker plays both members";

    // A part beyond the end of the status board counts as not failed. The checks for parts 0 and 1
    // therefore need a real entry that says Failed.
    const auto failed = [&](std::size_t part) {
        const auto& statuses = audio()->part_status_board().statuses;
        return part < statuses.size() && std::holds_alternative<quova_app_racks::play::Failed>(statuses[part]);
    };
    // The engine learns of the loss while it plays.
    ASSERT_TRUE(app->audio->play());
    quova_app_shell::set_transport(shell(), quova_app_shell::Transport::Playing);
    // The set holds exactly one process, as asserted above, so its first element is the rack's
    // worker.
    ASSERT_EQ(::kill(*rack_workers.begin(), SIGKILL), 0);
    ASSERT_TRUE(frames_until([&] { return kind() == RackPhaseKind::Failed; })) << "the lost worker fails its rack";
    EXPECT_TRUE(failed(0));
    EXPECT_TRUE(failed(1));
    EXPECT_FALSE(failed(2));
    EXPECT_TRUE(part_live(2)) << "the part with its own worker plays on";

    // Retry waits for the dead worker to be reaped, then the rack opens a new worker.
    ASSERT_TRUE(frames_until([&] {
        quova_app_shell::NativeShellAction retry;
        retry.retry_voice_part = 1;
        apply_shell_action(*app, std::move(retry));
        return kind() != RackPhaseKind::Failed;
    }));
    // Collected from the moment the rack leaves the failed state until it is installed, which is
    // when a line about its worker can appear.
    std::set<std::string> lines;
    ASSERT_TRUE(frames_until([&] {
        if (auto line = plugin_worker_phase_text(*app->managers, std::chrono::steady_clock::now()))
            lines.insert(*line);
        return kind() == RackPhaseKind::Installed;
    }));
    ASSERT_FALSE(lines.empty()) << "the status bar tells of the rack's new worker";
    for (const auto& line : lines)
        EXPECT_TRUE(line.starts_with("Rack " + std::to_string(rack))) << line;
    EXPECT_FALSE(failed(0));
    EXPECT_FALSE(failed(1));
    std::set<int> reopened = running_children();
    for (int pid : before)
        reopened.erase(pid);
    EXPECT_EQ(reopened.size(), 1u);
    // One process again, but with another id: the rack did not find its old worker alive.
    EXPECT_NE(reopened, rack_workers) << "a new worker plays the rack";
    EXPECT_TRUE(part_live(2));
}

TEST_F(PluginParts, TwentyPartsGroupedIntoABankPlayThroughTwoInstances) {
    std::string abc = "X:1\nT:Twenty\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n";
    // Twenty voices are more than the sixteen channels of one MIDI port, so one instance of the
    // plug-in cannot take them all.
    for (int v = 1; v <= 20; ++v)
        abc += "V:" + std::to_string(v) + "\nc d e f|g a b c'|\n";
    quova_app_shell::set_source_text(shell(), abc);
    quova_app_shell::NativeShellAction apply;
    apply.apply_source_requested = true;
    apply_shell_action(*app, std::move(apply));
    ASSERT_TRUE(frames_until([&] { return shell().parts.size() == 20; })) << "the score compiles";
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    // Taken before the grouping, so that the new children at the end are the workers of the two
    // banks.
    const auto before = running_children();

    // The grouping goes through the wiring queue, one routing change per bank instance.
    const auto synth = test_instrument("QuovaTestMulti.vst3");
    std::vector<std::size_t> all(20);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const quova_app_wiring::NewBankPlugin plugin{synth.path.string(), synth.uid, "Quova Test Multi",
                                                 quova_app_racks::BankAdmission::Curated};
    // The preview splits the parts into one chunk for each instance: 20 parts give 16 and 4. Its
    // operations are what the shell action carries, so the test applies exactly what was
    // previewed.
    const auto preview = quova_app_wiring::group_preview(
        quova_app_support::i18n::Lang::English, quova_app_shell::wiring_state(shell()), app->managers->catalog, all,
        quova_app_wiring::BankTarget{quova_app_wiring::BankTarget::New{plugin}});
    ASSERT_EQ(preview.chunks.size(), 2u);
    quova_app_shell::NativeShellAction group;
    group.instruments.wiring_ops = preview.ops();
    apply_shell_action(*app, std::move(group));
    // All parts of the condition are needed. Between the two routing changes no edit may be
    // pending while the second still waits in the queue, and two racks can be listed before both
    // have their workers.
    const auto settled = [&] {
        if (!app->view->wiring_queue.ops.empty() || app->managers->rack_edit.pending || shell().racks->size() != 2)
            return false;
        for (const auto& rack : *shell().racks) {
            const auto& phases = app->managers->racks.phases();
            const auto at = phases.find(rack.id);
            if (at == phases.end() || at->second.kind != quova_app_racks_manager::RackPhaseKind::Installed)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(frames_until(settled)) << app->documents->file_notice.value_or("");
    // The first bank is filled completely before the second gets the remaining four.
    EXPECT_EQ((*shell().racks)[0].members.size(), 16u);
    EXPECT_EQ((*shell().racks)[1].members.size(), 4u);
    std::set<int> workers = running_children();
    for (int pid : before)
        workers.erase(pid);
    EXPECT_EQ(workers.size(), 2u) << "one worker for each bank instance";
}

/// Flute and Oboe in the order given, then Horn; the parts are named and keyed by their voices.
std::string winds(const std::vector<std::string>& voices) {
    std::string abc = "X:1\nT:Winds\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n";
    // The voice's key and its name are the same word, so reordering the list moves the parts but
    // leaves each recognizable.
    for (const auto& voice : voices)
        abc += "V:" + voice + " name=\"" + voice + "\"\nc d e f|g a b c'|c d e f|g a b c'|\n";
    return abc;
}

TEST_F(PluginParts, ABankFollowsItsVoicesAcrossScoreEditsAndIsParkedAndRevived) {
    const auto installed = [&] { return bank_installed(); };
    ASSERT_TRUE(apply_source(winds({"Flute", "Oboe", "Horn"}), 3));
    const auto before = running_children();
    const auto synth = test_instrument("QuovaTestMulti.vst3");
    const quova_app_wiring::NewBankPlugin plugin{synth.path.string(), synth.uid, "Quova Test Multi",
                                                 quova_app_racks::BankAdmission::Curated};
    quova_app_shell::NativeShellAction group;
    // The grouping is given directly as an operation on parts 0 and 1, Flute and Oboe. Horn stays
    // outside, so that the score still has a part once both members are gone.
    group.instruments.wiring_ops = {
        quova_app_wiring::op::Group{{0, 1}, quova_app_wiring::BankTarget{quova_app_wiring::BankTarget::New{plugin}}}};
    apply_shell_action(*app, std::move(group));
    ASSERT_TRUE(frames_until(installed)) << app->documents->file_notice.value_or("");
    // Channels are given in the order of the grouped parts and counted from zero. These two values
    // are the ones the bank must keep through the edits that follow.
    ASSERT_EQ(channel_of("Flute"), 0);
    ASSERT_EQ(channel_of("Oboe"), 1);
    ASSERT_EQ(new_workers(before).size(), 1u);

    // Swapping the two voices in the score moves their parts, not their channels.
    ASSERT_TRUE(apply_source(winds({"Oboe", "Flute", "Horn"}), 3));
    ASSERT_TRUE(frames_until(installed));
    EXPECT_EQ(channel_of("Flute"), 0);
    EXPECT_EQ(channel_of("Oboe"), 1);
    EXPECT_EQ(new_workers(before).size(), 1u);

    // Deleting both parks the bank and lets its worker go.
    ASSERT_TRUE(apply_source(winds({"Horn"}), 1));
    // The worker ends some time after the edit, so its exit is waited for. The rack has then left
    // the active list and stands in the parked one.
    ASSERT_TRUE(frames_until([&] { return new_workers(before).empty(); }));
    EXPECT_TRUE(shell().racks->empty());
    ASSERT_EQ(shell().parked_racks->size(), 1u);

    // Restoring them revives the bank with the channels it had.
    ASSERT_TRUE(apply_source(winds({"Flute", "Oboe", "Horn"}), 3));
    ASSERT_TRUE(frames_until(installed)) << app->documents->file_notice.value_or("");
    // The bank must move back from the parked list and not be copied, or a later edit would find
    // it in both places.
    EXPECT_TRUE(shell().parked_racks->empty());
    EXPECT_EQ(channel_of("Flute"), 0);
    EXPECT_EQ(channel_of("Oboe"), 1);
    EXPECT_EQ(new_workers(before).size(), 1u);
}

TEST_F(PluginParts, ABankSavedAsATemplateInOneScoreIsBuiltAgainInAnother) {
    namespace wiring = quova_app_wiring;
    namespace banks = quova_app_banks;
    const auto lang = quova_app_support::i18n::Lang::English;
    const auto installed = [&] { return bank_installed(); };
    ASSERT_TRUE(apply_source(winds({"Flute", "Oboe", "Horn"}), 3));
    const auto before = running_children();
    const auto synth = test_instrument("QuovaTestMulti.vst3");
    const wiring::NewBankPlugin plugin{synth.path.string(), synth.uid, "Quova Test Multi",
                                       quova_app_racks::BankAdmission::Curated};
    quova_app_shell::NativeShellAction group;
    group.instruments.wiring_ops = {wiring::op::Group{{0, 1}, wiring::BankTarget{wiring::BankTarget::New{plugin}}}};
    apply_shell_action(*app, std::move(group));
    ASSERT_TRUE(frames_until(installed)) << app->documents->file_notice.value_or("");

    // Saved through the library in the settings folder, and read back as another window would.
    const auto captured =
        banks::template_from_bank(lang, quova_app_shell::wiring_state(shell()), app->managers->catalog,
                                  shell().racks->front(), "Winds", false, false);
    ASSERT_TRUE(captured.has_value());
    // Adding writes into the settings folder, which SetUp has placed in the test's own folder. The
    // second load below reads the template back from there, so what is applied later has been
    // through the file.
    ASSERT_TRUE(banks::BankTemplateLibrary::load().add(captured->bank_template).has_value());
    const auto library = banks::BankTemplateLibrary::load();
    ASSERT_EQ(library.templates.size(), 1u);

    // Another score: its voices are new, so the first bank is parked, and its parts come in another order.
    std::string other = "X:1\nT:Quartet\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n";
    // The keys are single letters here and whole names in the first score, so these count as other
    // voices although two of the names are the same. Oboe and Flute also stand at parts 1 and 2
    // instead of 1 and 0.
    for (const auto& [key, name] : {std::pair{"T", "Tuba"}, {"O", "Oboe"}, {"F", "Flute"}})
        other += std::string("V:") + key + " name=\"" + name + "\"\nc d e f|g a b c'|c d e f|g a b c'|\n";
    ASSERT_TRUE(apply_source(other, 3));
    // Both conditions are waited for, because `before` is used again at the end and a worker left
    // over from the first bank would be counted there.
    ASSERT_TRUE(frames_until([&] { return shell().racks->empty() && new_workers(before).empty(); }));
    ASSERT_EQ(shell().parked_racks->size(), 1u);

    const auto shown = banks::preview(lang, quova_app_shell::wiring_state(shell()), app->managers->catalog, plugin,
                                      library.templates.front(), std::nullopt);
    // The template has two members, so Tuba gets no line and stays without a channel.
    ASSERT_EQ(shown.lines.size(), 2u);
    // The parked bank is still part of the document and keeps its number, so the new one is the
    // second.
    EXPECT_EQ(shown.bank_label, "Bank 2");
    const auto view = quova_app_shell::rack_document_view(shell());
    // The change set carries the revisions of the view it was planned on. They are read
    // immediately before, with no frame between, so they still match when the action is applied.
    auto change = shown.change_set_at(view.routing_revision, view.projection_revision, std::nullopt);
    ASSERT_TRUE(change.has_value());
    quova_app_shell::NativeShellAction apply;
    apply.instruments.wiring_change_set = std::make_unique<wiring::WiringChangeSet>(std::move(*change));
    apply_shell_action(*app, std::move(apply));
    ASSERT_TRUE(frames_until(installed)) << app->documents->file_notice.value_or("");
    // Flute is the last part of this score, yet it gets channel 0: the template finds its parts by
    // what they are and not by their position.
    EXPECT_EQ(channel_of("Flute"), 0) << "each part keeps the channel it had in the first score";
    EXPECT_EQ(channel_of("Oboe"), 1);
    EXPECT_EQ(channel_of("Tuba"), std::nullopt);
    // The bank remembers which template it came from by the template's id.
    EXPECT_EQ(shell().racks->front().bank->template_name, library.templates.front().id);
    EXPECT_EQ(new_workers(before).size(), 1u) << "the new bank plays in one worker";
}

TEST_F(PluginParts, PartsGroupedFromTheBanksWindowBecomeOneBankOnItsOwnChannels) {
    open_duet_with_synth_on_first_part();
    // The duet's synth is taken off first, so that both parts can be grouped, and the rebuild this
    // causes has to end before the routing may change again.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, std::nullopt));
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    namespace wiring = quova_app_wiring;
    const auto multi = test_instrument("QuovaTestMulti.vst3");
    const wiring::NewBankPlugin plugin{multi.path.string(), multi.uid, "Quova Test Multi",
                                       quova_app_racks::BankAdmission::Override};
    // The same path the banks window uses: a preview of parts 0 and 1 on a new bank, then the
    // operations of that preview in one action.
    const auto preview =
        wiring::group_preview(quova_app_support::i18n::Lang::English, quova_app_shell::wiring_state(shell()),
                              app->managers->catalog, {0, 1}, wiring::BankTarget{wiring::BankTarget::New{plugin}});
    ASSERT_EQ(preview.lines.size(), 2u);
    quova_app_shell::NativeShellAction group;
    group.instruments.wiring_ops = preview.ops();
    apply_shell_action(*app, std::move(group));
    // Waits for the routing and not for the worker. The bank's number, members and channels are
    // settled once the edit is no longer pending.
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending && !shell().racks->empty(); }))
        << app->documents->file_notice.value_or("");
    ASSERT_EQ(shell().racks->size(), 1u) << app->documents->file_notice.value_or("");
    const auto& bank = shell().racks->front();
    ASSERT_TRUE(bank.bank);
    // Banks are numbered from one, and this is the first in the score.
    EXPECT_EQ(bank.bank->number, 1);
    ASSERT_EQ(bank.members.size(), 2u);
    EXPECT_NE(bank.members[0].midi.value, bank.members[1].midi.value) << "each part has a channel of its own";
}

TEST_F(PluginParts, AnAppliedTemplateBecomesANewBankWithItsChannelsLabelsAndName) {
    open_duet_with_synth_on_first_part();
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, std::nullopt));
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    namespace wiring = quova_app_wiring;
    const auto multi = test_instrument("QuovaTestMulti.vst3");
    auto payload = std::make_shared<wiring::TemplateApply>();
    payload->template_id = "duet";
    payload->plugin = {multi.path.string(), multi.uid, "Quova Test Multi", quova_app_racks::BankAdmission::Override};
    // The last number of an assignment is the channel counted from one, while the bank stores it
    // from zero: 3 becomes 2 and 5 becomes 4. The first assignment has a label and the second has
    // none.
    payload->assignments = {{"Lead", 1, 0, 3}, {std::nullopt, 2, 1, 5}};
    payload->bank_name = "Duet";
    const auto view = quova_app_shell::rack_document_view(shell());
    quova_app_shell::NativeShellAction apply;
    // The payload was put together by hand, so the revisions come from the current view. No frame
    // runs between reading them and applying the action.
    apply.instruments.wiring_change_set = std::make_unique<wiring::WiringChangeSet>(wiring::WiringChangeSet{
        {wiring::op::ApplyTemplate{std::move(payload)}}, view.routing_revision, view.projection_revision});
    apply_shell_action(*app, std::move(apply));
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending && !shell().racks->empty(); }))
        << app->documents->file_notice.value_or("");
    ASSERT_EQ(shell().racks->size(), 1u) << app->documents->file_notice.value_or("");
    const auto& bank = shell().racks->front();
    ASSERT_TRUE(bank.bank);
    EXPECT_EQ(bank.bank->name, "Duet");
    ASSERT_EQ(bank.members.size(), 2u);
    using Channel = decltype(quova_app_racks::RackMidiRoute::value);
    // Neither channel is the one its member would get by counting up from zero, so the values can
    // only have come from the template.
    EXPECT_EQ(bank.members[0].midi.value, Channel(quova_app_racks::RackMidiRoute::Explicit{2}));
    EXPECT_EQ(bank.members[1].midi.value, Channel(quova_app_racks::RackMidiRoute::Explicit{4}));
    EXPECT_EQ(bank.members[0].instrument_label, "Lead");
}

/// Groups both parts into a new bank, then swaps them once the bank plays, or while its worker is still opening.
void PluginParts::group_then_swap(bool playing) {
    open_duet_with_synth_on_first_part();
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, std::nullopt));
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    namespace wiring = quova_app_wiring;
    const auto lang = quova_app_support::i18n::Lang::English;
    const auto multi = test_instrument("QuovaTestMulti.vst3");
    const wiring::NewBankPlugin plugin{multi.path.string(), multi.uid, "Quova Test Multi",
                                       quova_app_racks::BankAdmission::Override};
    quova_app_shell::NativeShellAction group;
    group.instruments.wiring_ops =
        wiring::group_preview(lang, quova_app_shell::wiring_state(shell()), app->managers->catalog, {0, 1},
                              wiring::BankTarget{wiring::BankTarget::New{plugin}})
            .ops();
    apply_shell_action(*app, std::move(group));
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending && !shell().racks->empty(); }));
    // A copy of the members and not a reference, since the swap replaces the rack and the
    // comparison below needs the routes from before it.
    const auto before = shell().racks->front().members;
    ASSERT_EQ(before.size(), 2u);
    const auto rack = shell().racks->front().id;
    // Ends either with the rack installed or, for the early swap, in the first frame that finds
    // its worker in flight. The condition is tested after each frame, so the swap is asked for
    // while the worker is still opening.
    ASSERT_TRUE(frames_until([&] {
        if (app->playback->pending_refresh)
            return false;  // an audio rebuild refuses the swap
        if (!playing) {
            const auto& in_flight = app->managers->racks.in_flight();
            return in_flight && in_flight->rack.id == rack;
        }
        const auto& phases = app->managers->racks.phases();
        const auto at = phases.find(rack);
        return at != phases.end() && at->second.kind == quova_app_racks_manager::RackPhaseKind::Installed;
    }));

    const wiring::WiringOp swap = wiring::op::Swap{0, 1};
    // The swap is planned against the wiring as it is now, and the plan then goes in as an already
    // confirmed request, together with the operation it was made from.
    auto planned = wiring::plan(lang, quova_app_shell::wiring_state(shell()), app->managers->catalog, swap);
    ASSERT_TRUE(planned) << planned.error().message_in(lang);
    quova_app_shell::NativeShellAction action;
    quova_app_shell::request_confirmed_wiring(action.instruments, shell(),
                                              wiring::WiringRequest{std::move(*planned), std::nullopt, swap, false});
    apply_shell_action(*app, std::move(action));
    // The point of the early swap: the edit has to finish even though the worker it concerns was
    // not ready when it was asked for.
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending; }))
        << "the swap waits for the bank's worker for ever";
    const auto& after = shell().racks->front().members;
    EXPECT_FALSE(app->documents->file_notice) << *app->documents->file_notice;
    ASSERT_EQ(after.size(), 2u);
    // Finds a member by its part, because the swap may change the order of the list. Comparing by
    // position could then match the wrong pair.
    const auto member_of = [](const auto& members, std::size_t part) {
        return *std::ranges::find(members, part, &quova_app_racks::RackMemberRoute::part_index);
    };
    // Part 0 has the channel part 1 had and the other way round. The output must move along with
    // the channel, or the synth would play a part on a bus that the rack does not read for it.
    EXPECT_EQ(member_of(after, 0).midi.value, member_of(before, 1).midi.value);
    EXPECT_EQ(member_of(after, 1).midi.value, member_of(before, 0).midi.value);
    EXPECT_EQ(member_of(after, 0).output.value, member_of(before, 1).output.value);
}

TEST_F(PluginParts, SwappingTwoPartsOfABankExchangesTheirChannelsAndOutputs) {
    group_then_swap(true);
}

TEST_F(PluginParts, ASwapWhileTheNewBanksWorkerOpensStillFinishes) {
    group_then_swap(false);
}

/// An editor that takes whichever part it is opened on, without a window; a cancelled open can be staged.
class RecordingEditor final : public quova_app_control_plugins::EditorSide {
  public:
    std::optional<std::size_t> held;
    // Every open in the order it came, repeats included, so a test can tell one open from two on
    // the same part.
    std::vector<std::size_t> opened;
    std::optional<quova_app_control_plugins::EditorOutput> output;  // of the last open
    // The part of an open that was given up while its helper is still ending. Tests set it by hand
    // together with `stuck`.
    std::optional<std::size_t> cancelled;
    bool stuck = false;

    // A cancelled open still holds its part until it is dropped, so the part's voice does not come
    // back too early. session_holds_part looks at `held` alone and does not count it.
    [[nodiscard]] std::optional<std::size_t> held_part() const override { return held ? held : cancelled; }
    [[nodiscard]] std::optional<quova_app_racks::RackId> held_rack() const override { return std::nullopt; }
    [[nodiscard]] bool session_holds_part(std::size_t part) const override { return held == part; }
    // Closes what is shown but leaves a cancelled open in place, which goes only through
    // drop_cancelled_open.
    void close(quova_app_shell::ShellState&) override { held.reset(); }
    bool replace_part_instrument_after_editor(quova_app_shell::ShellState&, std::size_t,
                                              std::optional<quova_app_racks::PartInstrument>, bool) override {
        return false;
    }
    void open_selected_with_rack(std::size_t part, quova_app_shell::ShellState&,
                                 const quova_app_control_plugins::EditorOutput& given, std::uint64_t) override {
        opened.push_back(part);
        output = given;
        held = part;
    }
    // Reports the same fields as an editor would: one part both open and showing, and `settling`
    // for as long as a cancelled open exists, whether it is stuck or not.
    [[nodiscard]] quova_app_control_plugins::EditorSessions sessions(
        const quova_app_shell::ShellState&) const override {
        quova_app_control_plugins::EditorSessions sessions;
        sessions.open_part = held;
        sessions.showing_part = held;
        sessions.cancelled_part = cancelled;
        sessions.cancelled_stuck = stuck;
        sessions.settling = cancelled.has_value();
        return sessions;
    }
    void drop_cancelled_open() override { cancelled.reset(); }
};

// Tests how a part's instrument passes between its live worker and an editor, with the editor
// replaced by a recorder that needs no display. Each test starts with part 0 live in its worker
// and asks for editors through shell actions, so the application's own rules decide when the
// recorder is opened.
class EditorHandOver : public PluginParts {
  protected:
    // Only a view of the editor: the application owns it, and the pointer is no longer valid once
    // the base class has taken the application down.
    RecordingEditor* editor = nullptr;

    void SetUp() override {
        PluginParts::SetUp();
        open_duet_with_synth_on_first_part();
        // The voice must be live before the editor is exchanged, or the hand-over under test would
        // have nothing to wait for.
        ASSERT_TRUE(frames_until([&] { return part_live(0); }));
        auto owned = std::make_unique<RecordingEditor>();
        editor = owned.get();
        app->managers->editor = std::move(owned);
    }
    // Sends one action and runs no frame, so a test can look at the state between the request and
    // the first step that follows it.
    void ask(std::optional<std::size_t> open, std::optional<std::size_t> close = std::nullopt) {
        quova_app_shell::NativeShellAction action;
        action.open_editor = open;
        action.close_editor = close;
        apply_shell_action(*app, std::move(action));
    }
    // The editor's refusals and resets appear in the same note as those of the exports. No note
    // reads as an empty text.
    std::string export_note() const { return app->exports->note ? app->exports->note->text : std::string(); }
};

TEST_F(EditorHandOver, AnEditorOpensOnceThePartsWorkerHasLetGoAndGivesItBackAfterwards) {
    ask(0);
    ASSERT_TRUE(app->managers->editor_voice.has_value());
    EXPECT_TRUE(editor_holds_part(*app, 0)) << "a part with only a pending wait is held";
    ask(0);  // asked again while the worker lets go: still one wait
    EXPECT_TRUE(editor->opened.empty()) << "the editor waits for the live voice to let go";
    // Frames have to run for the worker to let go, and only then does the waiting open reach the
    // editor.
    ASSERT_TRUE(frames_until([&] { return !editor->opened.empty(); }));
    // One entry, although the editor was asked for twice: the second request joined the wait of
    // the first.
    EXPECT_EQ(editor->opened, std::vector<std::size_t>{0});
    EXPECT_FALSE(part_live(0)) << "the instrument never runs in its worker and the editor at once";
    EXPECT_FALSE(app->managers->editor_voice.has_value());

    // The editor that already shows the part is only shown again.
    ask(0);
    EXPECT_EQ(editor->opened.size(), 1u);
    EXPECT_FALSE(app->managers->editor_voice.has_value());

    // The editor moving to a part without an instrument opens at once and gives the first part its worker back.
    ask(1);
    // Part 1 has no plug-in and so no voice to wait for. The open goes through within the action,
    // before any frame has run.
    EXPECT_EQ(editor->opened, (std::vector<std::size_t>{0, 1}));
    ASSERT_TRUE(frames_until([&] { return part_live(0); })) << "the first part plays through its worker again";

    // A wait closed before the editor opened gives the voice back too.
    ask(0);
    // The editor holds part 1 now and part 0 is live again, so this request has to wait as the
    // first one did.
    ASSERT_TRUE(app->managers->editor_voice.has_value());
    ask(std::nullopt, 0);
    EXPECT_FALSE(app->managers->editor_voice.has_value());
    ASSERT_TRUE(frames_until([&] { return part_live(0); }));
    // Still the two opens from before; the wait that was closed never reached the editor.
    EXPECT_EQ(editor->opened.size(), 2u);
}

TEST_F(EditorHandOver, TheEditorIsToldTheRunningOutputByADeviceItCanOpen) {
    ask(0);
    ASSERT_TRUE(frames_until([&] { return !editor->opened.empty(); }));
    ASSERT_TRUE(editor->output.has_value());
    const auto& output = *editor->output;
    // Built from the values the editor was given and resolved the way a worker resolves its
    // output, so a device name or format that cannot be opened would fail here.
    const quova_audio::backend::ExplicitOutput request{output.device, output.buffer, output.sample_rate,
                                                       output.channels};
    const auto resolved = quova_audio::backend::resolve_output_for_open(request);
    ASSERT_TRUE(resolved) << resolved.error().message();
    EXPECT_EQ(resolved->config.device_name, "manual output");
}

TEST_F(EditorHandOver, AWaitEndsWhenThePartsInstrumentChangesWhileItsVoiceLetsGo) {
    ask(0);
    ASSERT_TRUE(app->managers->editor_voice.has_value());
    // The instrument changes between the request and the release of the voice. The wait belongs to
    // the old instrument and has to end with it.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, test_instrument("QuovaTestMulti.vst3")));
    // A single frame is enough for the wait to be dropped.
    frame();
    EXPECT_FALSE(app->managers->editor_voice.has_value());
    EXPECT_TRUE(editor->opened.empty()) << "no editor opens on an instrument the part no longer plays";
}

TEST_F(EditorHandOver, AStuckEditorHelperIsResetOnlyOnceItIsConfirmedStuck) {
    // The part's voice has let go for an open that was then cancelled, and its helper has not ended.
    ask(0);
    ASSERT_TRUE(frames_until([&] { return !editor->opened.empty(); }));
    // Stages the cancelled open by hand: the editor shows nothing any more, but part 0 still has a
    // helper that is settling.
    editor->held.reset();
    editor->cancelled = 0;

    ask(std::nullopt, 0);
    EXPECT_EQ(editor->cancelled, std::optional<std::size_t>(0)) << "not confirmed stuck: nothing happens";
    // The reset notice must not appear yet, since closing has left the cancelled open as it was.
    EXPECT_NE(export_note(), std::string(kStuckEditorReset));

    ask(0);
    EXPECT_FALSE(app->managers->editor_voice.has_value()) << "no new open while the cancelled one settles";

    // From here the helper counts as stuck, and the same close request that did nothing above now
    // drops the cancelled open and says so.
    editor->stuck = true;
    ask(std::nullopt, 0);
    EXPECT_FALSE(editor->cancelled.has_value());
    EXPECT_EQ(export_note(), kStuckEditorReset);
    ASSERT_TRUE(frames_until([&] { return part_live(0); })) << "the track plays through a worker again";
}

TEST_F(EditorHandOver, ABankWhoseEditorWaitIsGivenUpComesBackIntoPlay) {
    // The single instrument gives way to a bank, so the editor wait below concerns a shared rack
    // and not a voice of the part's own.
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(shell(), 0, std::nullopt));
    ASSERT_TRUE(frames_until([&] { return audio() && audio()->voice_session() && !app->playback->pending_refresh; }));
    namespace wiring = quova_app_wiring;
    const auto multi = test_instrument("QuovaTestMulti.vst3");
    const wiring::NewBankPlugin plugin{multi.path.string(), multi.uid, "Quova Test Multi",
                                       quova_app_racks::BankAdmission::Override};
    const auto preview =
        wiring::group_preview(quova_app_support::i18n::Lang::English, quova_app_shell::wiring_state(shell()),
                              app->managers->catalog, {0, 1}, wiring::BankTarget{wiring::BankTarget::New{plugin}});
    quova_app_shell::NativeShellAction group;
    group.instruments.wiring_ops = preview.ops();
    apply_shell_action(*app, std::move(group));
    ASSERT_TRUE(frames_until([&] { return !app->managers->rack_edit.pending && shell().racks->size() == 1; }));
    const auto bank = shell().racks->front().id;
    // Empty while the bank has no phase. The bank leaves and enters play during the test, so its
    // phase is looked up anew each time.
    const auto phase = [&] {
        const auto& phases = app->managers->racks.phases();
        const auto at = phases.find(bank);
        return at == phases.end() ? std::nullopt : std::optional(at->second.kind);
    };
    using Kind = quova_app_racks_manager::RackPhaseKind;
    ASSERT_TRUE(frames_until([&] { return phase() == Kind::Installed; }));

    // Asked for and given up at once, while the bank's worker is still on its way out of play.
    ask(0);
    // The wait must name the rack, because part 0 has no worker of its own: the whole bank has to
    // let go before its instrument can move to the editor.
    ASSERT_TRUE(app->managers->editor_voice && app->managers->editor_voice->rack);
    ask(std::nullopt, 0);
    EXPECT_FALSE(app->managers->editor_voice.has_value());
    // No frame ran between the request and its withdrawal, so the release and the return overlap.
    // The bank must still end up installed.
    EXPECT_TRUE(frames_until([&] { return phase() == Kind::Installed; })) << "the bank plays live again";
    EXPECT_TRUE(editor->opened.empty());
}

TEST_F(EditorHandOver, AnEditorWaitsForAPendingRoutingChange) {
    // An empty pending edit is enough to make the routing count as busy. No frame runs while it is
    // there, so the application never tries to carry it out.
    app->managers->rack_edit.pending.emplace();
    ask(0);
    EXPECT_EQ(export_note(), kEditorWaitsForRackEdit);
    EXPECT_FALSE(app->managers->editor_voice.has_value());
    EXPECT_TRUE(part_live(0)) << "a refused request leaves the live voice alone";
    // The staged edit is removed before the fixture takes the application down.
    app->managers->rack_edit.pending.reset();
}

TEST_F(PluginParts, APartsEditorOpensInItsOwnWorkerAndTheLiveVoiceComesBackOnceItCloses) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display for the editor";
    open_duet_with_synth_on_first_part();
    ASSERT_TRUE(frames_until([&] { return part_live(0); }));
    const auto ask = [&](std::optional<std::size_t> open, std::optional<std::size_t> close) {
        quova_app_shell::NativeShellAction action;
        action.open_editor = open;
        action.close_editor = close;
        apply_shell_action(*app, std::move(action));
    };

    ask(0, std::nullopt);
    // An error ends the wait as well, so a failed open is reported at once with its text and not
    // after the whole budget. Opening a real editor gets 120 seconds instead of 60.
    ASSERT_TRUE(frames_until([&] { return app->editors->session.has_value() || app->editors->error; }, 120s));
    ASSERT_TRUE(app->editors->session) << app->editors->error.value_or("");
    EXPECT_FALSE(part_live(0)) << "the instrument plays in the editor's worker, not in its own";
    EXPECT_TRUE(editor_holds_part(*app, 0));

    ask(std::nullopt, 0);
    // Idle alone comes too early, because the state captured from the editor may still be on its
    // way into the part.
    ASSERT_TRUE(frames_until([&] { return app->editors->idle() && !app->editors->save_capture; }, 120s));
    EXPECT_FALSE(app->editors->error) << *app->editors->error;
    // The synth was given without a look at its state; bytes found here afterwards show that the
    // editor's state reached the part's instrument.
    EXPECT_FALSE((*shell().part_instruments)[0]->state.bytes().empty()) << "the editor's state was kept";
    EXPECT_TRUE(frames_until([&] { return part_live(0); })) << "the part plays through its own worker again";
}

/// The test synth's state with the mark that makes its editor hang once it goes into a window.
quova_app_racks::SharedPluginState hanging_editor_state() {
    std::vector<std::uint8_t> bytes{'Q', 'T', 'P', 'S'};
    // Adds a value's bytes in the machine's own order and without padding. With the four letters,
    // two 32-bit numbers and a double the state has 4 + 4 + 4 + 8 = 20 bytes, so the types written
    // at the calls decide the layout.
    const auto append = [&](const auto& value) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), at, at + sizeof(value));
    };
    append(std::uint32_t{1});
    append(std::uint32_t{0x48414E47});
    append(1.0);
    return quova_app_racks::SharedPluginState(std::move(bytes));
}

TEST_F(PluginParts, AnEditorThatHangsIsGivenUpAndThePartPlaysThroughItsWorkerAgain) {
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display for the editor";
    const std::set<int> before = running_children();
    auto synth = test_instrument();
    synth.state = hanging_editor_state();
    open_duet_with_synth_on_first_part(std::move(synth));
    // The same state goes to the live worker, which must play with it normally. The hang concerns
    // the editor's window alone.
    ASSERT_TRUE(frames_until([&] { return part_live(0); })) << "the live voice makes no window and plays";

    // A worker gets minutes to show its editor; this one never will, so it is given up sooner.
    app->editors->open_deadline = std::chrono::seconds{5};
    quova_app_shell::NativeShellAction action;
    action.open_editor = 0;
    apply_shell_action(*app, std::move(action));
    // Both halves are needed: the message can appear while the hung worker is still being ended,
    // and the part can have its voice back only once the editors are idle.
    const auto given_up = [&] {
        return app->editors->error && app->editors->error->starts_with("Could not open ") && app->editors->idle();
    };
    ASSERT_TRUE(frames_until(given_up, 120s)) << app->editors->error.value_or("");
    // The message must give the timeout as the cause, so that another failure to open does not
    // pass for the hang.
    EXPECT_NE(app->editors->error->find("timed out"), std::string::npos) << *app->editors->error;
    EXPECT_FALSE(app->editors->session.has_value());
    EXPECT_FALSE(editor_holds_part(*app, 0));
    ASSERT_TRUE(frames_until([&] { return part_live(0); })) << "the part plays through its own worker again";
    // The hung editor's worker is ended and reaped; the part's new live worker is the only one left.
    const auto workers_now = [&] {
        std::set<int> workers = running_children();
        for (int pid : before)
            workers.erase(pid);
        return workers.size();
    };
    // Waited for and not checked once, since the old worker may be reaped some frames after the
    // part is live again.
    EXPECT_TRUE(frames_until([&] { return workers_now() == 1; }));
}

TEST_F(PluginParts, WithoutARealtimeEngineNothingIsAdmitted) {
    // No frame has run since the application was made, so there is no engine to admit parts for.
    // The admitted part is set by hand to show that the refresh takes nothing over from it:
    // neither an answer nor a key is stored.
    app->managers->voices->set_admitted_parts({0});
    refresh_voice_admission(*app);
    EXPECT_FALSE(app->managers->admission.answer.has_value());
    EXPECT_FALSE(app->managers->admission.key.has_value());
}

#endif

}  // namespace
}  // namespace quova_app_frame
