/*
 * Covers the choice of a default preset for a rack whose plug-in has no state yet. A rack is
 * reduced to a preset target, the target is looked up among the curated defaults, and the row
 * found is resolved against the preset roots to give a load. Other tests cover the list of pending
 * loads, which decides whether a curated load may start, and the screenshot script read through an
 * injected environment lookup. The missing-default test relies on process-wide state.
 */
#include "quova/app/presets/curated_presets.h"

#include <gtest/gtest.h>

#include <map>

#include "quova/app/presets/preset_files.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/audio/instrument_component.h"

namespace quova_app_presets {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using quova_app_racks::InstrumentRack;
using quova_app_racks::PartInstrument;
using quova_app_racks::SharedPluginState;

constexpr std::string_view grand_class = "82b1ba7f65394ae1a7e1be7deeae58bb";
const fs::path grand_file =
    fs::path("Steinberg Media Technologies") / "The Grand 3" / "02 Model D" / "Player" / "Nicely EQed.vstpreset";

// The part's identifier is left empty, so the class can come only from the component. The state is
// empty by default, which is what lets a curated load apply.
InstrumentRack rack_of(std::string_view class_id, SharedPluginState state = {}) {
    auto component = std::make_shared<const quova_audio::instrument_component::InstrumentComponent>(
        quova_audio::instrument_component::Vst3Component{"/plugins/Grand.vst3", std::string(class_id)});
    return InstrumentRack::dedicated_compatibility(1, 0, PartInstrument{"", "/plugins/Grand.vst3", state, component});
}

TEST(CuratedPresets, ARackNamesItsPluginByComponentOrByIdentifier) {
    EXPECT_EQ(PresetTarget::for_rack(rack_of(grand_class)), PresetTarget::vst3(grand_class));
    // With a null component the identifier is the only source of the class, and the same target
    // must result.
    const auto by_uid =
        InstrumentRack::dedicated_compatibility(1, 0, PartInstrument{std::string(grand_class), "/p.vst3", {}, nullptr});
    EXPECT_EQ(PresetTarget::for_rack(by_uid), PresetTarget::vst3(grand_class));
    const auto nameless = InstrumentRack::dedicated_compatibility(1, 0, PartInstrument{"", "/p.vst3", {}, nullptr});
    EXPECT_EQ(PresetTarget::for_rack(nameless), std::nullopt);
}

TEST(CuratedPresets, OnlyTheCuratedVst3ClassHasADefault) {
    ASSERT_NE(curated_default(*PresetTarget::vst3(grand_class)), nullptr);
    // Thirty-two A's are a well-formed class id, so dereferencing the target is valid and the null
    // result means that no curated row exists for it.
    EXPECT_EQ(curated_default(*PresetTarget::vst3(std::string(32, 'A'))), nullptr);
    EXPECT_EQ(curated_default(PresetTarget::audio_unit(1, 2, 3)), nullptr);
}

TEST(CuratedPresets, TheMachinesCopyWinsOverTheUsersAndOnlyRegularFilesCount) {
    TempFolder folder;
    // The user's root comes first in the list, yet the shared copy must win later on, so scope
    // outranks list order.
    const std::vector<PresetRoot> roots{{folder.path() / "user", PresetScope::User},
                                        {folder.path() / "broken", PresetScope::Shared},
                                        {folder.path() / "dir", PresetScope::Shared},
                                        {folder.path() / "shared", PresetScope::Shared}};
    const CuratedDefault& row = *curated_default(*PresetTarget::vst3(grand_class));
    EXPECT_EQ(row.resolve(roots), std::nullopt);

    // A directory and a dangling link now sit at the preset's path under two shared roots. Both
    // would outrank the user's copy if the mere presence of the name counted.
    fs::create_directories(folder.path() / "dir" / grand_file);
    fs::create_directories((folder.path() / "broken" / grand_file).parent_path());
    fs::create_symlink(folder.path() / "nowhere", folder.path() / "broken" / grand_file);
    write_file(folder.path() / "user" / grand_file, "preset");
    EXPECT_EQ(row.resolve(roots), folder.path() / "user" / grand_file);
    write_file(folder.path() / "shared" / grand_file, "preset");
    EXPECT_EQ(row.resolve(roots), folder.path() / "shared" / grand_file);

    const auto load = curated_load_for(rack_of(grand_class), roots);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->path, folder.path() / "shared" / grand_file);
    // The vendor and plug-in folders are left out, so only the two folders below "The Grand 3"
    // remain.
    EXPECT_EQ(load->folders, (std::vector<std::string>{"02 Model D", "Player"}));
    EXPECT_EQ(load->name, "Nicely EQed");
    // A plug-in that already holds state keeps it.
    EXPECT_EQ(curated_load_for(rack_of(grand_class, SharedPluginState({1, 2})), roots), std::nullopt);
}

TEST(CuratedPresets, AMissingDefaultIsReportedOncePerProcess) {
    TempFolder folder;
    const std::vector<PresetRoot> roots{{folder.path(), PresetScope::User}};
    ::testing::internal::CaptureStderr();
    // The report is remembered for the life of the process, so this must be the first
    // curated_load_for call to miss the default. The earlier test calls it only once a copy is
    // installed. A new test that misses it sooner would use up the message expected here.
    EXPECT_EQ(curated_load_for(rack_of(grand_class), roots), std::nullopt);
    EXPECT_EQ(curated_load_for(rack_of(grand_class), roots), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quova: curated default preset Steinberg Media Technologies/The Grand 3/02 Model D/Player/Nicely "
              "EQed.vstpreset is not installed; keeping the plug-in's own default\n");
}

TEST(CuratedPresets, TheNewestLoadOfAPartWinsAndAUserLoadStandsAgainstACuratedOne) {
    std::vector<PendingPresetLoad> pending;
    begin_pending_load(pending, {0, true});
    begin_pending_load(pending, {1, false});
    // Part 0 has only a curated load pending, which does not block another curated one. Part 1 has
    // a user's load pending, which does.
    EXPECT_TRUE(curated_load_may_start(pending, 0));
    EXPECT_FALSE(curated_load_may_start(pending, 1));
    // The new load for part 0 replaces the old one and goes to the end, so the list changes from
    // parts 0, 1 to parts 1, 0. The curated entry is gone, and the user's load now blocks part 0.
    begin_pending_load(pending, {0, false});
    ASSERT_EQ(pending.size(), 2U);
    EXPECT_EQ(pending[0].part, 1U);
    EXPECT_FALSE(pending[1].curated);
    EXPECT_FALSE(curated_load_may_start(pending, 0));
}

// The reader is given a plain function, so the fake environment lives at namespace scope, and each
// test step sets it before reading.
std::map<std::string, std::string> environment;
const char* lookup(const char* name) {
    const auto found = environment.find(name);
    // The pointer refers to the string inside the map and is valid only until that entry changes.
    return found == environment.end() ? nullptr : found->second.c_str();
}

TEST(CuratedPresets, ScreenshotScriptReadsOnlyWhileScripting) {
    environment = {{"QUOVA_SCREENSHOT_PRESET_PLUGIN", "Grand"}};
    EXPECT_EQ(read_preset_screenshot_script(lookup), std::nullopt);
    environment = {{"QUOVA_SCREENSHOT", "1"},
                   {"QUOVA_SCREENSHOT_PRESET_PLUGIN", "Grand"},
                   {"QUOVA_SCREENSHOT_PRESET_LOAD", "Player/Nicely EQed.vstpreset"},
                   {"QUOVA_SCREENSHOT_PRESETS", "\xFF"},
                   {"QUOVA_SCREENSHOT_PRESET_FORMAT", "AU"}};
    // The byte FF cannot occur in UTF-8, so that variable reads as absent, just like one that is
    // not set. The format is compared exactly: "AU" leaves the flag false, and "au" below sets it.
    EXPECT_EQ(read_preset_screenshot_script(lookup),
              (PresetScreenshotScript{"Grand", "Player/Nicely EQed.vstpreset", std::nullopt, std::nullopt, false}));
    environment["QUOVA_SCREENSHOT_PRESET_FORMAT"] = "au";
    EXPECT_TRUE(read_preset_screenshot_script(lookup)->audio_unit);
    // The plug-in name is required, so an unreadable one drops the whole script and not just the
    // one field.
    environment["QUOVA_SCREENSHOT_PRESET_PLUGIN"] = "\xFF";
    EXPECT_EQ(read_preset_screenshot_script(lookup), std::nullopt);
}

}  // namespace
}  // namespace quova_app_presets
