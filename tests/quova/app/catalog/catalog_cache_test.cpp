/*
 * Checks how a catalog of probed plug-in bundles is read, validated, changed and written back, and
 * how the fingerprint of modification time and size ties stored data to one state of a bundle. The
 * fixture tests work on files in a temporary folder, while the others build entries in memory
 * around a path that need not exist. The small builders give records that pass validation, so a
 * test can change one property and lay the outcome to it. Time 7 and size 9 recur as the
 * fingerprint of the pretend bundle, and a layout measured at another fingerprint must be refused.
 */
#include "quova/app/catalog/catalog_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/read_file.h"
#include "temp_folder.h"

namespace quova_app_catalog {
namespace {

namespace fs = std::filesystem;

// Validation wants the hexadecimal digits in upper case: the same digits in lower case are refused
// as an entry's uid and as a layout's.
constexpr const char* kUid = "0123456789ABCDEF0123456789ABCDEF";
// Must differ from kUid, because one uid in both the instrument and the effect list makes an entry
// invalid.
constexpr const char* kOtherUid = "FEDCBA9876543210FEDCBA9876543210";

class CatalogFile : public ::testing::Test {
  protected:
    // Only the folder is created here. The catalog file does not exist until a test writes or
    // saves it.
    void SetUp() override {
        dir = quova_app_catalog_tests::make_temp_folder("quova-catalog");
        file = dir / "vst3-catalog.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    // The stream is a temporary, so it is flushed and closed when the statement ends, before the
    // code under test opens the file. Earlier content is replaced, and binary mode keeps bytes
    // such as 0xff as given.
    void write(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    // A failed read gives the same empty string as an empty file, so two equal results do not by
    // themselves prove that the file exists.
    [[nodiscard]] std::string read() const { return base::read_file(file, 1 << 24).value_or(""); }

    fs::path dir;
    fs::path file;
};

// The hosting library version is filled in because validation refuses a record that carries
// another version or none.
CatalogRecord record(std::string uid, const fs::path& path) {
    CatalogRecord r;
    r.uid = std::move(uid);
    r.name = "Synth";
    r.vendor = "Quova";
    r.path = path;
    r.capabilities.provenance.kavlo_version = std::string(kHostingLibraryVersion);
    return r;
}

// Version 2 is also what replace_plugin_bundle stamps on the entries it stores, so these look like
// freshly scanned ones.
CatalogEntry entry_with(std::vector<CatalogRecord> records, std::vector<CatalogEffectRecord> effects = {}) {
    CatalogEntry e;
    e.mtime_secs = 7;
    e.size = 9;
    e.records = std::move(records);
    e.effects = std::move(effects);
    e.role_scan_version = 2;
    return e;
}

const fs::path kBundle = "/plugins/Synth.vst3";

// An entry document with one instrument record whose one field is spliced in.
std::string entry_json(const std::string& record_extra, const std::string& capabilities_extra = "") {
    // Both extras are spliced in after a complete member, so each must begin with a comma:
    // record_extra follows the path, capabilities_extra follows the provenance object.
    return R"({"entries": {"/plugins/Synth.vst3": {"mtime_secs": 1, "size": 2, "role_scan_version": 2,
      "records": [{"uid": ")" +
           std::string(kUid) + R"(", "name": "S", "vendor": "V", "path": "/plugins/Synth.vst3")" + record_extra +
           R"(, "capabilities": {"provenance": {"kavlo_version": "0.10.2"})" + capabilities_extra + "}}]}}}";
}

TEST_F(CatalogFile, UnreadableDocumentsReadAsEmpty) {
    // The last three texts are well-formed JSON with a single bad field: an output without
    // is_main, a number where has_gui needs a boolean, and a negative bus count. One such field is
    // enough to make the whole document read as empty, not just the record that holds it.
    for (const std::string& text :
         std::vector<std::string>{"", "plain text", "\xff\xfe{}", R"({"entries": {}} trailing)",
                                  entry_json("", R"(, "audio_outputs": [{"index": 0, "channel_count": 2,
                                 "is_default_active": true}])"),
                                  entry_json(R"(, "has_gui": 1)"), entry_json("", R"(, "audio_output_buses": -1)")}) {
        write(text);
        EXPECT_TRUE(InstrumentCatalog::load_from(file).entries.empty()) << text;
    }
    // A file that does not exist gives an empty catalog too, so a first start needs no special
    // case.
    EXPECT_TRUE(InstrumentCatalog::load_from(dir / "absent.json").entries.empty());
}

TEST_F(CatalogFile, ReadsDefaultsUnknownKeysAndTheOlderSingleRecord) {
    // The unknown key "colour" must be ignored, and the output leaves out its name, which then
    // reads as empty. Its is_main flag is present, since leaving that out would reject the
    // document.
    write(entry_json(R"(, "colour": "red")", R"(, "audio_outputs": [{"index": 0, "channel_count": 2,
        "is_main": true, "is_default_active": true}])"));
    auto catalog = InstrumentCatalog::load_from(file);
    ASSERT_EQ(catalog.entries.size(), 1u);
    const auto& bus = catalog.entries.begin()->second.records[0].capabilities.audio_outputs.at(0);
    EXPECT_EQ(bus.name, "");
    EXPECT_EQ(bus.channel_count, 2u);

    // This shape holds one object under "record" instead of a list, and has no time, size or
    // role_scan_version. It becomes a list of one with version 0. The record's path ends in a
    // separator and still counts as the same bundle.
    write(R"({"entries": {"/plugins/Synth.vst3": {"record": {"uid": ")" + std::string(kUid) +
          R"(", "path": "/plugins/Synth.vst3/", "capabilities": {"provenance": {"kavlo_version": "0.10.2"}}}}}})");
    catalog = InstrumentCatalog::load_from(file);
    ASSERT_EQ(catalog.entries.size(), 1u);
    EXPECT_EQ(catalog.entries.begin()->second.records.size(), 1u);
    EXPECT_EQ(catalog.entries.begin()->second.role_scan_version, 0u);
}

TEST_F(CatalogFile, TheLaterOfTwoSpellingsOfABundleWins) {
    std::string later = entry_json("");
    // The new time goes in front of the old one, and the next statement cuts the old one out. The
    // search there includes the digit 1, so it passes over the inserted 5 and the entry ends up
    // with one mtime_secs.
    later.insert(later.find("\"mtime_secs\": 1"), "\"mtime_secs\": 5, ");
    later.erase(later.find("\"mtime_secs\": 1, "), std::string("\"mtime_secs\": 1, ").size());
    // The first 13 characters of the document are {"entries": { and are dropped, so that the rest
    // continues the object opened here. Both keys name the same path once the doubled separator is
    // folded, and the second one carries time 5.
    std::string text = R"({"entries": {"/plugins//Synth.vst3": {"mtime_secs": 1}, )" + later.substr(13);
    write(text);
    auto catalog = InstrumentCatalog::load_from(file);
    ASSERT_EQ(catalog.entries.size(), 1u);
    EXPECT_EQ(catalog.entries.begin()->second.mtime_secs, 5u);
}

TEST_F(CatalogFile, SavedCatalogReadsBackEqualInTheStoredLayout) {
    InstrumentCatalog catalog;
    auto instrument = record(kUid, kBundle);
    instrument.capabilities.audio_output_buses = 1;
    instrument.capabilities.audio_outputs.push_back({0, "Main", 2, true, true});
    // The route leads from channel 3 of event input bus 0 to channel 1 of audio output bus 0. It
    // is the one place where this catalog holds media types, which the text check for "event"
    // relies on.
    instrument.capabilities.routing.push_back(
        {{BusMediaType::Event, BusDirection::Input, 0, 3}, {BusMediaType::Audio, BusDirection::Output, 0, 1}});
    instrument.capabilities.units.push_back({1, 0, "Part 1"});
    CatalogEffectRecord effect{record(kOtherUid, kBundle), "1.0", "Fx|EQ"};
    catalog.entries[kBundle] = entry_with({instrument}, {effect});
    // The folder "nested" does not exist yet, so saving has to create it.
    catalog.save_to(dir / "nested" / "vst3-catalog.json");
    auto text = base::read_file(dir / "nested" / "vst3-catalog.json", 1 << 20).value();
    // Equality after reading back would still hold if reader and writer changed their layout
    // together. The text checks that follow pin the stored form itself.
    EXPECT_EQ(InstrumentCatalog::load_from(dir / "nested" / "vst3-catalog.json"), catalog);
    // These 45 characters fix the indent of two spaces per level and the bundle path as the
    // entry's key.
    EXPECT_EQ(text.substr(0, 45), "{\n  \"entries\": {\n    \"/plugins/Synth.vst3\": {");
    EXPECT_NE(text.find("\"media_type\": \"event\""), std::string::npos);
    // An instrument's empty texts are left out; an effect's are always written.
    EXPECT_EQ(text.find("\"version\": \"\""), std::string::npos);
    EXPECT_NE(text.find("\"version\": \"1.0\""), std::string::npos);
    EXPECT_NE(text.find("\"sub_categories\": \"Fx|EQ\""), std::string::npos);
    EXPECT_EQ(text.back(), '}');
    // No temporary sibling may remain next to the catalog after a successful save.
    EXPECT_FALSE(fs::exists(dir / "nested" / "vst3-catalog.json.tmp"));
}

TEST_F(CatalogFile, AFailedSaveLeavesTheOldFile) {
    write("old");
    InstrumentCatalog catalog;
    // The byte 0xff is not valid UTF-8, so this path cannot be stored as JSON text and the save
    // has to give up. Since no result is looked at here, the untouched old content is the
    // evidence.
    catalog.entries[fs::path("/plugins/\xff.vst3")] = entry_with({record(kUid, "/plugins/\xff.vst3")});
    catalog.save_to(file);
    EXPECT_EQ(read(), "old");
    // A plain file stands where a parent folder is needed, so creating "sub" fails. The save must
    // put up with that without throwing.
    fs::path blocked = dir / "plain-file";
    std::ofstream(blocked) << "x";
    InstrumentCatalog{}.save_to(blocked / "sub" / "vst3-catalog.json");
    EXPECT_FALSE(fs::exists(blocked / "sub"));
}

TEST(CatalogValidity, KeepsOrDropsEachEntryByItsRules) {
    // The record inside is valid and uses the other uid, so the sub-categories text alone decides
    // the rows built from it.
    auto effect = [](std::string sub) { return CatalogEffectRecord{record(kOtherUid, kBundle), "", std::move(sub)}; };
    auto with_version = [](std::size_t bytes) {
        auto r = record(kUid, kBundle);
        r.version.assign(bytes, 'v');
        return r;
    };
    auto lowercase = record("0123456789abcdef0123456789abcdef", kBundle);
    auto old_host = record(kUid, kBundle);
    old_host.capabilities.provenance.kavlo_version = "0.10.1";
    auto no_host = record(kUid, kBundle);
    no_host.capabilities.provenance.kavlo_version.reset();
    // The two buses differ in their flags but share index 0, which is enough for a refusal. The
    // next record shows that the rule applies within one list: an input and an output may both
    // have index 0.
    auto twice = record(kUid, kBundle);
    twice.capabilities.audio_inputs = {{0, "", 2, true, true}, {0, "", 2, false, false}};
    auto in_and_out = record(kUid, kBundle);
    in_and_out.capabilities.audio_inputs = {{0, "", 2, true, true}};
    in_and_out.capabilities.audio_outputs = {{0, "", 2, true, true}};
    auto index_256 = record(kUid, kBundle);
    index_256.capabilities.audio_outputs = {{256, "", 2, true, true}};
    auto negative_channel = record(kUid, kBundle);
    negative_channel.capabilities.routing.push_back(
        {{BusMediaType::Audio, BusDirection::Input, 0, -1}, {BusMediaType::Audio, BusDirection::Output, 0, 0}});
    // Each name alone is below 65536 bytes, but together they have 70000, so it is the sum that
    // breaks the limit.
    auto long_names = record(kUid, kBundle);
    long_names.capabilities.units = {{1, 0, std::string(40000, 'n')}, {2, 0, std::string(30000, 'n')}};

    struct Case {
        const char* what;
        CatalogEntry entry;
        bool valid;
    };
    // The row named "256 classes" repeats one uid 256 times. Because 256 distinct classes are
    // accepted further down, its refusal comes from the repeats and not from the count. The row
    // "effect marked both" shows that case and blanks around the separator do not matter, and that
    // the instrument mark is tolerated on an effect when the effect mark stands beside it.
    std::vector<Case> cases{
        {"no classes", entry_with({}), false},
        {"256 classes", entry_with(std::vector<CatalogRecord>(256, record(kUid, kBundle))), false},
        {"version of 65536 bytes", entry_with({with_version(65536)}), true},
        {"version of 65537 bytes", entry_with({with_version(65537)}), false},
        {"lower-case uid", entry_with({lowercase}), false},
        {"trailing separator", entry_with({record(kUid, "/plugins/Synth.vst3/")}), true},
        {"another bundle", entry_with({record(kUid, "/plugins/Other.vst3")}), false},
        {"uid of instrument and effect", entry_with({record(kOtherUid, kBundle)}, {effect("Fx")}), false},
        {"effect marked instrument", entry_with({}, {effect("Instrument|Synth")}), false},
        {"effect marked both", entry_with({}, {effect(" instrument | FX ")}), true},
        {"other host version", entry_with({old_host}), false},
        {"no host version", entry_with({no_host}), false},
        {"repeated bus index", entry_with({twice}), false},
        {"index 0 in two lists", entry_with({in_and_out}), true},
        {"bus index 256", entry_with({index_256}), false},
        {"negative channel", entry_with({negative_channel}), false},
        {"names over 64 KiB", entry_with({long_names}), false},
    };
    // 256 distinct classes are kept; one more is too many.
    std::vector<CatalogRecord> many;
    for (int i = 0; i < 257; ++i) {
        // Room for 32 digits and the terminating zero. The format pads with zeros and writes upper
        // case, so 255 becomes thirty zeros and FF, a valid uid different from all others in the
        // loop.
        char uid[33];
        std::snprintf(uid, sizeof uid, "%032X", i);
        many.push_back(record(uid, kBundle));
    }
    cases.push_back({"257 distinct classes", entry_with(many), false});
    // The case above holds its own copy of the list, so removing the last record here leaves that
    // case at 257.
    many.pop_back();
    cases.push_back({"256 distinct classes", entry_with(many), true});
    for (const auto& c : cases)
        EXPECT_EQ(catalog_entry_is_valid(kBundle, c.entry), c.valid) << c.what;
}

// The version "9.9" is not the hosting library's, so a stored record with the right version must
// have been stamped by the store. Leaving out the declared count means that the probe made no
// statement about its number of outputs.
InstrumentInfo probed(std::string uid, std::vector<RackAudioBusEvidence> outputs = {},
                      std::optional<std::uint32_t> declared = {}) {
    InstrumentInfo info;
    info.uid = std::move(uid);
    info.name = "Synth";
    info.path = kBundle;
    info.capabilities.audio_outputs = std::move(outputs);
    info.capabilities.audio_output_buses = declared;
    info.capabilities.provenance.kavlo_version = "9.9";
    return info;
}

// Indices run from 0 without a gap, as a layout must have them to be accepted. The third name is
// blank.
std::vector<RackAudioBusEvidence> four_outputs() {
    return {{0, "st.1", 2, true, true},
            {1, "st.2", 2, false, false},
            {2, "", 2, false, false},
            {3, "st.4", 2, false, false}};
}

TEST(CatalogMaintenance, StoringAProbeStampsItAndKeepsAConfirmedLayout) {
    InstrumentCatalog catalog;
    // A probe without any class is refused, whether the catalog is empty as here or already has
    // the bundle, as below, where the old entry must survive.
    EXPECT_FALSE(catalog.replace_plugin_bundle(kBundle, 7, 9, {}, {}));
    ASSERT_TRUE(catalog.replace_plugin_bundle(kBundle, 7, 9, {probed(kUid)}, {}));
    const auto& stored = catalog.entries.at(kBundle);
    EXPECT_EQ(stored.role_scan_version, 2u);
    // Time and size come from the call's arguments and the version from the hosting library,
    // replacing what the probe brought.
    EXPECT_EQ(stored.records[0].capabilities.provenance,
              (CapabilityProvenance{7, 9, std::string(kHostingLibraryVersion)}));
    EXPECT_FALSE(catalog.replace_plugin_bundle(kBundle, 7, 9, {}, {}));
    EXPECT_TRUE(catalog.entries.contains(kBundle));

    ASSERT_TRUE(catalog.replace_class_runtime_output_layout({kBundle, 7, 9, kUid, four_outputs()}));
    // The same fingerprint and a probe that reports no outputs: the four measured ones and their
    // count are carried over to the new record.
    auto again = catalog;
    ASSERT_TRUE(again.replace_plugin_bundle(kBundle, 7, 9, {probed(kUid)}, {}));
    EXPECT_EQ(again.entries.at(kBundle).records[0].capabilities.audio_outputs.size(), 4u);
    EXPECT_EQ(again.entries.at(kBundle).records[0].capabilities.audio_output_buses, 4u);
    // Time 8 instead of 7 means the bundle has changed, so the measured layout no longer applies
    // and is dropped.
    auto changed = catalog;
    ASSERT_TRUE(changed.replace_plugin_bundle(kBundle, 8, 9, {probed(kUid)}, {}));
    EXPECT_TRUE(changed.entries.at(kBundle).records[0].capabilities.audio_outputs.empty());
    // The fingerprint matches, but the new probe declares two outputs, which contradicts the four
    // measured, so these are not carried over.
    auto declares_two = catalog;
    ASSERT_TRUE(declares_two.replace_plugin_bundle(kBundle, 7, 9, {probed(kUid, {}, 2)}, {}));
    EXPECT_TRUE(declares_two.entries.at(kBundle).records[0].capabilities.audio_outputs.empty());

    // The path is given with a doubled and a trailing separator and must still match the stored
    // key. An empty list then removes everything.
    catalog.retain_paths({fs::path("/plugins//Synth.vst3/")});
    EXPECT_EQ(catalog.entries.size(), 1u);
    catalog.retain_paths({});
    EXPECT_TRUE(catalog.entries.empty());
}

TEST(RuntimeOutputLayouts, RefuseMalformedLayoutsEverywhere) {
    InstrumentCatalog catalog;
    ASSERT_TRUE(catalog.replace_plugin_bundle(kBundle, 7, 9, {probed(kUid)}, {}));
    // The description comes from the stored record, so class and fingerprint agree with the
    // catalog and a refusal below has to come from the layout.
    std::vector<InstrumentInfo> infos{catalog.entries.at(kBundle).records[0].to_info()};
    auto bus = [](std::uint32_t index, std::uint32_t channels) { return RackAudioBusEvidence{index, "", channels}; };
    // The first six are malformed: a lower-case uid, no bus, 257 buses, a gap from index 0 to 2,
    // no channels, and 4097 channels. The last two are well formed but match no stored class, one
    // by its time and one by its uid.
    std::vector<RuntimeOutputLayout> refused{
        {kBundle, 7, 9, "0123456789abcdef0123456789abcdef", {bus(0, 2)}},
        {kBundle, 7, 9, kUid, {}},
        {kBundle, 7, 9, kUid, std::vector<RackAudioBusEvidence>(257, bus(0, 2))},
        {kBundle, 7, 9, kUid, {bus(0, 2), bus(2, 2)}},
        {kBundle, 7, 9, kUid, {bus(0, 0)}},
        {kBundle, 7, 9, kUid, {bus(0, 4097)}},
        {kBundle, 8, 9, kUid, {bus(0, 2)}},
        {kBundle, 7, 9, kOtherUid, {bus(0, 2)}},
    };
    for (const auto& layout : refused) {
        auto copy = catalog;
        EXPECT_FALSE(copy.replace_class_runtime_output_layout(layout));
        // A refused layout must not leave a partial change behind.
        EXPECT_EQ(copy, catalog);
        auto list = infos;
        EXPECT_FALSE(apply_runtime_output_layout(list, layout));
    }
}

TEST(RuntimeOutputLayouts, BlankNamesTakeTheOldBusNames) {
    InstrumentCatalog catalog;
    ASSERT_TRUE(
        catalog.replace_plugin_bundle(kBundle, 7, 9, {probed(kUid, {{0, "Main", 2, true, true}, {1, "Aux", 2}})}, {}));
    // The old names are "Main" and "Aux". " Left " is not blank and is kept with its spaces, the
    // name of three spaces gives way to "Aux", and bus 2 has no predecessor, so it stays unnamed.
    ASSERT_TRUE(catalog.replace_class_runtime_output_layout(
        {kBundle, 7, 9, kUid, {{0, " Left ", 2, true, true}, {1, "   ", 2}, {2, "", 2}}}));
    const auto& outputs = catalog.entries.at(kBundle).records[0].capabilities.audio_outputs;
    EXPECT_EQ(outputs[0].name, " Left ");
    EXPECT_EQ(outputs[1].name, "Aux");
    EXPECT_EQ(outputs[2].name, "");

    // Only the description measured at the layout's fingerprint changes.
    std::vector<InstrumentInfo> infos(2, probed(kUid));
    // Both descriptions name the same class and differ in their time, 6 against 7. The layout was
    // measured at 7, so the call succeeds through the second and leaves the first alone.
    infos[0].capabilities.provenance = {6, 9, std::string(kHostingLibraryVersion)};
    infos[1].capabilities.provenance = {7, 9, std::string(kHostingLibraryVersion)};
    ASSERT_TRUE(apply_runtime_output_layout(infos, {kBundle, 7, 9, kUid, four_outputs()}));
    EXPECT_TRUE(infos[0].capabilities.audio_outputs.empty());
    EXPECT_EQ(infos[1].capabilities.audio_output_buses, 4u);
}

TEST_F(CatalogFile, PersistedLayoutNeedsTheBundleAsMeasured) {
    fs::path bundle = dir / "Synth.vst3";
    fs::create_directories(bundle / "Contents");
    // Five bytes in the only regular file, hence the expected size of 5.
    std::ofstream(bundle / "Contents" / "a.so") << "12345";
    auto print = bundle_fingerprint(bundle).value();
    EXPECT_EQ(print.size, 5u);
    InstrumentCatalog catalog;
    auto info = probed(kUid);
    info.path = bundle;
    ASSERT_TRUE(catalog.replace_plugin_bundle(bundle, print.mtime_secs, print.size, {info}, {}));
    catalog.save_to(file);
    auto before = read();
    // A size one byte off refuses the layout, and the file must stay as it was, byte for byte.
    EXPECT_FALSE(persist_runtime_output_layout(file, {bundle, print.mtime_secs, print.size + 1, kUid, four_outputs()}));
    EXPECT_EQ(read(), before);
    // Without a catalog file there is nowhere to store the layout, so even a matching one reports
    // failure.
    EXPECT_FALSE(
        persist_runtime_output_layout(std::nullopt, {bundle, print.mtime_secs, print.size, kUid, four_outputs()}));
    EXPECT_TRUE(persist_runtime_output_layout(file, {bundle, print.mtime_secs, print.size, kUid, four_outputs()}));
    EXPECT_EQ(InstrumentCatalog::load_from(file).entries.at(bundle).records[0].capabilities.audio_outputs.size(), 4u);
}

TEST_F(CatalogFile, FingerprintCountsRegularFilesOnly) {
    EXPECT_FALSE(bundle_fingerprint(dir / "missing.vst3"));
    fs::path bundle = dir / "B.vst3";
    fs::create_directories(bundle / "Contents");
    fs::path big = dir / "big";
    std::ofstream(big) << std::string(1000, 'x');
    // The target lies outside the bundle and has 1000 bytes. Following the link would show up in
    // the size, but the expected fingerprint is zero in both parts, since folders and links count
    // for nothing.
    fs::create_symlink(big, bundle / "Contents" / "link");
    EXPECT_EQ(bundle_fingerprint(bundle), (BundleFingerprint{0, 0}));
    std::ofstream(bundle / "Contents" / "f") << "ab";
    auto first = bundle_fingerprint(bundle).value();
    EXPECT_EQ(first.size, 2u);
    std::ofstream(bundle / "Contents" / "f", std::ios::app) << "c";
    EXPECT_EQ(bundle_fingerprint(bundle)->size, 3u);
    // A bundle may also be a single plain file, whose own size is then the total.
    EXPECT_EQ(bundle_fingerprint(big), (BundleFingerprint{first.mtime_secs, 1000}));
    // Root can read a folder whatever its mode, so the refusal below could not be provoked.
    if (::geteuid() != 0) {
        fs::create_directories(bundle / "locked");
        ::chmod((bundle / "locked").c_str(), 0);
        // One unreadable folder voids the whole fingerprint, since a partial sum would pass for a
        // different state of the bundle. The mode is put back afterwards so that TearDown can
        // remove the folder.
        EXPECT_FALSE(bundle_fingerprint(bundle));
        ::chmod((bundle / "locked").c_str(), 0755);
    }
}

}  // namespace
}  // namespace quova_app_catalog
