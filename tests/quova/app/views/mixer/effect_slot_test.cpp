/*
 * Draws one effect slot for a part and one for the master, clicks each and checks which chain the
 * shell then targets. A slot reads its chain from the effect graph in the shell and writes the
 * chosen target back to the shell, so no audio output takes part.
 */
#include "quova/app/views/mixer/effect_slot.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_mixer {
namespace {

using quova_app_shell::EffectTarget;
namespace fx = quova_audio::fx;

fx::EffectSlot slot(std::uint64_t id) {
    return fx::EffectSlot{
        id, quova_audio::instrument_component::Vst3Component{"/fx/Plate.vst3", "0001"}, "Plate", "1.0", {}, false};
}

TEST(EffectSlot, ClickOpensTheEffectsWindowOnThatStripsChain) {
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows(std::vector<quova_app_shell::PartRow>(3), 1);
    auto graph = std::make_shared<fx::EffectGraphConfig>();
    graph->parts.resize(3);
    // Only the third part has effects, and its two entries give the count in "FX · 2". The
    // master's chain is left empty, which is why its slot reads "+ FX".
    graph->parts[2] = {slot(1), slot(2)};
    shell.effects = graph;
    const EffectTarget part2{EffectTarget::Kind::Part, 2};
    const EffectTarget master{};

    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 600}};
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            effect_slot(ui, gui::Rect::ltrb(20, 20, 80, 35), shell, part2);
            effect_slot(ui, gui::Rect::ltrb(120, 20, 180, 35), shell, master);
        });
    });
    h.run();
    ASSERT_TRUE(h.find("FX · 2"));
    ASSERT_TRUE(h.find("+ FX"));
    EXPECT_FALSE(shell.effects_ui.target);
    ASSERT_TRUE(h.click("FX · 2"));
    EXPECT_EQ(shell.effects_ui.target, part2);
    ASSERT_TRUE(h.click("+ FX"));
    EXPECT_EQ(shell.effects_ui.target, master);
}

}  // namespace
}  // namespace quova_app_views_mixer
