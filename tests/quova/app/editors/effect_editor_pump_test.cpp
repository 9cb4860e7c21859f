/*
 * Exercises the background pump that serves effect editors, from its start until its control
 * disappears. The first tests use a control without editors and need neither worker nor display;
 * the last, built only when a worker executable is configured, opens the editor of an installed
 * plug-in. Test and pump share a holder with a mutex, so the tests lock it before touching a
 * control that a pump is serving.
 */
#include "quova/app/editors/effect_editor_pump.h"

#include <gtest/gtest.h>

#include <thread>

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;
using quova_audio::effect_graph::EffectGraphControl;

std::shared_ptr<SharedEffectControl> control_without_editors() {
    auto shared = std::make_shared<SharedEffectControl>();
    shared->control.emplace(quova_audio::fx::EffectGraphConfig{},
                            std::vector<quova_audio::effect_graph::EffectEditor>{},
                            std::make_shared<quova_audio::effect_graph::GraphHealth>(std::vector<std::uint64_t>{}));
    return shared;
}

// Polls for about two seconds, because the pump ends on its own thread some time after its control
// has gone. The last read decides, so a pump that stops during the final wait still counts.
bool stops(const EffectEditorPump& pump) {
    for (int i = 0; i < 400 && pump.running(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    return !pump.running();
}

TEST(EffectEditorPump, ServesOneControlUntilItIsHandedBack) {
    auto shared = control_without_editors();
    EXPECT_TRUE(std::holds_alternative<EffectsPumped>(pump_once(*shared, 8ms)));
    EffectEditorPump pump;
    ASSERT_EQ(pump.ensure_running(shared), std::nullopt);
    EXPECT_TRUE(pump.running());
    EXPECT_EQ(pump.ensure_running(shared), std::nullopt);  // the same control: no second thread
    {
        // The pump reads the control from its own thread, hence the lock. The holder itself stays
        // alive, which sets this case apart from the dropped holder further down.
        const std::lock_guard lock(shared->mutex);
        shared->control.reset();
    }
    EXPECT_TRUE(stops(pump));
    // Handing the control back is a normal end and leaves no failure behind.
    EXPECT_EQ(pump.take_failure(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<NoEffectControl>(pump_once(*shared, 8ms)));

    // A new control gets a new pump; dropping the control ends it too.
    auto next = control_without_editors();
    ASSERT_EQ(pump.ensure_running(next), std::nullopt);
    EXPECT_TRUE(pump.running());
    // This is the test's only reference, so the pump must not keep the holder alive by itself.
    next.reset();
    EXPECT_TRUE(stops(pump));
}

TEST(EffectEditorPump, OnlyThePreparingNoticeIsCleared) {
    std::optional<std::string> notice = "Effects are being prepared after a transport or plugin change.";
    clear_preparing_notice(notice);
    EXPECT_EQ(notice, std::nullopt);
    // Only the final full stop is missing, yet the text is kept: the notice must match to its last
    // character.
    notice = "Effects are being prepared after a transport or plugin change";
    clear_preparing_notice(notice);
    EXPECT_TRUE(notice);
}

}  // namespace
}  // namespace quova_app_editors

#if defined(QUOVA_WORKER_EXECUTABLE)

#include <cstdlib>
#include <filesystem>

#include "kavlo/vst3/factory.h"
#include "kavlo/vst3/module.h"
#include "quova/audio/effect_worker.h"

namespace quova_app_editors {
namespace {

using namespace std::chrono_literals;
namespace fx = quova_audio::fx;
namespace fxg = quova_audio::effect_graph;

/// An installed compressor on the master chain, its worker started as the application starts it.
std::optional<fxg::PreparedEffectGraph> prepared_compressor(const std::filesystem::path& bundle) {
    auto module = kavlo::module::Module::open(bundle);
    if (!module) {
        return std::nullopt;
    }
    auto classes = kavlo::factory::PluginFactory::from_module(*module).classes().value();
    fx::EffectGraphConfig config;
    // The slot's id, 3, is the one later passed to open_editor.
    config.master.push_back(
        fx::EffectSlot{3,
                       quova_audio::instrument_component::Vst3Component{
                           bundle, kavlo::factory::first_processing_class(classes)->class_id.text()},
                       "ZamCompX2",
                       "",
                       {},
                       false});
    auto prepared = fxg::prepare_effect_graph(
        config, 48000, 512, std::filesystem::absolute(QUOVA_WORKER_EXECUTABLE).string(), fxg::worker_effect_opener());
    EXPECT_TRUE(prepared) << prepared.error().text;
    if (!prepared) {
        return std::nullopt;
    }
    return std::move(*prepared);
}

bool editor_open(SharedEffectControl& shared) {
    const std::lock_guard lock(shared.mutex);
    // A missing control and a failed pass both count as not open.
    return shared.control && shared.control->pump_editors(1ms).value_or(false);
}

TEST(EffectEditorPump, ARealEffectsEditorStaysServedUntilItsGraphIsCaptured) {
    const std::filesystem::path bundle = "/usr/lib/vst3/ZamCompX2.vst3";
    if (!std::filesystem::exists(bundle)) {
        GTEST_SKIP() << "zam-plugins is not installed";
    }
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    auto prepared = prepared_compressor(bundle);
    ASSERT_TRUE(prepared);
    // Graph and control part ways here: the pump serves the control while the graph waits, and the
    // capture below needs both again.
    auto graph = std::move(prepared->graph);
    auto shared = quova_app_playback::share_effect_control(std::move(prepared->control));
    EffectEditorPump pump;
    ASSERT_EQ(pump.ensure_running(shared), std::nullopt);
    {
        const std::lock_guard lock(shared->mutex);
        // The pump is already running, so it has to pick up an editor that opens after its start.
        auto opened = shared->control->open_editor(3);
        ASSERT_TRUE(opened) << opened.error().text;
    }
    std::this_thread::sleep_for(300ms);  // a dozen passes of the pump
    EXPECT_TRUE(pump.running());
    EXPECT_EQ(pump.take_failure(), std::nullopt);
    EXPECT_TRUE(editor_open(*shared));

    auto captured = quova_app_playback::DetachedEffects{std::move(graph), shared}.capture();
    ASSERT_TRUE(captured) << captured.error().text;
    ASSERT_EQ(captured->master.size(), 1u);
    EXPECT_FALSE(captured->master[0].state.empty()) << "the compressor's state came back from its worker";
    // The test still holds the shared holder, so the pump cannot be ending because the holder was
    // dropped; it ends because of the capture.
    EXPECT_TRUE(stops(pump));
    EXPECT_EQ(pump.take_failure(), std::nullopt);
}

}  // namespace
}  // namespace quova_app_editors

#endif
