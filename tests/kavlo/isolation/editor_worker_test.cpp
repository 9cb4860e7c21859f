// The editor worker end to end: the program's own "--kavlo-editor" worker, driven through the editor client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "kavlo/isolation/editor_host_transport.h"
#include "kavlo/isolation/editor_worker.h"
#include "kavlo/isolation/worker_plugin.h"

// Xlib's macros clash with the test framework's names: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kavlo_isolation::edworker {
namespace {

#if defined(QUOVA_WORKER_EXECUTABLE) && defined(QUOVA_TEST_PLUGIN_DIR)

using namespace std::chrono_literals;
using editor::EditorOperation;
using editor::EditorRequest;
using workereditor::EditorClientState;
using workereditor::HostSessionTransport;
using workereditor::WorkerEditorError;
using Kind = WorkerEditorError::Kind;
namespace ts = tunla::session;

// The bundles of the test plug-ins lie next to each other in one directory given by the build.
std::filesystem::path test_bundle(const std::string& name) {
    return std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / (name + ".vst3");
}

/// An editor worker the way a host starts one, with its client. Generous deadlines: other programs may be
/// compiling on this machine.
struct EditorWorker {
    // Owns the host's side of the session. The client does not hold it, so it is passed along with
    // each call.
    HostSessionTransport transport;
    // The first record the worker sent. `start` does not look at whether the plug-in was accepted,
    // so tests check `accepted` themselves.
    offband::EditorReady ready;
    // Remembers between requests whether an editor is open and whether the session has failed.
    EditorClientState client;
    // Kept apart because the host session that knows it is moved into the transport.
    pid_t pid = 0;

    static std::optional<EditorWorker> start(const std::filesystem::path& bundle,
                                             std::vector<std::pair<std::string, std::string>> extra = {}) {
        // The short form for VST 3 bundles: the path becomes a plug-in selection and the other
        // overload does the work.
        return start(workerplugin::Vst3Selection{bundle.string(), {}}, std::move(extra));
    }
    static std::optional<EditorWorker> start(const workerplugin::WorkerPluginSpec& plugin,
                                             std::vector<std::pair<std::string, std::string>> extra) {
        session::HostSessionConfig config;
        // Made absolute so that the worker is found whatever directory it is started from.
        config.worker_executable = std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string();
        config.timeout = 2min;
        config.generation = 11;
        config.max_frames = 65;
        config.max_channels = 4;
        config.max_buses = 4;
        config.max_events = 16;
        config.max_param_points = 16;
        config.audio_in_slots = config.audio_out_slots = config.command_slots = config.status_slots = 2;
        config.command_payload = 24 + 32 * 16;
        config.status_payload = 128 + 1088;
        session::SpawnExtras extras;
        // Selects the editor worker among the things the program can run as.
        extras.arguments = {"--kavlo-editor"};
        // The worker learns which plug-in to load from its environment. The display's variables
        // follow, so that it can open windows, and then those of the single test.
        extras.environment = workerplugin::encode_environment(plugin, 5min);
        workereditor::append_display_environment(extras.environment);
        extras.environment.insert(extras.environment.end(), extra.begin(), extra.end());
        auto host = session::establish_host_with_spawn(config, std::move(extras));
        if (!host) {
            // The function returns a value, where the fatal assertions cannot be used, so a
            // failure is recorded and an empty result makes the caller's assertion stop the test.
            ADD_FAILURE() << session::debug_text_of(host.error());
            return std::nullopt;
        }
        auto deadline = *ts::AbsoluteDeadline::after(2min);
        auto frame = host->ipc().receive_control(deadline);
        // The worker speaks first. Until its ready record has been taken off the channel, no
        // request may be sent, or that record would be read as the reply.
        if (!frame || frame->kind != offband::kEditorReadyKind) {
            ADD_FAILURE() << "no editor ready record: "
                          << (frame ? std::to_string(frame->kind) : std::string(frame.error().message()));
            return std::nullopt;
        }
        auto ready = offband::decode_editor_ready(frame->payload);
        if (!ready) {
            ADD_FAILURE() << ready.error();
            return std::nullopt;
        }
        // Read before the next statement moves the host away.
        const pid_t pid = host->ipc().helper_pid();
        return EditorWorker{HostSessionTransport(std::move(*host)), *ready,
                            EditorClientState({}, true, *ts::AbsoluteDeadline::after(5min), 1min, false, 7), pid};
    }

    // A refused request comes back here as an error with its kind, not as a reply with a status.
    // The label "test" stands where the client's own calls name their operation in error messages.
    base::Result<editor::EditorReply, WorkerEditorError> request(EditorRequest request) {
        return client.request_reply(transport, request, "test");
    }
    // Fetches an answer that comes in two parts: the reply announces a length, then the bytes
    // follow on the same channel. They must be read before the next request, or they would be
    // taken for its reply.
    base::Result<std::vector<std::uint8_t>, WorkerEditorError> blob(EditorRequest request) {
        editor::EditorReply reply = TRY(this->request(request));
        const auto* announced = std::get_if<editor::reply::Blob>(&reply.body);
        EXPECT_NE(announced, nullptr);
        return client.receive_blob_bounded(transport, announced ? announced->length : 0, editor::kBlobBound, "test");
    }
    /// A request whose document follows it, then its reply.
    base::Result<editor::EditorReply, WorkerEditorError> with_document(EditorRequest request,
                                                                       std::span<const std::uint8_t> document) {
        // Sends by hand because the document has to go out between the request and the reply. One
        // deadline of a minute covers all three steps. The reply is returned undigested, so a
        // refusal shows in its status and callers must check that, unlike with `request`.
        auto deadline = *ts::AbsoluteDeadline::after(1min);
        EXPECT_TRUE(transport.send_control(editor::kRequestKind, editor::encode_editor_request(request), deadline));
        EXPECT_TRUE(offband::send_state(document, transport, deadline));
        auto frame = transport.receive_control(deadline);
        if (!frame) {
            // No reply means the session is over, and the error carries how it ended.
            return base::fail(WorkerEditorError::session_failed("test", transport.editor_abort()));
        }
        auto reply = editor::decode_editor_reply(frame->payload);
        EXPECT_TRUE(reply);
        return std::move(*reply);
    }
};

// Shortens the requests below, most of which need no numbers at all.
EditorRequest plain(EditorOperation operation, std::uint32_t first = 0, std::uint64_t second = 0) {
    return EditorRequest::plain(operation, first, second);
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// only a process that has ended and been waited for gives ESRCH. The error number is looked at
// only after the call has failed, since success does not reset it.
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(EditorWorker, ServesTheEditorStateAndProgramsOfAVst3Plugin) {
    auto worker = EditorWorker::start(test_bundle("QuovaTestSynth"));
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->ready.accepted);
    EXPECT_TRUE(worker->ready.has_view);
    // A VST 3 plug-in is identified by its class. An audio unit has its own kind of target.
    EXPECT_TRUE(std::holds_alternative<kavlo::id::ClassId>(worker->ready.target));
    auto& w = *worker;

    // The editor's life without a window.
    auto opened = w.client.open_editor(w.transport, true);
    ASSERT_TRUE(opened) << workereditor::message(opened.error());
    EXPECT_EQ(*opened, std::pair(320, 200));
    // The refusal does not disturb the open editor, which is pumped and closed below.
    EXPECT_EQ(w.client.open_editor(w.transport, true).error().kind, Kind::AlreadyOpen);
    EXPECT_EQ(w.client.raise_editor(w.transport).error().kind, Kind::UnsupportedOnPlatform);
    auto pumped = w.client.pump_editor(w.transport, 0ms);
    ASSERT_TRUE(pumped);
    EXPECT_EQ(pumped->width, 320);
    EXPECT_FALSE(pumped->window_closed);
    ASSERT_TRUE(w.client.close_editor(w.transport));
    // Closing twice is told apart from a failure: the second call reports that nothing is open.
    EXPECT_EQ(w.client.close_editor(w.transport).error().kind, Kind::NotOpen);

    // State: a parameter change shows in the saved state, and restoring the first state undoes it.
    auto first = w.client.save_component_state(w.transport);
    ASSERT_TRUE(first);
    // The value is a double sent as its 64 bits: 0.25 travels as 0x3FD0000000000000, not as a
    // rounded integer.
    ASSERT_TRUE(w.request(plain(EditorOperation::SetParameter, 0, std::bit_cast<std::uint64_t>(0.25))));
    // Parameter values run from 0 to 1, so 1.5 is refused.
    EXPECT_EQ(w.request(plain(EditorOperation::SetParameter, 0, std::bit_cast<std::uint64_t>(1.5))).error().kind,
              Kind::AutomationRefused);
    auto changed = w.client.save_component_state(w.transport);
    ASSERT_TRUE(changed);
    // Without this check, the comparison after the restore would also pass if parameter changes
    // never reached the state.
    EXPECT_NE(*changed, *first);
    auto restored = w.with_document(plain(EditorOperation::SetState), *first);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->status, 0u);
    // Byte for byte the same, so saving after a restore adds nothing of its own.
    EXPECT_EQ(*w.client.save_component_state(w.transport), *first);

    // Presets round-trip.
    auto preset = w.blob(plain(EditorOperation::ExportVst3Preset));
    ASSERT_TRUE(preset);
    auto imported = w.with_document(plain(EditorOperation::ImportVst3Preset), *preset);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->status, 0u);
    // The same preset again, this time through the client's own call instead of the hand-made
    // request above.
    EXPECT_TRUE(w.client.import_vst3_user_preset_prevalidated(w.transport, *preset));

    // Units, programs and the program identity.
    EXPECT_TRUE(w.blob(plain(EditorOperation::Units)));
    EXPECT_TRUE(w.blob(plain(EditorOperation::Programs)));
    auto selected = w.request(plain(EditorOperation::SelectedProgram, 0));
    ASSERT_TRUE(selected);
    EXPECT_TRUE(std::holds_alternative<editor::reply::SelectedProgram>(selected->body));
    auto identity = w.client.observe_program_identity_with_processor_observation(w.transport, 0);
    ASSERT_TRUE(identity) << workereditor::message(identity.error());
    EXPECT_EQ(static_cast<std::uint32_t>(identity->outcome), 0u);  // no selection was made
    auto context = w.client.set_channel_context(w.transport, {"Violins", 0xFF2040u});
    ASSERT_TRUE(context) << workereditor::message(context.error());

    // What belongs to other plug-in kinds and platforms is declined, and the session stays usable.
    EXPECT_EQ(w.request(plain(EditorOperation::AudioUnitPresets)).error().kind, Kind::Refused);
    EXPECT_EQ(w.request(plain(EditorOperation::AudioUnitParameters)).error().kind, Kind::UnsupportedOnPlatform);
    EXPECT_EQ(w.request(plain(EditorOperation::EmbedWin32, 0, 42)).error().kind, Kind::UnsupportedOnPlatform);
    // Comes after the refusals on purpose: it would fail if one of them had ended the session or
    // left bytes unread.
    EXPECT_TRUE(w.client.take_parameter_edits(w.transport));

    auto finished = w.client.finish(w.transport);
    ASSERT_TRUE(finished) << workereditor::message(finished.error());
    // Two layers: the call succeeded, and there is an exit status to look at.
    ASSERT_TRUE(finished->has_value());
    EXPECT_EQ((*finished)->kind, ts::ChildExitStatus::Kind::Exited);
    EXPECT_EQ((*finished)->code, 0);
}

TEST(EditorWorker, ACrashingPlugInEndsTheWorkerWithTheStatedError) {
    // The saved state carries the set parameter through one processing block, where the plug-in aborts.
    auto worker = EditorWorker::start(test_bundle("QuovaTestSynth"), {{"QUOVA_TEST_PLUGIN_CRASH", "process"}});
    ASSERT_TRUE(worker);
    // Still succeeds, since the plug-in aborts only when it processes a block, which the save
    // below brings about.
    ASSERT_TRUE(worker->request(plain(EditorOperation::SetParameter, 0, std::bit_cast<std::uint64_t>(0.25))));
    auto saved = worker->client.save_component_state(worker->transport);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, Kind::SessionFailed);
    // Signal 6 is the abort signal on Linux. The message also names the operation that was under
    // way, and only its beginning is compared.
    EXPECT_TRUE(workereditor::message(saved.error())
                    .starts_with("worker editor session failed during save_component_state: Some(Signaled { signal: 6"))
        << workereditor::message(saved.error());
    // The client remembers the failure and reports it as such, instead of blaming the dead worker
    // a second time.
    auto later = worker->client.open_editor(worker->transport, true);
    EXPECT_EQ(workereditor::message(later.error()),
              "invalid worker editor response: the editor session was torn down by an earlier failure");
    EXPECT_TRUE(process_gone(worker->pid));  // reaped, not a zombie
}

TEST(EditorWorker, AChannelNameShorterThanAnnouncedEndsTheWorker) {
    auto worker = EditorWorker::start(test_bundle("QuovaTestSynth"));
    ASSERT_TRUE(worker);
    // Nine bytes, while the request below announces ten.
    const std::string name = "123456789";
    auto reply = worker->with_document(EditorRequest::channel_context(10, std::nullopt),
                                       std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    // The mismatch is not answered with a refusal status: the session ends, and there is no reply
    // at all.
    EXPECT_FALSE(reply);
    EXPECT_TRUE(worker->transport.torn_down());
}

TEST(EditorWorker, ServesAnAudioUnit) {
    // The codes pack four ASCII characters, the first in the highest byte: 0x71, 0x74, 0x67, 0x6E
    // read "qtgn".
    kavlo::audio_unit::AudioUnitComponent gain;
    gain.id.component_type.value = 0x61756678;  // an effect
    gain.id.subtype.value = 0x7174676E;         // "qtgn"
    gain.id.manufacturer.value = 0x51756F76;    // "Quov"
    gain.name = "Quova Test AU Gain";
    gain.version.value = 0x00010000;
    // The variable points the worker at the directory that holds the test unit.
    auto worker = EditorWorker::start(
        gain, {{"QUOVA_AUDIO_UNIT_DIR", (std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "audio-units").string()}});
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->ready.accepted);
    EXPECT_TRUE(std::holds_alternative<offband::AudioUnitTarget>(worker->ready.target));
    auto& w = *worker;
    const editor::AudioUnitParameterAddress gain_parameter{0, 0, 0};

    auto presets = w.client.audio_unit_presets(w.transport);
    ASSERT_TRUE(presets) << workereditor::message(presets.error());
    // The list is optional, so its presence is checked before its size.
    ASSERT_TRUE(presets->factory_presets);
    EXPECT_EQ(presets->factory_presets->size(), 2u);
    EXPECT_TRUE(w.client.select_audio_unit_factory_preset(w.transport, 1));
    auto capabilities = w.request(plain(EditorOperation::AudioUnitCapabilities));
    ASSERT_TRUE(capabilities);
    EXPECT_TRUE(std::holds_alternative<editor::reply::Capabilities>(capabilities->body));
    // The service test expects this operation to be refused for a VST 3 plug-in; here it is
    // served.
    EXPECT_TRUE(w.request(plain(EditorOperation::ResetAudioUnit)));
    EXPECT_TRUE(w.blob(plain(EditorOperation::AudioUnitParameters)));
    ASSERT_TRUE(w.request(EditorRequest::audio_unit(EditorOperation::SetAudioUnitParameter, gain_parameter, 0.25f)));
    auto value = w.request(EditorRequest::audio_unit(EditorOperation::AudioUnitParameterValue, gain_parameter));
    ASSERT_TRUE(value);
    // An exact comparison is sound because 0.25 has an exact binary form and is sent and returned
    // as a float.
    EXPECT_EQ(std::get<editor::reply::ParameterValue>(value->body).value, 0.25f);
    auto formatted =
        w.request(EditorRequest::audio_unit(EditorOperation::FormatAudioUnitParameter, gain_parameter, 0.5f));
    ASSERT_TRUE(formatted);
    const auto* format = std::get_if<editor::reply::Format>(&formatted->body);
    ASSERT_NE(format, nullptr);
    // The formatted text follows the reply as a separate record. It has to be taken even though
    // its content is not examined, or it would stand in the way of the next reply.
    EXPECT_TRUE(w.client.receive_blob_bounded(w.transport, format->length, editor::kFormatRecordBound, "test"));
    EXPECT_TRUE(w.client.take_audio_unit_parameter_edits(w.transport));

    // State and presets of the unit's own kind.
    auto state = w.client.save_component_state(w.transport);
    ASSERT_TRUE(state) << workereditor::message(state.error());
    auto restored = w.with_document(plain(EditorOperation::SetState), *state);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->status, 0u);
    const std::string name = "Mine";
    // The 4 is the byte length of "Mine", announced ahead of the name as in a channel context.
    auto exported = w.with_document(EditorRequest::plain(EditorOperation::ExportAudioUnitPreset, 4),
                                    std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->status, 0u);
    // The exported preset follows its reply, so its bytes are read here before anything else is
    // asked.
    auto preset = w.client.receive_blob_bounded(w.transport, std::get<editor::reply::Blob>(exported->body).length,
                                                editor::kBlobBound, "test");
    ASSERT_TRUE(preset);
    auto imported = w.with_document(plain(EditorOperation::ImportAudioUnitPreset), *preset);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->status, 0u);

    // What belongs to VST 3 plug-ins is declined.
    EXPECT_EQ(w.request(plain(EditorOperation::DrainEdits, 10)).error().kind, Kind::Refused);
    EXPECT_EQ(w.request(plain(EditorOperation::Units)).error().kind, Kind::Refused);
    EXPECT_EQ(w.request(plain(EditorOperation::ExportVst3Preset)).error().kind, Kind::UnsupportedOnPlatform);
    // The unit can be loaded and controlled without an editor view, so only opening an editor
    // fails.
    EXPECT_EQ(w.client.open_editor(w.transport, true).error().kind, Kind::NoAttachableView);
    // Finishing still works after this run of refusals.
    EXPECT_TRUE(w.client.finish(w.transport));
}

/// The X11 windows titled `title`, top-level ones first found.
std::vector<Window> windows_titled(Display* display, Window under, const std::string& title) {
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Without a readable tree there are no matches, and no list to free.
    if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
            if (title == name) {
                // The search goes depth first: a match comes before those beneath it, but
                // everything under one child comes before the next child. Descending matters
                // because a window manager may have put the editor inside a frame of its own.
                found.push_back(children[i]);
            }
            // Xlib allocates the name for each window, matching or not.
            XFree(name);
        }
        auto deeper = windows_titled(display, children[i], title);
        found.insert(found.end(), deeper.begin(), deeper.end());
    }
    XFree(children);
    return found;
}

Window first_child(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    // The lowest child in the stacking order, or 0 when there is none. For the editor window this
    // is the window the plug-in draws in.
    const Window child = count > 0 ? children[0] : 0;
    if (children) {
        XFree(children);
    }
    return child;
}

/// The window's pixels as 0xRRGGBB, row by row; written as a PPM picture when QUOVA_EDITOR_SNAPSHOT_DIR is set.
std::vector<std::uint32_t> snapshot(Display* display, Window window, const std::string& name) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> pixels;
    // An empty result means the window could not be read. Callers check for it before indexing and
    // try again after the next pump.
    if (image == nullptr) {
        return pixels;
    }
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            // The mask removes whatever the display keeps above the 24 colour bits, so that pixels
            // compare equal to plain 0xRRGGBB values.
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        }
    }
    XDestroyImage(image);
    // Each call with the same name overwrites the picture, so after repeated polling the last one
    // taken remains.
    if (const char* folder = std::getenv("QUOVA_EDITOR_SNAPSHOT_DIR")) {
        std::ofstream out(std::filesystem::path(folder) / (name + ".ppm"), std::ios::binary);
        out << "P6\n" << attributes.width << " " << attributes.height << "\n255\n";
        for (std::uint32_t p : pixels) {
            // PPM wants red, green and blue as single bytes in this order: 0xBF50A0 is written as
            // BF, 50, A0.
            out.put(static_cast<char>(p >> 16))
                .put(static_cast<char>((p >> 8) & 0xFF))
                .put(static_cast<char>(p & 0xFF));
        }
    }
    return pixels;
}

class WindowedEditorWorker : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        // Also runs after a skipped set-up, when no display was opened.
        if (display) {
            XCloseDisplay(display);
        }
    }
    /// Pumps the worker's editor until `done` holds or a few seconds pass.
    template <class Done>
    bool pump_until(EditorWorker& w, Done done) {
        // At most 100 pumps of 30 ms, about three seconds.
        for (int i = 0; i < 100; ++i) {
            // A failed pump gives up at once: the session is broken and waiting longer would not
            // help.
            if (!w.client.pump_editor(w.transport, 30ms)) {
                return false;
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }
    // The test's own connection to the display, separate from the worker's, so it sees the windows
    // as another program does.
    Display* display = nullptr;
};

TEST_F(WindowedEditorWorker, TheEditorPaintsAndReportsTheUsersEdits) {
    auto worker = EditorWorker::start(test_bundle("QuovaTestSynth"));
    ASSERT_TRUE(worker);
    auto& w = *worker;
    // False asks for a real window, where the tests without a display pass true.
    ASSERT_TRUE(w.client.open_editor(w.transport, false));
    Window window = 0;
    ASSERT_TRUE(pump_until(w, [&] {
        auto found = windows_titled(display, DefaultRootWindow(display), "kavlo editor");
        // Stored outside the lambda, since the rest of the test works on the window found here.
        window = found.empty() ? 0 : found.front();
        // The title alone is not enough: the plug-in's window inside must exist too, because the
        // click goes there.
        return window != 0 && first_child(display, window) != 0;
    }));
    // The synth paints its "Gain" as red over a fixed green and blue.
    ASSERT_TRUE(pump_until(w, [&] {
        auto pixels = snapshot(display, window, "test-synth");
        // Only green 0x50 and blue 0xA0 are compared, as red depends on the gain. At 320 by 200
        // the index 64000 / 2 = 32000 is the first pixel of row 100.
        return !pixels.empty() && (pixels[pixels.size() / 2] & 0xFFFF) == 0x50A0;
    }));

    // A click three quarters along sets the gain, as an edit the host takes.
    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.window = first_child(display, window);
    // 240 of 320 pixels is 0.75, the value expected in the edit below.
    click.xbutton.x = 240;
    click.xbutton.y = 100;
    XSendEvent(display, click.xbutton.window, False, ButtonPressMask, &click);
    XSync(display, False);
    std::vector<kavlo::controller::ParameterEdit> edits;
    ASSERT_TRUE(pump_until(w, [&] {
        // Taking edits removes them from the worker and they may come in several portions, so they
        // are gathered across the pumps.
        auto taken = w.client.take_parameter_edits(w.transport);
        if (taken) {
            edits.insert(edits.end(), taken->begin(), taken->end());
        }
        return edits.size() >= 3;
    }));
    // One click gives a complete gesture: begin, the new value, end.
    EXPECT_EQ(edits, (std::vector{kavlo::controller::ParameterEdit::begin(0),
                                  kavlo::controller::ParameterEdit::perform(0, 0.75),
                                  kavlo::controller::ParameterEdit::end(0)}));
    EXPECT_TRUE(pump_until(w, [&] {
        auto pixels = snapshot(display, window, "test-synth-after-click");
        // Red now shows the gain: 0.75 * 255 = 191.25, cut to 191, which is 0xBF.
        return !pixels.empty() && pixels[pixels.size() / 2] == 0xBF50A0;
    }));

    // The user closes the window: the next pump says so and the editor is closed.
    XEvent close{};
    // Sent as a window manager would send it, to the editor's outer window and not to the
    // plug-in's child.
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
    bool closed = false;
    // A loop of its own because the answer is in the pump's reply, which pump_until does not pass
    // on. It allows 50 pumps of 30 ms.
    for (int i = 0; i < 50 && !closed; ++i) {
        auto pumped = w.client.pump_editor(w.transport, 30ms);
        ASSERT_TRUE(pumped);
        closed = pumped->window_closed;
    }
    EXPECT_TRUE(closed);
    // The client has followed the user's close by itself, so the session is finished without a
    // call to close_editor.
    EXPECT_FALSE(w.client.editor_open());
    EXPECT_TRUE(w.client.finish(w.transport));
}

TEST_F(WindowedEditorWorker, AnInstalledPluginsEditorPaints) {
    const std::filesystem::path bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    // Depends on what the machine has installed, so a missing bundle skips the test instead of
    // failing it.
    if (!std::filesystem::exists(bundle)) {
        GTEST_SKIP() << "zam-plugins is not installed";
    }
    auto worker = EditorWorker::start(bundle);
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->ready.has_view);
    auto& w = *worker;
    auto opened = w.client.open_editor(w.transport, false);
    ASSERT_TRUE(opened) << workereditor::message(opened.error());
    // The size is the plug-in's own choice, so it is only required to be positive.
    EXPECT_GT(opened->first, 0);
    Window window = 0;
    // Painted means more than one colour inside the window.
    EXPECT_TRUE(pump_until(w, [&] {
        auto found = windows_titled(display, DefaultRootWindow(display), "kavlo editor");
        window = found.empty() ? 0 : found.front();
        // Not there yet: the next pump tries again.
        if (window == 0) {
            return false;
        }
        auto pixels = snapshot(display, window, "zamcompx2");
        // With an empty snapshot any_of returns false without calling the lambda, so `front` is
        // never asked of an empty vector.
        return std::ranges::any_of(pixels, [&](std::uint32_t p) { return p != pixels.front(); });
    }));
    EXPECT_TRUE(w.client.close_editor(w.transport));
    EXPECT_TRUE(w.client.finish(w.transport));
}

#endif

}  // namespace
}  // namespace kavlo_isolation::edworker
