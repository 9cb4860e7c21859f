/*
 * Checks the preset browser from its list filters up to the drawn window. The free functions work
 * on plain values: they filter entries by folder and search words, word the counts, and decide
 * from a shell part whether its presets can be looked up. PresetBrowserUi holds what the window
 * keeps between frames, with the factory list as a state that poll moves from loading to ready or
 * failed. The Window tests set up shell and ui first and then run frames, because the body draws
 * from those two.
 */
#include "quova/app/views/presets/preset_browser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/harness.h"
#include "quova/app/presets/preset_files.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_presets {
namespace {

namespace presets = quova_app_presets;

// Braced initialisers are evaluated left to right, so the path is built from name before the next
// element moves it away.
presets::PresetEntry entry(std::string name, std::vector<std::string> folders) {
    return {"/p/" + name + ".vstpreset", std::move(name), std::move(folders), {}, presets::PresetScope::Shared};
}

std::vector<std::string> names(const std::vector<const presets::PresetEntry*>& entries) {
    std::vector<std::string> out;
    for (const auto* e : entries)
        out.push_back(e->name);
    return out;
}

TEST(PresetBrowser, AFolderShowsItsSubfoldersPresetsAndTheSearchNarrowsThem) {
    const std::vector<presets::PresetEntry> entries = {entry("Glass", {"Pads"}), entry("Velvet", {"Pads", "Warm"}),
                                                       entry("Sub", {"Bass"})};
    EXPECT_EQ(names(visible_entries(entries, {"Pads"}, "")), (std::vector<std::string>{"Glass", "Velvet"}));
    EXPECT_EQ(names(visible_entries(entries, {"Pads", "Warm"}, "")), (std::vector<std::string>{"Velvet"}));
    // At the root, warm matches the folder and vel the start of the name, so the words may hit
    // different parts of an entry. On the next line Glass is not found, because the search stays
    // inside Bass.
    EXPECT_EQ(names(visible_entries(entries, {}, "warm vel")), (std::vector<std::string>{"Velvet"}));
    EXPECT_TRUE(visible_entries(entries, {"Bass"}, "glass").empty());
}

TEST(PresetBrowser, CountsAndFactoryNamesReadAsTheMusicianExpects) {
    struct Case {
        std::size_t listed, total;
        const char* text;
    };
    // The total is named while fewer presets are listed than exist, as in 3 of 40; when all 12
    // show, the text is the plain count.
    for (const Case c : {Case{3, 40, "3 of 40 presets"}, Case{1, 1, "1 preset"}, Case{0, 0, "0 presets"},
                         Case{12, 12, "12 presets"}}) {
        EXPECT_EQ(preset_count_text(c.listed, c.total), c.text);
    }
    // Two factory presets may share a name under different numbers, so the count tells when a name
    // alone does not identify one.
    const FactoryPresetRows factory = {{0, "Init"}, {1, "Init"}, {2, "Bass"}};
    EXPECT_EQ(factory_name_count(factory, "Init"), 2U);
    EXPECT_EQ(factory_name_count(factory, "Bass"), 1U);
    // Words match in any order and letter case, and a query of blanks filters nothing out.
    EXPECT_TRUE(factory_preset_matches("Deep Bass", "bass DEEP"));
    EXPECT_FALSE(factory_preset_matches("Deep Bass", "lead"));
    EXPECT_TRUE(factory_preset_matches("Deep Bass", "  "));
}

TEST(PresetBrowser, OnlyADedicatedInstrumentWithAnExactIdentityHasPresets) {
    quova_app_shell::ShellState shell;
    shell.parts.resize(2);
    EXPECT_TRUE(std::holds_alternative<NoInstrument>(browser_target(shell, 0)));
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(
        shell, 0, quova_app_racks::PartInstrument{"0123456789abcdef0123456789abcdef", "/p/Synth.vst3", {}, nullptr}));
    const auto target = browser_target(shell, 0);
    ASSERT_TRUE(std::holds_alternative<presets::PresetTarget>(target));
    // Letter case does not matter for the identity: the part was given lower-case digits and its
    // target equals the upper-case one.
    EXPECT_EQ(std::get<presets::PresetTarget>(target),
              *presets::PresetTarget::vst3("0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_TRUE(quova_app_shell::try_replace_part_instrument(
        shell, 1, quova_app_racks::PartInstrument{"", "/p/Legacy.vst3", {}, nullptr}));
    EXPECT_TRUE(std::holds_alternative<NoExactIdentity>(browser_target(shell, 1)));
}

TEST(PresetBrowser, ReopeningForAnotherPartStartsAFreshSearch) {
    PresetBrowserUi ui;
    ui.open_for(0);
    ui.query = "pad";
    ui.folder = {"Pads"};
    ui.notice = "Could not load it";
    ui.open = false;
    // Opening again for the same part keeps the query and folder but drops the old notice and asks
    // for the current preset to be revealed; another part starts with both empty.
    ui.open_for(0);
    EXPECT_EQ(ui.query, "pad");
    EXPECT_EQ(ui.folder, std::vector<std::string>{"Pads"});
    EXPECT_FALSE(ui.notice);
    EXPECT_TRUE(ui.open && ui.reveal_current);
    ui.open_for(1);
    EXPECT_TRUE(ui.query.empty());
    EXPECT_TRUE(ui.folder.empty());
}

TEST(PresetBrowser, TheFactoryListArrivesFromTheInstrumentOrSaysWhyNot) {
    FactoryPresets factory;
    auto [sender, receiver] = base::make_channel<quova_app_racks_voices::FactoryPresetReply>();
    factory.state = FactoryLoading{std::move(receiver)};
    // poll reports whether the state changed, so it is false while the channel is open and still
    // empty.
    EXPECT_FALSE(factory.poll());
    (void)sender.send(quova_audio::worker_voice::AudioUnitFactoryPresetProbe{{{0, "Init"}, {3, "Preset 3"}}, {}});
    EXPECT_TRUE(factory.poll());
    ASSERT_TRUE(std::holds_alternative<FactoryReady>(factory.state));
    EXPECT_EQ(std::get<FactoryReady>(factory.state).presets, (FactoryPresetRows{{0, "Init"}, {3, "Preset 3"}}));

    // Dropping the sender without a reply closes the channel, which poll has to turn into a
    // failure; otherwise the list would stay loading for good.
    auto [gone, closed] = base::make_channel<quova_app_racks_voices::FactoryPresetReply>();
    factory.state = FactoryLoading{std::move(closed)};
    { auto drop = std::move(gone); }
    EXPECT_TRUE(factory.poll());
    EXPECT_EQ(std::get<FactoryFailed>(factory.state).text, "the instrument host stopped");
}

// Draws the browser for a shell with one part named Piano. The lambda captures the fixture, so
// what a test changes in ui or shell shows in the next frame.
class Window : public ::testing::Test {
  protected:
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 800}};
    PresetBrowserUi ui;
    quova_app_shell::ShellState shell;
    PresetBrowserRequests requests;

    void SetUp() override {
        shell.parts.resize(1);
        shell.parts[0].name = "Piano";
        h.set_body([this](gui::Context& ctx) { preset_browser_window(ctx, ui, shell, {}, std::nullopt, requests); });
    }
};

TEST_F(Window, ATrackWithoutAnInstrumentSaysSoAndDoneCloses) {
    ui.open_for(0);
    h.run();
    EXPECT_TRUE(h.find("Assign an instrument plug-in to this track to browse its presets."));
    EXPECT_FALSE(h.find("Search presets…"));
    ASSERT_TRUE(h.click("Done"));
    h.run();
    EXPECT_FALSE(ui.open);
}

TEST_F(Window, APartPastTheEndClosesTheBrowser) {
    // There is one part, so index 3 names none, as when a track is removed while its browser is
    // open.
    ui.open_for(3);
    h.run();
    EXPECT_FALSE(ui.open);
}

TEST_F(Window, ReopeningRevealsTheCurrentPresetsFolderInTheMiddleOfTheList) {
    namespace files = quova_app_presets::testing;
    files::TempFolder root;
    char folder[16];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(folder, sizeof folder, "Folder %02d", i);
        files::write_file(root.path() / "Vendor" / "Synth" / folder / "Patch.vstpreset",
                          files::vst3_preset(files::synth_class, {{"Comp", "state"}}));
    }
    // The part's instrument carries the same class as the preset files written above, so those
    // files match its target.
    quova_app_shell::install_instrument_racks(
        shell, {quova_app_racks::InstrumentRack::dedicated_compatibility(
                   1, 0, quova_app_racks::PartInstrument{std::string(files::synth_class), "/x/Synth.vst3", {}, {}})});
    // Revealing needs a current preset, so the one in Folder 30 is recorded as loaded on the part.
    ASSERT_TRUE(quova_app_shell::record_part_rack_preset(
        shell, 0,
        {"Patch",
         {"Folder 30"},
         presets::PresetFile{root.path() / "Vendor" / "Synth" / "Folder 30" / "Patch.vstpreset"}}));
    ui.open = true;
    ui.part = 0;
    ui.reveal_current = true;
    ui.library.refresh_roots({{root.path(), presets::PresetScope::User}});
    // Steps frames until the library has loaded and no scan runs. The limit of 2000 rounds with 2
    // ms of sleep gives it at least 4 seconds; after that the checks below fail instead of the
    // test hanging.
    for (int i = 0; i < 2000 && !(ui.library.loaded() && !ui.library.scanning()); ++i) {
        h.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    h.run();
    EXPECT_EQ(ui.folder, std::vector<std::string>{"Folder 30"});
    // The folder stands with its neighbours on both sides in view, not at the list's edge.
    for (const char* seen : {"Folder 30", "Folder 26", "Folder 34"}) {
        const auto row = h.find(seen);
        ASSERT_TRUE(row) << seen;
        EXPECT_TRUE(row->visible) << seen;
    }
}

TEST_F(Window, TheFactoryListsStandWholeInTheirPanels) {
    namespace component = quova_audio::instrument_component;
    auto unit = std::make_shared<const component::InstrumentComponent>(
        component::AudioUnitV2Component{{0x61756d75, 0x51747379, 0x51756f76}, "Quova: Test Synth", 1, std::nullopt});
    quova_app_shell::install_instrument_racks(shell, {quova_app_racks::InstrumentRack::dedicated_compatibility(
                                                         1, 0, quova_app_racks::PartInstrument{"", "", {}, unit})});
    ui.open_for(0);
    h.run();
    ui.factory_mode = true;
    ui.factory.state = FactoryFailed{"the track's instrument is not running right now, so nothing can be listed"};
    h.run();
    const std::string note =
        "Factory presets are read from the track's running instrument: the track's instrument "
        "is not running right now, so nothing can be listed";
    const auto shown = h.find(note);
    const auto all = h.find("All presets");
    const auto factory = h.find("Factory presets");
    const auto heading = h.find("Presets", gui::WidgetRole::Label);
    const auto status = h.find("No preset loaded by Quova yet.");
    ASSERT_TRUE(shown && all && factory && heading && status);
    EXPECT_TRUE(all->visible);
    EXPECT_TRUE(factory->visible);
    EXPECT_TRUE(shown->visible);
    // The note wraps onto a second line inside a panel whose list is 320 high.
    EXPECT_GT(shown->rect.height(), 20);
    EXPECT_LT(shown->rect.max.y, status->rect.min.y);
    // The list and the note both lie between the heading and the status line, so this distance can
    // be no less than the list's height.
    EXPECT_GE(status->rect.min.y - heading->rect.max.y, 320);
}

}  // namespace
}  // namespace quova_app_views_presets
