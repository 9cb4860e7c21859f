/*
 * Drives the effects window through a GUI harness with no real plug-ins or audio behind it.
 * WindowFixture holds the shell, catalogue, preferences and scan flag that the window reads, and
 * redraws from them on each frame, so a test changes a member, runs the harness and then looks
 * widgets up by label. Choices about the view, such as the category or closing, land in the shell
 * state, while changes to a chain come out as an effect action. The fixture records those actions
 * without applying them, so the chain stays as the test set it.
 */
#include "quova/app/views/effects/effects_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_effects {
namespace {

namespace component = quova_audio::instrument_component;
namespace effect = quova_app_shell::effect;
using quova_app_shell::EffectTarget;

// The part of the category after the bar gives the kind the window shows: "Fx|Delay" appears as
// "Delay" in the rows and as the chip "Delay 1". The component repeats the same path and uid, so
// the entry and the effect it would insert agree.
quova_app_catalog::EffectInfo echo(std::string path, std::string uid) {
    quova_app_catalog::EffectInfo e;
    e.uid = std::move(uid);
    e.name = "Echo";
    e.vendor = "Acme";
    e.path = path;
    e.category = "Fx|Delay";
    e.component = std::make_shared<const component::InstrumentComponent>(component::Vst3Component{path, e.uid});
    return e;
}

// All slots share one component, so only the id and name tell them apart in a test.
quova_audio::fx::EffectSlot slot(std::uint64_t id, std::string name, bool bypass = false) {
    return {.id = id,
            .component = component::Vst3Component{"/fx/a.vst3", "A"},
            .name = std::move(name),
            .version = "1",
            .state = {},
            .bypass = bypass};
}

quova_app_shell::PartRow row(std::string name) {
    quova_app_shell::PartRow r;
    r.name = std::move(name);
    return r;
}

// The harness body captures this, so a fixture must stay where it was built. Tests may change the
// public members between runs, because the body reads them afresh each time.
struct WindowFixture {
    // Part indices count from 0: Flute is 0, Oboe is 1, and anything from 2 up names no part.
    quova_app_shell::ShellState shell = quova_app_shell::from_part_rows({row("Flute"), row("Oboe")}, 1);
    std::vector<quova_app_catalog::EffectInfo> effects;
    quova_app_catalog::PluginPreferences preferences;
    bool scanning = false;
    quova_app_shell::NativeShellAction action;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 900}};

    explicit WindowFixture(EffectTarget target) {
        // The target has to be set before the first run, since the window is open only while there
        // is one; Close empties it again.
        shell.effects_ui.target = target;
        h.set_body([this](gui::Context& ctx) {
            // Cleared before each draw, so that a request left from an earlier frame can't pass
            // for a new one.
            action = {};
            const EffectCatalogView view{effects, scanning, false, std::nullopt};
            effects_window(ctx, shell, view, preferences, action);
        });
        h.run();
    }
    // Fills the master chain only, so the window must target the master for these slots to show.
    // The configuration is shared as const, which is why a whole new graph replaces the old one
    // instead of being edited.
    void chain(std::vector<quova_audio::fx::EffectSlot> slots) {
        quova_audio::fx::EffectGraphConfig graph;
        graph.master = std::move(slots);
        shell.effects = std::make_shared<const quova_audio::fx::EffectGraphConfig>(std::move(graph));
        h.run();
    }
    // The request of the frame in which the widget is clicked.
    std::optional<quova_app_shell::EffectAction> click(const gui::WidgetRecord& widget) {
        std::optional<quova_app_shell::EffectAction> seen;
        h.set_body([this, &seen](gui::Context& ctx) {
            action = {};
            const EffectCatalogView view{effects, scanning, false, std::nullopt};
            effects_window(ctx, shell, view, preferences, action);
            // The action is wiped at the start of the next frame, so the request is copied out in
            // the frame that makes it and later frames without one leave the copy alone.
            if (action.effect_action)
                seen = action.effect_action;
        });
        // Clicks the centre of the recorded rectangle, so the record must come from a layout that
        // still holds.
        h.click_at(widget.rect.center());
        h.run();
        return seen;
    }
    bool shows(std::string_view label) const { return h.find(label).has_value(); }
};

TEST(EffectsWindow, APartThatLeftTheScoreShowsAnEmptyPartChain) {
    // Index 7 is past the two parts, so the title falls back to the general "Part effects". The
    // reverb switch belongs to the master chain and must be absent here.
    WindowFixture f({EffectTarget::Kind::Part, 7});
    EXPECT_TRUE(f.shows("Part effects"));
    EXPECT_TRUE(f.shows("No effects inserted"));
    EXPECT_FALSE(f.shows("Built-in instrument reverb"));
    EXPECT_TRUE(f.shows("No effects found"));

    WindowFixture named({EffectTarget::Kind::Part, 1});
    EXPECT_TRUE(named.shows("Effects on Oboe"));
    EXPECT_TRUE(named.shows("Before part volume and pan"));
}

TEST(EffectsWindow, TheMasterChainHasTheReverbSwitchAndTheCloseKeyClosesIt) {
    WindowFixture f({EffectTarget::Kind::Master, 0});
    EXPECT_TRUE(f.shows("Master effects"));
    ASSERT_TRUE(f.shows("Built-in instrument reverb"));
    // The body doesn't carry out actions, so the changed flag shows that the window writes the
    // switch straight into the shell.
    f.h.click("Built-in instrument reverb");
    EXPECT_TRUE(f.shell.reverb);
    f.h.click("Close");
    EXPECT_FALSE(f.shell.effects_ui.target);
}

TEST(EffectsWindow, ScanStateAndSkippedBundlesShowInTheAddSection) {
    WindowFixture f({EffectTarget::Kind::Master, 0});
    // One quarantined path gives the singular "1 bundle"; the second path added further down
    // switches the text to the plural.
    f.preferences.quarantined_paths.insert("/bad.vst3");
    f.scanning = true;
    f.h.run();
    EXPECT_TRUE(f.shows("1 bundle skipped during scan · open Manage plug-ins to retry"));
    ASSERT_TRUE(f.h.find("Scanning…"));
    // During a scan the rescan button stays in place under another label, disabled, with "Stop
    // scan" beside it.
    EXPECT_FALSE(f.h.find("Scanning…")->info.enabled);
    EXPECT_TRUE(f.shows("Stop scan"));
    EXPECT_TRUE(f.shows("Discovering effects…"));

    f.preferences.quarantined_paths.insert("/worse.vst3");
    f.scanning = false;
    f.effects = {echo("/fx/echo.vst3", "E")};
    // The catalogue does hold an effect now, but its uid is disabled, so the text is "No effects
    // enabled" and not "No effects found".
    f.preferences.disabled_uids.insert("E");
    f.h.run();
    EXPECT_TRUE(f.shows("2 bundles skipped during scan · open Manage plug-ins to retry"));
    EXPECT_TRUE(f.shows("No effects enabled"));
    ASSERT_TRUE(f.h.find("Rescan"));
    EXPECT_TRUE(f.h.find("Rescan")->info.enabled);
}

TEST(EffectsWindow, AddInsertsTheShownVersionAndTheChipsFilter) {
    WindowFixture f({EffectTarget::Kind::Part, 0});
    f.effects = {echo("/fx/echo.vst3", "E")};
    f.h.run();
    // A single catalogue entry keeps the label "Add" unambiguous.
    const auto add = f.h.find("Add");
    ASSERT_TRUE(add);
    const auto request = f.click(*add);
    ASSERT_TRUE(request);
    const auto* insert = std::get_if<effect::Insert>(&*request);
    ASSERT_TRUE(insert);
    EXPECT_EQ(insert->target, (EffectTarget{EffectTarget::Kind::Part, 0}));
    EXPECT_EQ(insert->slot.name, "Echo");

    // The chip's label is the category and the number of effects in it, here one. The first click
    // sets the filter and a second click on the same chip clears it.
    ASSERT_TRUE(f.shows("Delay 1"));
    f.h.click("Delay 1");
    EXPECT_EQ(f.shell.effects_ui.category, quova_app_catalog::EffectCategory::Delay);
    f.h.click("Delay 1");
    EXPECT_EQ(f.shell.effects_ui.category, std::nullopt);

    f.shell.effects_ui.query = "  nothing like it ";
    f.h.run();
    EXPECT_TRUE(f.shows("No matching effects"));
}

TEST(EffectsWindow, AnEffectWithoutAMakerShowsItsKindAloneAndTheWindowStaysInTheRoom) {
    WindowFixture f({EffectTarget::Kind::Master, 0});
    auto unnamed = echo("/fx/echo.vst3", "E");
    // Without a vendor the separator has to go too, or the line would begin with " · ".
    unnamed.vendor.clear();
    f.effects = {echo("/fx/tape.vst3", "T"), unnamed};
    f.h.run();
    EXPECT_TRUE(f.shows("Acme · Delay"));
    EXPECT_TRUE(f.shows("Delay"));
    EXPECT_FALSE(f.shows(" · Delay"));

    // In a short window the whole dialog stays above a status bar 40 high.
    gui::Harness h{quova_app_support::theme::font_definitions(), {1000, 640}};
    h.set_body([&f](gui::Context& ctx) {
        gui::SidePanel::bottom("status").exact_size(40).show(ctx, [](gui::Ui&) {});
        const EffectCatalogView view{f.effects, false, false, std::nullopt};
        effects_window(ctx, f.shell, view, f.preferences, f.action);
    });
    h.run();
    const auto placed = h.ctx().memory().area_rect(gui::Id::of("effect_chain"));
    ASSERT_TRUE(placed.has_value());
    EXPECT_GE(placed->min.y, 0);
    // The room ends at 600: the height of 640 less the bar's 40.
    EXPECT_LE(placed->max.y, 600);
}

TEST(EffectSlotRows, KeysRequestTheirChangeOfTheirSlot) {
    WindowFixture f({EffectTarget::Kind::Master, 0});
    // Ids 11 and 12 differ from the positions 0 and 1, so a request that carried an index in place
    // of the id would fail below.
    f.chain({slot(11, "Gain"), slot(12, "Clip", true)});
    EXPECT_TRUE(f.shows("01"));
    EXPECT_TRUE(f.shows("02"));
    const auto ups = f.h.find_all("Move up");
    const auto downs = f.h.find_all("Move down");
    ASSERT_EQ(ups.size(), 2u);
    ASSERT_EQ(downs.size(), 2u);
    // The ends of the chain are closed: the first slot can't move up and the last can't move down.
    EXPECT_FALSE(ups[0].info.enabled);
    EXPECT_TRUE(ups[1].info.enabled);
    EXPECT_TRUE(downs[0].info.enabled);
    EXPECT_FALSE(downs[1].info.enabled);

    const EffectTarget master{EffectTarget::Kind::Master, 0};
    // The last field of Move is true for up. Since the move is only recorded, the order stays
    // Gain, Clip and the following lookups by index still hold.
    EXPECT_EQ(f.click(ups[1]), quova_app_shell::EffectAction(effect::Move{master, 12, true}));
    EXPECT_EQ(f.click(f.h.find_all("Remove")[0]), quova_app_shell::EffectAction(effect::Remove{master, 11}));
    // Clicking a name asks for the opposite of the slot's present bypass: Gain is active, so true;
    // Clip is bypassed, so false.
    EXPECT_EQ(f.click(*f.h.find("Gain")), quova_app_shell::EffectAction(effect::SetBypass{master, 11, true}));
    EXPECT_EQ(f.click(*f.h.find("Clip")), quova_app_shell::EffectAction(effect::SetBypass{master, 12, false}));
    EXPECT_EQ(f.click(f.h.find_all("Editor")[1]), quova_app_shell::EffectAction(effect::OpenEditor{12}));
}

TEST(EffectSlotRows, FaultsAreMarkedAndRetriedWhileTheWindowIsNotBusy) {
    WindowFixture f({EffectTarget::Kind::Master, 0});
    // Faults are matched by slot id, so only Clip of the two rows carries the mark.
    f.shell.effects_ui.faulted = {12};
    f.chain({slot(11, "Gain"), slot(12, "Clip")});
    EXPECT_EQ(f.h.find_all("Faulted · retry to restore this effect").size(), 1u);
    ASSERT_TRUE(f.h.find("Retry effects"));
    EXPECT_EQ(f.click(*f.h.find("Retry effects")), quova_app_shell::EffectAction(effect::Retry{}));

    // While busy, the progress text takes the place of the retry button and the slot keys are
    // disabled, so no second change can be requested.
    f.shell.effects_ui.busy = true;
    f.h.run();
    EXPECT_FALSE(f.shows("Retry effects"));
    EXPECT_TRUE(f.shows("Updating effects…"));
    EXPECT_FALSE(f.h.find_all("Remove")[0].info.enabled);
}

}  // namespace
}  // namespace quova_app_views_effects
