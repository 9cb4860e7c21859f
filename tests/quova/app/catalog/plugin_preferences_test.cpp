/*
 * Checks the plug-in preferences from text to disk: parsing and writing the JSON record, changing
 * it in memory, and loading and saving it as a file. Loading never fails outright; a file that
 * cannot be read yields defaults and is remembered, so that the next save moves it aside before
 * writing. Quarantine entries belong to one host version, and loading drops them when that version
 * differs. File tests run in a temporary folder of their own.
 */
#include "quova/app/catalog/plugin_preferences.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/read_file.h"
#include "temp_folder.h"

namespace quova_app_catalog {
namespace {

namespace fs = std::filesystem;

// Each test gets a new folder, and TearDown removes it with everything the save code left beside
// the preferences file, such as set-aside copies.
class PreferencesFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = quova_app_catalog_tests::make_temp_folder("quova-prefs");
        file = dir / "vst3-plugins.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& text) const { std::ofstream(file, std::ios::binary) << text; }
    // A failed read becomes an empty string, so a missing file shows up as a failed comparison or
    // search and not as an exception.
    [[nodiscard]] std::string read(const fs::path& path) const { return base::read_file(path, 1 << 20).value_or(""); }

    fs::path dir;
    fs::path file;
};

TEST(PluginPreferencesRecord, ReadsDefaultsArraysAndRefusesBadValues) {
    auto empty = read_plugin_preferences("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, PluginPreferences{});
    // An unknown key is skipped whatever its value, and an enum may also be written as an object
    // with the variant as key and null as value.
    auto other = read_plugin_preferences(R"({"theme": [1, 2], "preferred_instrument_format": {"AudioUnitV2": null}})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->preferred_instrument_format, PreferredInstrumentFormat::AudioUnitV2);
    // A record may also be an array with its fields in writing order. Only the first two are given
    // here, and the rest take their defaults.
    auto positional = read_plugin_preferences(R"([[["/a.vst3", "X"]], ["U"]])");
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->disabled_classes.size(), 1u);
    EXPECT_TRUE(positional->disabled_uids.contains("U"));
    // Each text breaks one rule: an unknown variant, a class key without its uid in either form, a
    // string for an array, a repeated key, a number for the version, and text after the record.
    // The error must carry a line number, which is never zero.
    for (const char* bad :
         {R"({"preferred_instrument_format": "AU"})", R"({"disabled_classes": [{"path": "/a"}]})",
          R"({"disabled_classes": [["/a"]]})", R"({"disabled_uids": "U"})",
          R"({"disabled_uids": [], "disabled_uids": []})", R"({"quarantine_host_version": 1})", "{} x"}) {
        auto read = read_plugin_preferences(bad);
        ASSERT_FALSE(read) << bad;
        EXPECT_GT(read.error().line, 0u) << bad;
    }
}

TEST(PluginPreferencesRecord, WritesItsKeysInOrderAndBankOverridesOnlyWhenSet) {
    // The comparison is exact, so indentation, key order and the missing "bank_overrides" key are
    // all part of the file format.
    EXPECT_EQ(write_plugin_preferences({}).value(),
              "{\n  \"disabled_classes\": [],\n  \"disabled_uids\": [],\n  \"quarantined_paths\": [],\n"
              "  \"quarantine_reasons\": {},\n  \"quarantine_host_version\": null,\n"
              "  \"preferred_instrument_format\": \"Vst3\"\n}");
    PluginPreferences p;
    // "B" is given before "A" but must be written after it, so equal preferences give the same
    // text whatever the order of insertion.
    p.disabled_classes = {{"/a.vst3", "B"}, {"/a.vst3", "A"}};
    p.bank_overrides = {{"/k.vst3", "K"}};
    auto text = write_plugin_preferences(p).value();
    EXPECT_LT(text.find("\"A\""), text.find("\"B\""));
    EXPECT_GT(text.find("\"bank_overrides\""), text.find("\"preferred_instrument_format\""));
    EXPECT_EQ(read_plugin_preferences(text).value(), p);
}

TEST(PluginPreferencesChanges, QuarantineEnableOverrideAndSignature) {
    PluginPreferences p;
    p.quarantine("/b.vst3", "first");
    // The trailing slash names the same bundle, so this replaces the reason and adds no second
    // path.
    p.quarantine("/b.vst3/", "second");
    EXPECT_EQ(p.quarantined_paths.size(), 1u);
    EXPECT_EQ(p.quarantine_reasons.begin()->second, "second");
    EXPECT_EQ(p.quarantine_host_version, "0.10.2");

    PluginClassKey key{"/s.vst3", "UID"};
    p.disabled_uids.insert("UID");
    // The signature covers what changes the set of usable bank classes. The preferred format and a
    // quarantine must leave it alone; disabling a class or setting an override must change it.
    auto signature = p.bank_cache_signature();
    p.preferred_instrument_format = PreferredInstrumentFormat::AudioUnitV2;
    p.quarantine("/c.vst3", "again");
    EXPECT_EQ(p.bank_cache_signature(), signature);
    p.set_enabled(key, false);
    EXPECT_TRUE(p.disabled_classes.contains(key));
    EXPECT_NE(p.bank_cache_signature(), signature);
    // Enabling has to clear both the class key and the bare uid, since either one alone would keep
    // the class disabled. Disabling it again adds only the class key.
    p.set_enabled(key, true);
    EXPECT_TRUE(p.disabled_classes.empty());
    EXPECT_TRUE(p.disabled_uids.empty());
    p.set_enabled(key, false);
    EXPECT_TRUE(p.disabled_uids.empty());
    auto before_override = p.bank_cache_signature();
    p.set_bank_override(key, true);
    EXPECT_NE(p.bank_cache_signature(), before_override);
    // Clearing an override removes its entry without trace, so the signature returns to its
    // earlier value.
    p.set_bank_override(key, false);
    EXPECT_EQ(p.bank_cache_signature(), before_override);

    InstrumentInfo a;
    a.path = "/s.vst3";
    a.uid = "UID";
    InstrumentInfo b = a;
    b.path = "/t.vst3";
    InstrumentInfo c = a;
    c.uid = "OTHER";
    // Row a is dropped by its class key, still disabled from above, and row c by this bare uid.
    // Row b shares a's uid under another path and must survive, because a class key needs both
    // parts to match.
    p.disabled_uids.insert("OTHER");
    auto enabled = enabled_instruments({a, b, c}, p);
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0].path, "/t.vst3");
}

TEST_F(PreferencesFile, QuarantineOfAnotherHostVersionIsMigrated) {
    // A null host version counts as a different one, so the quarantine is emptied and stamped with
    // the current version, giving the plug-ins another try.
    write(R"({"quarantined_paths": ["/x.vst3"], "quarantine_reasons": {"/x.vst3": "crash"},
              "quarantine_host_version": null})");
    auto loaded = PluginPreferences::load_from_with_migration(file);
    EXPECT_TRUE(loaded.migrated);
    EXPECT_TRUE(loaded.preferences.quarantined_paths.empty());
    EXPECT_EQ(loaded.preferences.quarantine_host_version, "0.10.2");
    write(R"({"quarantined_paths": ["/x.vst3"], "quarantine_host_version": "0.10.2"})");
    loaded = PluginPreferences::load_from_with_migration(file);
    EXPECT_FALSE(loaded.migrated);
    EXPECT_EQ(loaded.preferences.quarantined_paths.size(), 1u);
    // The version differs, but there is no quarantine to clear, so this does not count as a
    // migration.
    write(R"({"quarantine_host_version": "0.9"})");
    EXPECT_FALSE(PluginPreferences::load_from_with_migration(file).migrated);
}

TEST_F(PreferencesFile, AnUnreadableFileIsSetAsideBeforeTheNextSave) {
    // This is well-formed JSON with one refused value. The whole record falls back to defaults, so
    // "mine" would be lost if the next save simply overwrote the file.
    write(R"({"preferred_instrument_format": "AU", "disabled_uids": ["mine"]})");
    auto loaded = PluginPreferences::load_from_with_migration(file);
    EXPECT_EQ(loaded.preferences, PluginPreferences{});
    // Loading leaves the disk untouched; the file is moved only when a save is about to replace
    // it.
    EXPECT_FALSE(fs::exists(dir / "vst3-plugins.json.bad"));
    loaded.preferences.quarantine("/y.vst3", "crash");
    loaded.preferences.save_to(file);
    EXPECT_NE(read(dir / "vst3-plugins.json.bad").find("mine"), std::string::npos);
    EXPECT_EQ(PluginPreferences::load_from_with_migration(file).preferences.quarantined_paths.size(), 1u);
    // Later saves replace the file in place.
    loaded.preferences.save_to(file);
    EXPECT_FALSE(fs::exists(dir / "vst3-plugins.json.bad.1"));
    EXPECT_FALSE(fs::exists(dir / "vst3-plugins.json.tmp"));

    // A missing file is no reason to set anything aside.
    auto fresh = PluginPreferences::load_from_with_migration(dir / "absent.json");
    EXPECT_FALSE(fresh.preferences.set_aside_before_save);
}

TEST_F(PreferencesFile, AFileThatCannotBeSetAsideIsKeptAndTheFailureSaidOnce) {
    write("{not json");
    auto loaded = PluginPreferences::load_from_with_migration(file);
    // Takes all 64 names: ".bad" itself and then ".bad.1" to ".bad.63".
    for (int copy = 0; copy < 64; ++copy) {
        std::ofstream(dir / (copy == 0 ? "vst3-plugins.json.bad" : "vst3-plugins.json.bad." + std::to_string(copy)));
    }
    loaded.preferences.quarantine("/y.vst3", "crash");
    ::testing::internal::CaptureStderr();
    loaded.preferences.save_to(file);
    // The second save fails in the same way but must add nothing to stderr, which the exact
    // comparison below checks.
    loaded.preferences.save_to(file);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(file), "{not json") << "the unreadable file is never overwritten";
    EXPECT_EQ(said, "quova: the plug-in preferences are not saved: " + file.string() +
                        " could not be read and could not be set aside (all 64 names for older copies are taken)\n");

    // Once a name is free again, the next save sets the file aside and writes.
    fs::remove(dir / "vst3-plugins.json.bad.9");
    loaded.preferences.save_to(file);
    EXPECT_EQ(read(dir / "vst3-plugins.json.bad.9"), "{not json");
    EXPECT_EQ(PluginPreferences::load_from_with_migration(file).preferences.quarantined_paths.size(), 1u);
}

}  // namespace
}  // namespace quova_app_catalog
