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
        const std::lock_guard lock(shared->mutex);
        shared->control.reset();
    }
    EXPECT_TRUE(stops(pump));
    EXPECT_EQ(pump.take_failure(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<NoEffectControl>(pump_once(*shared, 8ms)));

    // A new control gets a new pump; dropping the control ends it too.
    auto next = control_without_editors();
    ASSERT_EQ(pump.ensure_running(next), std::nullopt);
    EXPECT_TRUE(pump.running());
    next.reset();
    EXPECT_TRUE(stops(pump));
}

TEST(EffectEditorPump, OnlyThePreparingNoticeIsCleared) {
    std::optional<std::string> notice = "Effects are being prepared after a transport or plugin change.";
    clear_preparing_notice(notice);
    EXPECT_EQ(notice, std::nullopt);
    notice = "Effects are being prepared after a transport or plugin change";
    clear_preparing_notice(notice);
    EXPECT_TRUE(notice);
}

}  // namespace
}  // namespace quova_app_editors
