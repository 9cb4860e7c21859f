/*
 * Covers the way from preset folders on disk to the lists a user sees. A scan walks the roots into
 * an index of directories, reusing records from an earlier index, and entries for one plug-in are
 * then picked out, sorted, searched and grouped into folders. The last test runs the library
 * object, which scans in the background and hands over results when polled. Most tests build real
 * files in a temporary folder, so directory times and links behave as they do in use.
 */
#include "quova/app/presets/preset_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quova/app/presets/preset_files.h"

namespace quova_app_presets {
namespace {

using namespace testing;
namespace fs = std::filesystem;

PresetTarget synth() {
    return *PresetTarget::vst3(synth_class);
}

// Always carries an Info chunk. With empty attributes that chunk holds no name, so the preset goes
// by its file name.
std::string named_preset(std::string_view attributes, std::string_view class_id = synth_class) {
    return vst3_preset(class_id, {{"Info", info_xml(attributes)}, {"Comp", "state"}});
}

std::vector<std::string> names_of(const std::vector<PresetEntry>& entries) {
    std::vector<std::string> names;
    for (const PresetEntry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

// Starts from an empty index, so no earlier record can be reused.
PresetIndex scan_one(const fs::path& root, PresetScope scope = PresetScope::User) {
    return PresetIndex::scan({{root, scope}}, PresetIndex{});
}

TEST(PresetLibrary, StandardRootsAreTheUsersThenTheMachinesFolders) {
    EXPECT_EQ(standard_roots("/home/ana"),
              (std::vector<PresetRoot>{{"/home/ana/.vst3/presets", PresetScope::User},
                                       {"/usr/share/vst3/presets", PresetScope::Shared},
                                       {"/usr/local/share/vst3/presets", PresetScope::Shared}}));
    // Without a home folder the user's root is left out, and the shared roots keep their order.
    EXPECT_EQ(standard_roots(std::nullopt),
              (std::vector<PresetRoot>{{"/usr/share/vst3/presets", PresetScope::Shared},
                                       {"/usr/local/share/vst3/presets", PresetScope::Shared}}));
}

TEST(PresetLibrary, PlacesFilesBelowThePluginsOwnFolder) {
    const std::vector<PresetRoot> roots{{"/home/ana/.vst3/presets", PresetScope::User}};
    // The first two folders below the root stand for vendor and plug-in and are dropped, so
    // Vendor/Synth/Pads/Warm leaves Pads and Warm.
    EXPECT_EQ(place_under_root("/home/ana/.vst3/presets/Vendor/Synth/Pads/Warm/Soft.vstpreset", roots),
              (PresetPlace{PresetScope::User, {"Pads", "Warm"}}));
    EXPECT_EQ(place_under_root("/home/ana/.vst3/presets/Vendor/Synth/Soft.vstpreset", roots),
              (PresetPlace{PresetScope::User, {}}));
    // A file too shallow to have vendor and plug-in folders is still placed, with no folders.
    EXPECT_EQ(place_under_root("/home/ana/.vst3/presets/Soft.vstpreset", roots), (PresetPlace{PresetScope::User, {}}));
    // "presetsX" begins with the root's text but is a different folder, so whole path components
    // must be compared.
    EXPECT_EQ(place_under_root("/home/ana/.vst3/presetsX/Vendor/Synth/A/Soft.vstpreset", roots), std::nullopt);
}

TEST(PresetLibrary, ScanIndexesOnlyVisiblePresetFilesAndReadsTheirDescription) {
    TempFolder folder;
    const fs::path synth_dir = folder.path() / "Vendor" / "Synth";
    // One file covers several rules: the extension and class id ignore case, a later Name replaces
    // an earlier one, values are trimmed, a blank category counts as absent, and an unknown
    // attribute is ignored.
    write_file(synth_dir / "Pads" / "Pad.VSTPreset",
               named_preset(R"(<Attribute id="Name" value="First" type="string"/>)"
                            R"(<Attribute id="Name" value=" Warm Pad "/><Attribute id="MusicalCategory" value="  "/>)"
                            R"(<Attribute id="MusicalInstrument" value="Keys"/><Attribute id="Other" value="x"/>)",
                            "0123456789abcdef0123456789abcdef"));
    write_file(synth_dir / "Pads" / "Pad.vstpreset.bak", named_preset(""));
    write_file(synth_dir / ".hidden.vstpreset", named_preset(""));
    write_file(synth_dir / ".cache" / "Inside.vstpreset", named_preset(""));
    // The signature is right but the rest is no container, so the file must be skipped without
    // ending the scan.
    write_file(synth_dir / "Broken.vstpreset", "VST3 is not enough");
    write_file(synth_dir / "Plain.vstpreset", vst3_preset(synth_class, {{"Comp", "state"}}));
    // A description with a document type declaration is not used, so the entry is called "Doctype"
    // after its file and not "Declared".
    write_file(synth_dir / "Doctype.vstpreset",
               vst3_preset(synth_class, {{"Info",
                                          "<!DOCTYPE MetaInfo []><MetaInfo><Attribute id=\"Name\" "
                                          "value=\"Declared\"/></MetaInfo>"}}));
    // A chunk of exactly the limit is read; one byte more leaves the preset named after its file.
    const std::string attribute = R"(<Attribute id="Name" value="Big"/>)";
    std::string big = info_xml(attribute);
    // The spaces go in before the closing tag, which keeps the XML well formed while bringing the
    // chunk to exactly 262144 bytes. The extra space for PastLimit makes 262145.
    big.insert(big.size() - std::string_view("</MetaInfo>").size(), 262144 - big.size(), ' ');
    write_file(synth_dir / "AtLimit.vstpreset", vst3_preset(synth_class, {{"Info", big}}));
    write_file(synth_dir / "PastLimit.vstpreset", vst3_preset(synth_class, {{"Info", big + " "}}));
    // Following this link would list Warm Pad a second time, under Linked.
    fs::create_directory_symlink(synth_dir / "Pads", synth_dir / "Linked");

    const PresetIndex index = PresetIndex::scan(
        {{folder.path() / "missing", PresetScope::Shared}, {folder.path(), PresetScope::User}}, PresetIndex{});
    EXPECT_FALSE(index.dirs.contains(folder.path() / "missing"));
    EXPECT_FALSE(index.dirs.contains(synth_dir / ".cache"));
    EXPECT_FALSE(index.dirs.contains(synth_dir / "Linked"));
    EXPECT_FALSE(index.truncated);

    const std::vector<PresetEntry> entries = entries_for_target(index, synth());
    // The four entries directly in the plug-in's folder come before the one in Pads, which is why
    // the last entry is the pad. The backup, the hidden files, the broken file and the linked copy
    // are absent.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"Big", "Doctype", "PastLimit", "Plain", "Warm Pad"}));
    const PresetEntry& pad = entries.back();
    EXPECT_EQ(pad.folders, std::vector<std::string>{"Pads"});
    EXPECT_EQ(pad.scope, PresetScope::User);
    EXPECT_EQ(pad.meta, (PresetMeta{.instrument = "Keys"}));
    EXPECT_TRUE(entries_for_target(index, *PresetTarget::vst3(std::string(32, 'A'))).empty());
}

TEST(PresetLibrary, AudioUnitPresetsAreReadUpToTheirLimit) {
    TempFolder folder;
    const fs::path dir = folder.path() / "Maker" / "Unit";
    const std::string preset = aupreset(integer(1), integer(2), integer(3), "<string>Bell</string>");
    std::string at_limit = preset;
    // Newlines after the closing tag leave the property list valid, so length is the only
    // difference: exactly 4 MiB here, and one byte more for PastLimit.
    at_limit.append(4 * 1024 * 1024 - preset.size(), '\n');
    write_file(dir / "Bell.aupreset", preset);
    write_file(dir / "AtLimit.aupreset", at_limit);
    write_file(dir / "PastLimit.aupreset", at_limit + "\n");
    const auto entries = entries_for_target(scan_one(folder.path()), PresetTarget::audio_unit(1, 2, 3));
    // Both accepted files carry the name Bell. The one past the limit is missing altogether,
    // whereas an oversized VST3 description costs a preset only its name.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"Bell", "Bell"}));
}

TEST(PresetLibrary, RescanReadsOnlyDirectoriesThatChanged) {
    TempFolder folder;
    const fs::path dir = folder.path() / "Vendor" / "Synth";
    write_file(dir / "A.vstpreset", named_preset(R"(<Attribute id="Name" value="Alpha"/>)"));
    const PresetIndex first = scan_one(folder.path());
    // Rewriting a file in place leaves its directory's time alone, so the old record stands.
    write_file(dir / "A.vstpreset", named_preset(R"(<Attribute id="Name" value="Changed"/>)"));
    // The previous index is passed in, and a directory whose time matches its record is not read
    // again.
    const PresetIndex second = PresetIndex::scan(first.roots, first);
    EXPECT_EQ(names_of(entries_for_target(second, synth())), std::vector<std::string>{"Alpha"});
    // Adding a file changes the directory.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write_file(dir / "B.vstpreset", named_preset(R"(<Attribute id="Name" value="Beta"/>)"));
    const PresetIndex third = PresetIndex::scan(first.roots, second);
    // A changed directory is read again as a whole, so the earlier rewrite of A shows up now
    // together with the new B.
    EXPECT_EQ(names_of(entries_for_target(third, synth())), (std::vector<std::string>{"Beta", "Changed"}));
}

TEST(PresetLibrary, ScanStopsAtItsLimit) {
    TempFolder folder;
    const fs::path dir = folder.path() / "Vendor" / "Synth";
    fs::create_directories(dir / "Later");
    write_file(dir / "Later" / "Never.vstpreset", named_preset(""));
    const std::string preset = named_preset("");
    // The inclusive bound writes one file more than the limit, which is the smallest number that
    // sets the truncated flag here.
    for (std::size_t i = 0; i <= most_indexed_presets; ++i) {
        write_file(dir / ("P" + std::to_string(i) + ".vstpreset"), preset);
    }
    const PresetIndex index = scan_one(folder.path());
    EXPECT_TRUE(index.truncated);
    EXPECT_EQ(index.dirs.at(dir).presets.size(), most_indexed_presets);
    // The directory's own files use up the limit, so the scan ends with no record of the
    // subfolder.
    EXPECT_FALSE(index.dirs.contains(dir / "Later"));
}

// The default path serves tests that do not look at paths. The description is left empty for a
// test to fill in.
PresetEntry entry(std::string name, std::vector<std::string> folders, PresetScope scope = PresetScope::User,
                  std::string path = "/p") {
    return {std::move(path), std::move(name), std::move(folders), {}, scope};
}

TEST(PresetLibrary, EntriesSortByFolderThenNameThenScope) {
    std::vector<PresetEntry> entries{
        entry("b", {"Pads"}), entry("Same", {"Pads", "Warm"}, PresetScope::User, "/u"),
        entry("A", {"Pads"}), entry("Same", {"Pads", "Warm"}, PresetScope::Shared, "/s"),
        entry("z", {}),
    };
    sort_entries(entries);
    // Entries without a folder come first, and a folder comes before its subfolders. The two Same
    // entries tie on folder and name, so scope decides, and the shared one moves ahead although it
    // was listed second.
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"z", "A", "b", "Same", "Same"}));
    EXPECT_EQ(entries[3].scope, PresetScope::Shared);

    // A folder's count includes its subfolders: x in Pads/Warm and y in Pads make 2 for Pads and 1
    // for Warm.
    EXPECT_EQ(folder_tree({entry("x", {"Pads", "Warm"}), entry("y", {"Pads"})}),
              (std::vector<PresetFolder>{{{"Pads"}, 2}, {{"Pads", "Warm"}, 1}}));
}

TEST(PresetLibrary, SearchNeedsEveryWordSomewhere) {
    const PresetEntry named = entry("Warm Pad 2", {});
    const PresetEntry foldered = entry("Soft", {"Pads", "Warm"});
    PresetEntry described = entry("Soft", {});
    described.meta.category = "Piano";
    // Case, extra spaces and word order do not matter. The second entry matches through its
    // folders alone, although they are in the order Pads, Warm.
    for (const char* query : {"  warm   PAD ", "warm pad"}) {
        EXPECT_TRUE(named.matches(query));
        EXPECT_TRUE(foldered.matches(query));
    }
    // The words may be found in different fields, here "piano" in the category and "soft" in the
    // name.
    EXPECT_TRUE(described.matches("piano soft"));
    EXPECT_FALSE(named.matches("warm bass"));
    EXPECT_TRUE(named.matches(""));
    EXPECT_TRUE(named.matches(" \t "));
}

TEST(PresetLibrary, FindsAnEntryByTheEndOfItsPath) {
    const std::vector<PresetEntry> entries{entry("a", {}, PresetScope::User, "/r/V/S/Pads/One.vstpreset"),
                                           entry("b", {}, PresetScope::User, "/r/V/S/Keys/One.vstpreset")};
    // Both files have the same name, so only the folder before it tells them apart. An empty tail
    // fits every path and gives the first entry.
    EXPECT_EQ(entry_by_path_tail(entries, {"Keys", "One.vstpreset"}), &entries[1]);
    EXPECT_EQ(entry_by_path_tail(entries, {}), &entries[0]);
    EXPECT_EQ(entry_by_path_tail(entries, {"Bass", "One.vstpreset"}), nullptr);
}

// Stops at the first poll that reports a finished scan. It gives up after 2000 waits of 5 ms,
// roughly 10 s, so that a stuck scan does not loop here forever.
void poll_until_loaded(PresetLibrary& library) {
    for (int i = 0; i < 2000 && !library.poll(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(PresetLibrary, OnlyTheLatestRescanAskedForDuringAScanRuns) {
    TempFolder folder;
    for (const char* root : {"one", "two", "three"}) {
        write_file(folder.path() / root / "V" / "S" / (std::string(root) + ".vstpreset"), named_preset(""));
    }
    PresetLibrary library;
    EXPECT_FALSE(library.loaded());
    // The first request starts a scan at once. The second has to wait, and the third takes its
    // place, so "two" is never scanned.
    library.refresh_roots({{folder.path() / "one", PresetScope::User}});
    library.refresh_roots({{folder.path() / "two", PresetScope::User}});
    library.refresh_roots({{folder.path() / "three", PresetScope::User}});
    poll_until_loaded(library);
    ASSERT_TRUE(library.loaded());
    // The running scan is not abandoned for the newer request: its result is delivered first, and
    // the waiting scan is then already under way.
    EXPECT_EQ(names_of(*library.entries_for(synth())), std::vector<std::string>{"one"});
    EXPECT_TRUE(library.scanning());
    poll_until_loaded(library);
    const auto entries = library.entries_for(synth());
    EXPECT_EQ(names_of(*entries), std::vector<std::string>{"three"});
    EXPECT_EQ(library.entries_for(synth()), entries);  // served from the cache
    const auto folders = library.folders_for(synth());
    EXPECT_EQ(*folders, folder_tree(*entries));
    EXPECT_EQ(library.folders_for(synth()), folders);  // built once, not on every frame that shows them
    EXPECT_FALSE(library.scanning());
}

}  // namespace
}  // namespace quova_app_presets
