// The editor controller with a real combined worker hosting our test synth, its editor shown on the X display.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/app/editors/assignment_match.h"
#include "quova/app/editors/plugin_editor_controller.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/audio/manual_host.h"

// Last: Xlib's macros would spoil the headers above.
#include <X11/Xlib.h>

#if defined(QUOVA_TEST_PLUGIN_DIR) && defined(QUOVA_WORKER_EXECUTABLE)

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;
using quova_app_shell::ShellState;

/// The synth's state: a magic, a count, then an id and a double per parameter; its gain is the first.
constexpr std::size_t kGainOffset = 12;

class ControllerWithWorker : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        // One connection for the whole suite: an X server that loses its last client resets, and refuses
        // connections meanwhile (as it may still do once, after the workers of earlier tests went).
        for (int attempt = 0; attempt < 100 && display_ == nullptr; ++attempt) {
            display_ = XOpenDisplay(nullptr);
            if (display_ == nullptr) {
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_NE(display_, nullptr);
        ::setenv("QUOVA_VST3_WORKER", std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).c_str(), 1);
        auto module = kavlo::module::Module::open(bundle_);
        ASSERT_TRUE(module);
        auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
        const std::string class_text = kavlo::factory::first_processing_class(classes)->class_id.text();
        // The device runs so that the worker laps and an edit reaches the plug-in's processor.
        stepping_ = std::thread([this] {
            while (!stop_stepping_.load()) {
                (void)host_.host().device(0)->step();
                std::this_thread::sleep_for(2ms);
            }
        });
        shell_.parts.resize(1);
        ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(
            shell_, 0, quova_app_racks::PartInstrument{class_text, bundle_, {}, nullptr}));
    }
    static void TearDownTestSuite() {
        if (display_) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    void TearDown() override {
        stop_stepping_.store(true);
        if (stepping_.joinable()) {
            stepping_.join();
        }
        ::unsetenv("QUOVA_VST3_WORKER");
    }

    template <class Done>
    bool tick_until(Done done, std::chrono::seconds limit = 60s) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            controller_.tick(shell_);
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void open_editor() {
        controller_.open_selected_with_rack(0, std::nullopt, shell_, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(tick_until([&] { return !controller_.pending_open; }));
        ASSERT_TRUE(controller_.session) << controller_.error.value_or("");
    }

    /// Waits for the Save's capture to end, ticking the controller as the frame does.
    CapturePoll save(std::uint64_t revision) {
        CapturePoll outcome = CapturePoll::Running;
        tick_until([&] {
            outcome = controller_.poll_save_capture(shell_, revision);
            return outcome != CapturePoll::Running;
        });
        return outcome;
    }

    /// The editor window's view: the first child of the window the worker titles "kavlo editor".
    Window editor_view() {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window view = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && view == 0; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, "kavlo editor") == 0) {
                    Window* inner = nullptr;
                    unsigned inner_count = 0;
                    XQueryTree(display_, children[i], &root, &parent, &inner, &inner_count);
                    view = inner_count > 0 ? inner[0] : 0;
                    if (inner) {
                        XFree(inner);
                    }
                }
                XFree(name);
            }
        }
        if (children) {
            XFree(children);
        }
        return view;
    }

    [[nodiscard]] std::span<const std::uint8_t> part_state() const {
        return (*shell_.part_instruments)[0]->state.bytes();
    }

    quova_audio_tests::WithHost host_{{platform_audio::ManualDeviceSpec{}}};
    std::atomic<bool> stop_stepping_{false};
    std::thread stepping_;
    std::filesystem::path bundle_ = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    static inline Display* display_ = nullptr;
    ShellState shell_;
    PluginEditorController controller_;
};

TEST_F(ControllerWithWorker, AParameterEditedInTheEditorIsSavedIntoTheShell) {
    open_editor();
    EXPECT_EQ(controller_.held_part(), 0U);
    Window view = 0;
    ASSERT_TRUE(tick_until([&] { return (view = editor_view()) != 0; }, 20s));

    // A click three quarters along the synth's view sets its gain as one edit gesture.
    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.window = view;
    click.xbutton.x = 240;
    click.xbutton.y = 100;
    XSendEvent(display_, view, False, ButtonPressMask, &click);
    XSync(display_, False);
    ASSERT_TRUE(tick_until([&] { return controller_.session && controller_.session->edit_count >= 3; }, 20s));
    EXPECT_TRUE(controller_.session->edits_reported);

    const auto revision = instrument_revision(shell_);
    ASSERT_TRUE(controller_.begin_save_capture());
    EXPECT_EQ(save(revision), CapturePoll::Applied) << controller_.error.value_or("");
    EXPECT_FALSE(controller_.session);  // saving closes the editor
    ASSERT_GE(part_state().size(), kGainOffset + sizeof(double));
    double gain = 0;
    std::memcpy(&gain, part_state().data() + kGainOffset, sizeof gain);
    EXPECT_EQ(gain, 0.75);
}

TEST_F(ControllerWithWorker, ASaveOverlappingAnEditorCloseGetsTheCapturedState) {
    open_editor();
    const auto revision = instrument_revision(shell_);
    ASSERT_TRUE(controller_.begin_save_capture());
    controller_.close(shell_);
    // The close reaches the end of the shared capture first; the Save still learns that it succeeded.
    ASSERT_TRUE(tick_until([&] { return controller_.idle() && !controller_.save_capture; }));
    EXPECT_EQ(controller_.poll_save_capture(shell_, revision), CapturePoll::Applied) << controller_.error.value_or("");
    EXPECT_FALSE(part_state().empty());
    EXPECT_FALSE(controller_.error);
}

TEST_F(ControllerWithWorker, ASaveAndTheQuitCheckWaitingForOneCaptureBothLearnItSucceeded) {
    open_editor();
    const auto revision = instrument_revision(shell_);
    ASSERT_TRUE(controller_.begin_save_capture());
    ASSERT_TRUE(controller_.begin_save_capture());
    EXPECT_EQ(save(revision), CapturePoll::Applied) << controller_.error.value_or("");
    EXPECT_EQ(controller_.poll_save_capture(shell_, revision), CapturePoll::Applied);
    EXPECT_FALSE(part_state().empty());
}

TEST_F(ControllerWithWorker, ASaveGivenUpAfterTheCaptureTookTheWorkerStillLandsTheState) {
    open_editor();
    ASSERT_TRUE(controller_.begin_save_capture());
    const auto taken = controller_.save_capture->worker_taken;
    const auto until = Clock::now() + 30s;
    while (!taken->load() && Clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(taken->load());
    // Too late to abandon: the worker is being finished, so the frame polls the capture to its end.
    controller_.cancel_save_capture();
    EXPECT_TRUE(controller_.tick_polls_cancelled_capture);
    ASSERT_TRUE(controller_.save_capture);
    EXPECT_FALSE(controller_.save_capture->cancel_flag->load());
    ASSERT_TRUE(tick_until([&] { return !controller_.save_capture && !controller_.tick_polls_cancelled_capture; }));
    EXPECT_FALSE(controller_.session);
    EXPECT_FALSE(part_state().empty());
    EXPECT_FALSE(controller_.error);
}

TEST_F(ControllerWithWorker, APartReassignedWhileItsStateIsCapturedKeepsItsNewInstrument) {
    open_editor();
    const auto revision = instrument_revision(shell_);
    ASSERT_TRUE(controller_.begin_save_capture());
    const std::vector<std::uint8_t> chosen{1, 2, 3};
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(
        shell_, 0,
        quova_app_racks::PartInstrument{"", "/plugins/Other.vst3", quova_app_racks::SharedPluginState(chosen),
                                        nullptr}));
    EXPECT_EQ(save(revision), CapturePoll::Failed);
    EXPECT_EQ(controller_.error, "The plug-in assignment changed while Save was capturing state.");
    EXPECT_FALSE(controller_.session);
    EXPECT_EQ((*shell_.part_instruments)[0]->path, "/plugins/Other.vst3");
    EXPECT_TRUE(std::ranges::equal(part_state(), chosen));
}

}  // namespace
}  // namespace quova_app_editors

#endif
