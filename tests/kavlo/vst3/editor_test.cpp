// Editors attached in process to a window of our own on a private X server, driven only by the run loop the
// host objects hand out: our synth's editor and one editor we did not write must paint.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "kavlo/plugins.h"
#include "kavlo/script.h"
#include "kavlo/vst3/controller/session.h"
#include "kavlo/vst3/hostside/plug_frame.h"
#include "kavlo/vst3/hostside/run_loop.h"
#include "kavlo/x_window.h"
#include "kavlo/xvfb.h"

namespace kavlo::controller {
namespace {

using kavlo::testing::component_id;
using kavlo::testing::Kind;
using kavlo::testing::Script;
using kavlo::testing::scripted_factory;

constexpr std::uint32_t kBackground = 0x123456;

class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!xvfb_.running()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        window_ = kavlo::testing::XWindow::open(400, 300, kBackground);
        ASSERT_TRUE(window_);
    }

    /// Turns the run loop until the pixel differs from the background, or gives up after a generous bound.
    std::uint32_t painted(int x, int y) {
        auto& loop = hostside::run_loop::RunLoop::shared();
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::uint32_t seen = kBackground;
        while (std::chrono::steady_clock::now() < give_up) {
            loop.turn(std::chrono::milliseconds(20));
            window_->sync();
            seen = window_->pixel(x, y);
            if (seen != kBackground) {
                break;
            }
        }
        return seen;
    }

    /// Opens the view of a session's controller in our window.
    void attach(ControllerInner& inner) {
        auto view = vst::Ref<vst::IPlugView>::adopt(inner.controller()->createView(vst::kEditorViewName));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->isPlatformTypeSupported(vst::kPlatformTypeX11EmbedWindowID), vst::kResultOk);
        frame_ = hostside::plug_frame::make_plug_frame();
        ASSERT_EQ(view->setFrame(frame_->frame()), vst::kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(window_->id()), vst::kPlatformTypeX11EmbedWindowID),
                  vst::kResultOk);
        inner.view() = OpenView{std::move(view), frame_, true};
    }

    kavlo::testing::Xvfb xvfb_;
    std::unique_ptr<kavlo::testing::XWindow> window_;
    hostside::HostRef<hostside::plug_frame::PlugFrameObject> frame_;
};

TEST_F(Editor, OurSynthPaintsItsGainAndAsksForItsSize) {
    Script script;
    auto inner = open_session(scripted_factory(Kind::Synth, script), component_id(Kind::Synth), {}, 64,
                              prepared::ProcessMode::Offline, prepared::SampleFormat::F32, false)
                     .value();
    attach(inner);
    EXPECT_EQ(painted(10, 10), 0x8050A0u);  // a gain of 0.5
    EXPECT_TRUE(frame_->resize_requested);
    EXPECT_EQ(frame_->requested_size, (vst::ViewRect{0, 0, 320, 200}));
    EXPECT_FALSE(hostside::run_loop::RunLoop::shared().empty());
    EXPECT_TRUE(inner.close_sequence());  // removes the attached view, which unregisters its handlers
    EXPECT_TRUE(hostside::run_loop::RunLoop::shared().empty());
}

TEST_F(Editor, AnEditorWeDidNotWritePaints) {
    const std::filesystem::path bundle = "/usr/lib/vst3/ZamComp.vst3";
    if (!std::filesystem::exists(bundle)) {
        GTEST_SKIP() << "zam-plugins is not installed";
    }
    auto module = module::Module::open(bundle).value();
    kavlo::testing::keep_installed_bundle_mapped(bundle);
    auto factory = factory::PluginFactory::from_module(module);
    auto plugin = factory::first_processing_class(factory.classes().value()).value();
    auto inner = open_session(factory, plugin.class_id, {}, 64, prepared::ProcessMode::Offline,
                              prepared::SampleFormat::F32, false)
                     .value();
    attach(inner);
    EXPECT_NE(painted(40, 40), kBackground);
    // It found the run loop through the frame, by the interface's identifier as we declare it.
    EXPECT_FALSE(hostside::run_loop::RunLoop::shared().empty());
    EXPECT_TRUE(inner.close_sequence());
    EXPECT_TRUE(hostside::run_loop::RunLoop::shared().empty());
}

}  // namespace
}  // namespace kavlo::controller
