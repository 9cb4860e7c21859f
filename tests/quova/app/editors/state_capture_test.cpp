/*
 * Exercises the capture of a plug-in editor's state, from the messages the link gives for a
 * failing worker up to round trips through a real worker process. A test fills a SharedEditorLink,
 * hands it to spawn_state_capture and reads the outcome through wait_for, as either a
 * CapturedState or a CaptureFailure. The link is shared with the capture thread, and its mutex
 * decides who may take the session out of it. Tests that need the real synth are built only when
 * both the plug-in folder and the worker executable are defined at compile time.
 */
#include "quova/app/editors/state_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/app/presets/preset_files.h"
#include "quova/app/presets/preset_readers.h"
#include "quova/audio/manual_host.h"

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;
namespace wer = kavlo_isolation::workereditorrealtime;
using EditorError = kavlo_isolation::workereditor::WorkerEditorError;

// An empty result covers both a timeout after 60 seconds and a channel that closed without a
// value, so callers assert on it before they look inside the variant.
std::optional<SaveCaptureResult> wait_for(PendingSaveCapture& capture) {
    auto received = capture.result.receive_for(60s);
    if (!received) {
        return std::nullopt;
    }
    return std::move(*received);
}

TEST(EditorLink, WorkerFailuresAreDescribedAndTheFatalOnesEndTheWorker) {
    struct Case {
        wer::WorkerEditorRealtimeError error;
        const char* text;
        bool fatal;
    };
    // An exit status that names a signal turns session_failed into the "crashed its editor
    // process" text; the same error without a status reads "stopped responding".
    kavlo_isolation::workereditor::WorkerExitStatus crash;
    crash.kind = tunla::session::ChildExitStatus::Kind::Signaled;
    crash.signal = 11;
    const Case cases[] = {
        {{EditorError::timed_out("raise_editor")},
         "Synth's editor took too long to answer during raise_editor and was stopped. Your last saved edit is "
         "intact.",
         true},
        {{EditorError::session_failed("pump_editor", crash)},
         "Synth's editor stopped: the plug-in crashed its editor process. Your last saved edit is intact.",
         true},
        {{EditorError::session_failed("pump_editor", std::nullopt)},
         "Synth's editor stopped responding during "
         "pump_editor.",
         true},
        {{EditorError::of(EditorError::Kind::NotOpen)},
         "Could not re-show Synth's editor: no editor is open on "
         "this session",
         false},
    };
    for (const Case& c : cases) {
        // Each case gets its own link, because note_error leaves a fatal error's death on the link
        // and the next case would still see it.
        EditorLink link{std::nullopt, "0123", "Synth", std::nullopt, false};
        EXPECT_EQ(link.note_error("re-show", c.error), c.text);
        EXPECT_EQ(link.death.has_value(), c.fatal) << c.text;
    }
    // A label of nothing but blanks counts as no label, so the name falls back to the id.
    EditorLink blank{std::nullopt, "0123", "  ", std::nullopt, false};
    EXPECT_EQ(blank.name(), "0123");
}

TEST(StateCapture, AnEditorWithoutItsWorkerIsReportedClosed) {
    // A fresh link holds no combined session, so the capture finds no worker to take and must
    // answer with a failure instead of waiting.
    auto link = std::make_shared<SharedEditorLink>();
    auto capture = spawn_state_capture({"0123", "Synth", "/p.vst3", std::nullopt, link, 0, {}});
    const auto result = wait_for(capture);
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<CaptureFailure>(*result));
    EXPECT_EQ(std::get<CaptureFailure>(*result).text, "The plug-in editor closed while capturing its state.");
    // The index counts from zero, so this is the fourth outcome; a link with a live session gives
    // one of the outcomes named by type in the next test.
    EXPECT_EQ(try_drain_gestures(*link, false, "Synth").index(), 3U);
}

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

// Looks up the test plug-in's class id once from the bundle's own factory, so that a test can open
// several workers on the same class, each with a state of its choice.
struct Synth {
    std::filesystem::path bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    kavlo::id::ClassId class_id;
    Synth() {
        auto module = kavlo::module::Module::open(bundle);
        EXPECT_TRUE(module);
        auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
        class_id = kavlo::factory::first_processing_class(classes)->class_id;
    }

    /// A silent audition of the synth in a real combined worker, linked as an open editor is.
    std::shared_ptr<SharedEditorLink> open(std::optional<std::vector<std::uint8_t>> state) const {
        ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
        // The worker's path is in the environment only around this call, so the call has to stay
        // between the setenv and the unsetenv.
        auto opened = quova_audio::audition::open_editor_realtime_selected_class(
            bundle, class_id, std::move(state), std::nullopt, std::nullopt, quova_audio::backend::AutomaticOutput{});
        ::unsetenv("QUOVA_VST3_WORKER");
        EXPECT_TRUE(opened) << opened.error();
        auto link = std::make_shared<SharedEditorLink>();
        link->link.label = "Quova Test Synth";
        // Control and audition travel as one session, which a capture later takes out of the link
        // as a whole.
        link->link.combined.emplace(CombinedEditorSession{std::move(opened->control), std::move(opened->audition)});
        return link;
    }
};

TEST(StateCapture, ACapturedStateReopensAsTheSameState) {
    // Declared first and so destroyed last, after the link and the session it may still hold.
    quova_audio_tests::WithHost host({});
    const Synth synth;
    auto link = synth.open(std::nullopt);
    auto drained = try_drain_gestures(*link, false, "Quova Test Synth");
    EXPECT_TRUE(std::holds_alternative<DrainedEdits>(drained) || std::holds_alternative<DrainUnsupported>(drained));

    auto capture = spawn_state_capture({"", "Quova Test Synth", synth.bundle.string(), std::nullopt, link, 0, {}});
    const auto first = wait_for(capture);
    ASSERT_TRUE(first);
    // The text after the assertion is evaluated only when it fails, so std::get on the failure
    // does not throw for a good capture.
    ASSERT_TRUE(std::holds_alternative<CapturedState>(*first)) << std::get<CaptureFailure>(*first).text;
    const auto& state = std::get<CapturedState>(*first).state;
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->bytes().empty());
    // The capture has used up the session: the link stays, but it no longer has a worker.
    EXPECT_FALSE(link->link.combined);
    // The result is already delivered, so a cancel comes too late to stop anything.
    EXPECT_EQ(cancel_capture(capture), CaptureCancel::RunsToItsEnd);

    // Reopened with the captured state, the plug-in gives back the very same bytes.
    const std::vector<std::uint8_t> bytes(state->bytes().begin(), state->bytes().end());
    auto reopened = synth.open(bytes);
    // The last field is the state to compare with, here the one the worker was opened with.
    auto again =
        spawn_state_capture({"", "Quova Test Synth", synth.bundle.string(), std::nullopt, reopened, 0, *state});
    const auto second = wait_for(again);
    ASSERT_TRUE(second);
    ASSERT_TRUE(std::holds_alternative<CapturedState>(*second)) << std::get<CaptureFailure>(*second).text;
    // An empty state inside CapturedState is a success that says nothing changed, not a failed
    // capture.
    EXPECT_FALSE(std::get<CapturedState>(*second).state);
}

TEST(StateCapture, APresetFileLoadsIntoTheWorkerAsItsState) {
    quova_audio_tests::WithHost host({});
    const Synth synth;
    auto link = synth.open(std::nullopt);
    auto capture = spawn_state_capture({"", "Quova Test Synth", synth.bundle.string(), std::nullopt, link, 0, {}});
    const auto captured = wait_for(capture);
    ASSERT_TRUE(captured && std::holds_alternative<CapturedState>(*captured));
    const auto& state = *std::get<CapturedState>(*captured).state;

    // The synth's state with its first parameter moved (the state holds a magic, a count, then an id and a
    // double per parameter), stored as a preset file, read back for the synth's class and loaded into a worker.
    std::string edited(state.bytes().begin(), state.bytes().end());
    // The first parameter's double follows 12 bytes of magic, count and id and takes 8 more, so
    // the edit needs 12 + 8 = 20 bytes.
    ASSERT_GE(edited.size(), 20U);
    const double moved = 0.123456;
    // Copied bytewise because offset 12 in a string's buffer need not be aligned for a double.
    std::memcpy(edited.data() + 12, &moved, sizeof moved);
    namespace pt = quova_app_presets::testing;
    pt::TempFolder folder;
    const auto file = folder.path() / "Quova" / "Synth" / "Warm.vstpreset";
    const std::string class_text = synth.class_id.text();
    pt::write_file(file, pt::vst3_preset(class_text, {{"Comp", edited}}));
    const auto loaded =
        quova_app_presets::preset_component_state(file, *quova_app_presets::PresetTarget::vst3(class_text));
    ASSERT_TRUE(loaded) << loaded.error().display();
    auto reopened = synth.open(*loaded);
    // Comparing with the unedited state makes a worker that ignored the preset report no change,
    // which the check on restored would catch.
    auto again = spawn_state_capture({"", "Quova Test Synth", synth.bundle.string(), std::nullopt, reopened, 0, state});
    const auto second = wait_for(again);
    ASSERT_TRUE(second);
    ASSERT_TRUE(std::holds_alternative<CapturedState>(*second)) << std::get<CaptureFailure>(*second).text;
    const auto& restored = std::get<CapturedState>(*second).state;
    ASSERT_TRUE(restored);  // not the state the editor was opened with in the first worker
    EXPECT_EQ(std::string(restored->bytes().begin(), restored->bytes().end()), edited);
}

TEST(StateCapture, ACaptureAbandonedBeforeItTakesTheWorkerLeavesTheEditorOpen) {
    quova_audio_tests::WithHost host({});
    const Synth synth;
    auto link = synth.open(std::nullopt);
    std::optional<PendingSaveCapture> capture;
    {
        // Holding the link as the pump does keeps the capture thread from taking the worker meanwhile.
        const std::lock_guard lock(link->mutex);
        capture = spawn_state_capture({"", "Quova Test Synth", synth.bundle.string(), std::nullopt, link, 0, {}});
        // Set while the lock is still held, so the capture thread sees the flag before it can
        // reach the session; after the unlock the two would race.
        capture->cancel_flag->store(true);
    }
    // An abandoned capture sends no failure value, its channel just closes.
    EXPECT_EQ(capture->result.receive_for(60s).error(), base::ReceiveError::Closed);
    const std::lock_guard lock(link->mutex);
    ASSERT_TRUE(link->link.combined);
    // The untaken session is still the test's to end. Moving from the optional's content leaves
    // the optional engaged, hence the reset that follows.
    auto finished = finish_with_note_offs(std::move(*link->link.combined), {}, 0);
    link->link.combined.reset();
    EXPECT_TRUE(finished) << finished.error();
}

#endif

}  // namespace
}  // namespace quova_app_editors
