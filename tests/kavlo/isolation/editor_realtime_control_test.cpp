// The combined editor-and-realtime worker end to end: the program's own "--kavlo-editor-realtime" worker plays
// the test synth while its editor half answers, and a state saved while it plays is the state it plays with.
#include "kavlo/isolation/editor_realtime_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <filesystem>
#include <thread>

#include "kavlo/isolation/realtime_host_session.h"
#include "kavlo/isolation/worker_plugin.h"
#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"

namespace kavlo_isolation::workereditorrealtime {
namespace {

using namespace std::chrono_literals;
using Kind = WorkerEditorError::Kind;

// A valid baseline that each test changes on its own copy. The worker executable is set only when
// the build names one; the option checks do without it, since they fail before a worker starts.
WorkerEditorRealtimeOptions options() {
    WorkerEditorRealtimeOptions o;
#if defined(QUOVA_WORKER_EXECUTABLE)
    o.realtime.worker_executable = std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string();
#endif
    o.realtime.session_deadline = 10min;
    // AudioThread sizes its channel buffers to 256 samples, so the two numbers must change
    // together.
    o.realtime.block_size = 256;
    o.realtime.channel_ceiling = 4;
    o.realtime.read_budget = 20s;
    o.realtime.stop_budget = 20s;
    o.operation_deadline = 1min;
    return o;
}

// Gives an empty string on success, so comparing with an expected text fails cleanly and never
// reads an error that is not there.
std::string error_text(const base::Result<Opened, WorkerEditorRealtimeError>& opened) {
    return opened ? std::string() : message(opened.error());
}

TEST(CombinedWorkerOptions, AreCheckedBeforeAnyWorkerStarts) {
    // The path leads nowhere on purpose of the check: an error about the options, and not about
    // the plug-in, shows that the options are judged first.
    const workereditor::Vst3Component synth{"/nowhere/Synth.vst3", kavlo::id::ClassId{{1, 2, 3, 4}}};
    struct Case {
        void (*change)(WorkerEditorRealtimeOptions&);
        std::string text;
    };
    // The X11 kind belongs to the platform these texts are written for, so that case passes the
    // kind check and stops at the window identity, which options() leaves unset.
    const Case cases[] = {
        {[](auto& o) { o.operation_deadline = 0ns; },
         "invalid worker editor configuration: the per-operation deadline must be greater than zero"},
        {[](auto& o) {
             o.host_window_kind = editor::HostWindow::Kind::Handle;
             o.editor_window_class = "";
         },
         "invalid worker editor configuration: the host window kind does not belong to this platform"},
        {[](auto& o) { o.host_window_kind = editor::HostWindow::Kind::X11; },
         "invalid worker editor configuration: the host window identity must be nonzero"},
        {[](auto& o) { o.editor_window_class = std::string(65, 'k'); },
         "invalid worker editor configuration: the editor window class exceeds 64 bytes"},
        {[](auto& o) { o.editor_window_class = "kavlo editor"; },
         "invalid worker editor configuration: the editor window class must be printable ASCII without spaces"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one broken setting from hiding the next.
        WorkerEditorRealtimeOptions o = options();
        c.change(o);
        EXPECT_EQ(error_text(WorkerEditorRealtimeControl::open_component(synth, o)), c.text);
    }
    // 64 bytes is the longest class name accepted, against the 65 refused above. Validation is
    // called directly, so no worker is started for an accepted value.
    WorkerEditorRealtimeOptions longest = options();
    longest.editor_window_class = std::string(64, 'k');
    EXPECT_TRUE(validate_editor_options(longest));

    WorkerEditorRealtimeOptions guarded = options();
    guarded.structural_restart_guarding = true;
    kavlo::audio_unit::AudioUnitComponent unit;
    unit.name = "Test unit";
    unit.id.component_type.value = 0x61756678;  // an effect
    // Only the end is compared, so the prefix of this message is left open here.
    EXPECT_TRUE(error_text(WorkerEditorRealtimeControl::open_component(unit, guarded))
                    .ends_with("structural restart guarding requires a VST3 combined session"));
    // The prefix names the realtime configuration: both option sets are valid here, and it is the
    // path check that refuses.
    EXPECT_EQ(error_text(WorkerEditorRealtimeControl::open_component(
                  workereditor::Vst3Component{"relative/Synth.vst3", synth.class_id}, options())),
              "invalid worker realtime configuration: the exact plug-in path must be absolute");
}

// The first argument is what the worker reports as opened and the second is what was requested.
// The format must agree and, for VST3, so must the class id; only then does the caller get a
// target.
TEST(StandardPresetTarget, TheWorkerMustHaveOpenedWhatWasAsked) {
    const kavlo::id::ClassId asked{{1, 2, 3, 4}};
    const workereditor::PluginComponent vst3 = workereditor::Vst3Component{"/a.vst3", asked};
    EXPECT_EQ(workereditor::standard_preset_target_from_ready(asked, vst3).value(),
              workereditor::StandardPresetTarget(asked));
    EXPECT_EQ(workereditor::standard_preset_target_from_ready(kavlo::id::ClassId{{9, 9, 9, 9}}, vst3).error(),
              std::string_view("the worker opened a different VST3 component class than requested"));
    // The reported target is an Audio Unit and the request a VST3 class, so there are no two class
    // ids to compare and the format itself is the error.
    EXPECT_EQ(workereditor::standard_preset_target_from_ready(offband::AudioUnitTarget{}, vst3).error(),
              std::string_view("the worker's ready target format does not match the requested plug-in"));
}

#if defined(QUOVA_WORKER_EXECUTABLE) && defined(QUOVA_TEST_PLUGIN_DIR)

// Made absolute because opening a session refuses a relative plug-in path.
std::filesystem::path test_bundle(const std::string& name) {
    return std::filesystem::absolute(std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3"));
}

// Loads the bundle into the test process to read its class list and returns the id of the first
// processing class. Locals are destroyed in reverse order, so the factory goes before the module
// it came from.
kavlo::id::ClassId processing_class(const std::filesystem::path& bundle) {
    auto module = kavlo::module::Module::open(bundle);
    EXPECT_TRUE(module);
    auto factory = kavlo::factory::PluginFactory::from_module(*module);
    auto classes = factory.classes().value();
    return kavlo::factory::first_processing_class(classes)->class_id;
}

/// Plays laps on a thread of its own, as the audio engine would, until stopped.
class AudioThread {
  public:
    // Keeps a reference only, so the session half must stay alive and in place until the thread is
    // joined. The thread starts in the constructor body, when the flag and the counter it uses are
    // already initialised.
    explicit AudioThread(worker_realtime::WorkerRealtimeSession& half) : half_(half) {
        thread_ = std::thread([this] {
            // One buffer for each output channel over all buses, so buses of 2 and 2 channels give
            // 4; without any bus it falls back to 2.
            std::vector<std::vector<float>> output(half_.output_buses().empty() ? 2 : channel_total(),
                                                   std::vector<float>(256));
            // The spans point into output, which must not be resized while the loop runs.
            std::vector<std::span<float>> views(output.begin(), output.end());
            // The flag is looked at once per lap, so stop() may have to wait for a collect_lap
            // that uses its full two seconds.
            while (!stop_.load()) {
                (void)half_.publish_lap();
                // A lap counts only when something was collected, so the tests can take a rising
                // counter as proof that the worker is processing.
                if (half_.collect_lap(views, 2s) > 0) {
                    laps_.fetch_add(1);
                }
            }
        });
    }
    // A std::thread destroyed while joinable terminates the process. This covers a test that
    // leaves the scope early through a failed ASSERT.
    ~AudioThread() { stop(); }
    // May be called again after it has finished, as the destructor does: the second call finds
    // nothing left to join.
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Atomic, so the test thread can poll it while the audio thread counts.
    [[nodiscard]] std::uint64_t laps() const { return laps_.load(); }

  private:
    // Adds up the channels of all output buses, since collect_lap gets one flat list of channels.
    std::size_t channel_total() const {
        std::size_t total = 0;
        for (const auto& bus : half_.output_buses()) {
            total += bus.channel_count;
        }
        return total;
    }
    worker_realtime::WorkerRealtimeSession& half_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> laps_{0};
    // The last member, so it is destroyed before the flag and the counter its function uses.
    std::thread thread_;
};

TEST(CombinedWorker, SavesTheStateWhilePlayingAndServesTheEditor) {
    const auto bundle = test_bundle("QuovaTestSynth");
    auto opened = WorkerEditorRealtimeControl::open(bundle.string(), processing_class(bundle), options());
    ASSERT_TRUE(opened) << message(opened.error());
    // These names refer into opened, which keeps owning both halves until finish moves them out.
    auto& [control, half] = *opened;
    EXPECT_TRUE(control.editor_available());

    // Declared outside the block because the bytes are compared again after the audio thread has
    // gone.
    std::optional<std::vector<std::uint8_t>> state;
    {
        // The block ends the audio thread before finish takes the half that the thread refers to.
        AudioThread audio(half);
        // Three finished laps show that processing is really under way before the save is asked
        // for.
        while (audio.laps() < 3) {
            std::this_thread::sleep_for(5ms);
        }
        // Saving depends on the running audio thread: a lane that no lap drains can leave no room
        // for the command that arms the capture.
        auto saved = control.save_component_state();
        ASSERT_TRUE(saved) << message(saved.error());
        state = std::move(*saved);
        // Read after the save returned, so three more laps must be counted after the capture. With
        // a count of 10 here the loop waits for 13.
        const std::uint64_t after_save = audio.laps();
        while (audio.laps() < after_save + 3) {  // processing resumed after the capture
            std::this_thread::sleep_for(5ms);
        }
        // The editor calls from here to the stop run while laps still go round, so both halves of
        // the worker are in use at once.
        auto editor = control.open_editor(true);
        ASSERT_TRUE(editor) << message(editor.error());
        EXPECT_EQ(*editor, std::pair(320, 200));
        EXPECT_TRUE(control.pump_editor(10ms));
        EXPECT_TRUE(control.take_parameter_edits());
        auto identity = control.observe_program_identity(0);
        EXPECT_TRUE(identity) << message(identity.error());
        audio.stop();
    }
    EXPECT_FALSE(state->empty());
    // Takes both halves by value of a move; neither may be used afterwards. It returns a component
    // state of its own, which is compared with the one saved during playback.
    auto finished = WorkerEditorRealtimeControl::finish(std::move(control), std::move(half));
    ASSERT_TRUE(finished) << message(finished.error());
    EXPECT_EQ(finished->component_state, *state);  // nothing changed the plug-in since
    ASSERT_TRUE(finished->exit.has_value());
    // A plain exit with code 0 tells an orderly end from a worker that was ended by a signal.
    EXPECT_EQ(finished->exit->kind, tunla::session::ChildExitStatus::Kind::Exited);
    EXPECT_EQ(finished->exit->code, 0);
}

TEST(CombinedWorker, ASaveWhoseArmFindsTheLaneFullTimesOutAndEndsTheWorker) {
    const auto bundle = test_bundle("QuovaTestSynth");
    WorkerEditorRealtimeOptions o = options();
    // Bounds how long the blocked save waits; with the minute from options() this test would take
    // that long.
    o.operation_deadline = 200ms;
    auto opened = WorkerEditorRealtimeControl::open(bundle.string(), processing_class(bundle), o);
    ASSERT_TRUE(opened) << message(opened.error());
    auto& [control, half] = *opened;
    // No lap is published, so nothing drains the lane the arm command needs.
    while (control.handle().send(kavlo::realtime::command::Parameter{0, 0, 0.5})) {
    }
    // The loop above ran until a send was refused, so the lane is full when the save begins.
    auto saved = control.save_component_state();
    ASSERT_FALSE(saved);
    EXPECT_EQ(message(saved.error()), "worker editor operation save_component_state timed out");
    // A timeout is final: even a pump, which has nothing to do with saving, is refused afterwards.
    EXPECT_EQ(message(control.pump_editor(1ms).error()),
              "invalid worker editor response: the editor session was torn down by an earlier failure");
}

// Sets up the session by hand, below the control class, to be able to send a Shutdown record at a
// moment when the realtime half has not been stopped.
TEST(CombinedWorker, ShutdownBeforeTheRealtimeStopEndsTheWorker) {
    const auto bundle = test_bundle("QuovaTestSynth");
    const WorkerEditorRealtimeOptions o = options();
    auto config = worker_realtime::session_config_for_format(o.realtime, 1);
    ASSERT_TRUE(config);
    session::SpawnExtras extras;
    extras.arguments = {"--kavlo-editor-realtime"};
    // The plug-in selection reaches the worker through its environment, together with the
    // ten-minute limit.
    extras.environment = workerplugin::encode_environment(workerplugin::Vst3Selection{bundle.string(), {}}, 10min);
    auto host = session::establish_editor_realtime_host_with_spawn(config->sizes, config->prepare, std::move(extras),
                                                                   session::EditorRealtimeOpenPolicy::NoPolicy);
    ASSERT_TRUE(host) << session::debug_text_of(host.error());
    // One absolute deadline serves the send, the receive and the wait for exit, so the three share
    // a single minute.
    auto deadline = *tunla::session::AbsoluteDeadline::after(1min);
    // Refers into host, which must outlive every use of the session below.
    session::RealtimeHostSession& live = host->session;
    ASSERT_TRUE(live.channel.send_frame(live.ipc, records::RecordBody(records::Shutdown{}), deadline));
    // The worker tells why before it goes: a shutdown while processing still runs breaks the protocol.
    auto told = live.channel.recv_frame(live.ipc, deadline);
    ASSERT_TRUE(told) << session::debug_text_of(told.error());
    // This is the next frame received after the Shutdown was sent, and it must already be the
    // fault.
    EXPECT_TRUE(std::holds_alternative<records::FaultBody>(told->body));
    const auto exit = live.ipc.wait_for_exit(deadline).direct_child;
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->kind, tunla::session::ChildExitStatus::Kind::Exited);
    // The worker leaves by itself with code 2, so the fault is told from both a clean end and a
    // death by signal.
    EXPECT_EQ(exit->code, 2);
}

TEST(CombinedWorker, AnAudioUnitComesFromTheComponentFolderOfTheHost) {
    // The worker inherits no environment: only the host knows where the components are.
    ::setenv("QUOVA_AUDIO_UNIT_DIR", (std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "audio-units").c_str(), 1);
    // Clears the variable on every way out, including a failed ASSERT, so that later tests in the
    // process do not see it.
    struct Unset {
        ~Unset() { ::unsetenv("QUOVA_AUDIO_UNIT_DIR"); }
    } unset;
    kavlo::audio_unit::AudioUnitComponent synth;
    synth.id.component_type.value = 0x61756D75;  // an instrument
    synth.id.subtype.value = 0x71747379;         // "qtsy"
    synth.id.manufacturer.value = 0x51756F76;    // "Quov"
    synth.name = "Quova Test AU Synth";
    synth.version.value = 0x00010000;
    auto opened = WorkerEditorRealtimeControl::open_component(synth, options());
    ASSERT_TRUE(opened) << message(opened.error());
    auto& [control, half] = *opened;
    // No lap was published in this test, so finishing must also work for a session that has not
    // played.
    auto finished = WorkerEditorRealtimeControl::finish(std::move(control), std::move(half));
    ASSERT_TRUE(finished) << message(finished.error());
}

#endif

}  // namespace
}  // namespace kavlo_isolation::workereditorrealtime
