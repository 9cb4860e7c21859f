/*
 * Checks how the interface settings travel between JSON text, a file and the running program. Text
 * is parsed into a UiSettings value, make_active pushes such a value into the theme, the language
 * and the global flags, and save_active writes those globals back to disk. The globals belong to
 * the whole process, so the tests that change them put the defaults back before they end. Files
 * stay inside temporary folders: one test reaches its folder through XDG_CONFIG_HOME, the other
 * passes a path.
 */
#include "quova/app/support/ui_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/read_file.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"

namespace quova_app_support::ui_settings {
namespace {

/// A new folder of its own under the temporary directory, so that runs side by side never share one.
std::filesystem::path fresh_folder(const char* name) {
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer, and the returned pattern is by then the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    // A fatal ASSERT cannot stand here, since it expands to a plain return and this function
    // returns a path.
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

UiSettings with(std::string theme, std::string language, bool reduced = false, bool diagnostics = false) {
    return UiSettings{std::move(theme), std::move(language), reduced, diagnostics};
}

TEST(UiSettings, ReadsTheFileExactlyOrNotAtAll) {
    // An expected value of {} means the defaults, Studio Dark and en with both flags false. The
    // list form gives theme, language, reduced motion and diagnostics by position and may stop
    // early, but a fifth entry rejects it whole.
    const std::pair<std::string_view, UiSettings> cases[] = {
        {R"({})", {}},
        {R"({"theme": "Glacier"})", with("Glacier", "en")},
        {R"({"theme": "Midnight", "extra": [1, {"a": null}]})", with("Midnight", "en")},
        {R"(["Graphite", "es"])", with("Graphite", "es")},
        {R"(["Graphite", "es", true, true])", with("Graphite", "es", true, true)},
        {R"({"show_diagnostics": true, "language": "es"})", with("Studio Dark", "es", false, true)},
        {R"({"theme": "Midnight", "theme": "Graphite"})", {}},      // a key given twice
        {R"({"theme": "Midnight", "reduced_motion": "yes"})", {}},  // a wrong type voids every key
        {R"({"theme": "Midnight"} {"theme": "Graphite"})", {}},     // anything after the value
        {R"(["Graphite", "es", true, true, true])", {}},
        {R"(["Graphite", 1])", {}},
        {R"("Midnight")", {}},
        {R"(not json)", {}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UiSettings::parse(text), expected) << text;
}

TEST(UiSettings, DefaultFileIsSixLinesWithoutAFinalBreak) {
    EXPECT_EQ(UiSettings{}.to_text(),
              "{\n"
              "  \"theme\": \"Studio Dark\",\n"
              "  \"language\": \"en\",\n"
              "  \"reduced_motion\": false,\n"
              "  \"show_diagnostics\": false\n"
              "}");
}

TEST(UiSettings, ChoicesSurviveARestartThroughTheFile) {
    const auto root = fresh_folder("quova-ui-settings");
    // Has to come before the first load, because the settings path is derived from this variable.
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const auto file = root / "quova" / "ui.json";

    // No file: the defaults, and the folder is created by the first change.
    UiSettings::load().make_active();
    EXPECT_EQ(theme::active_index(), 0u);
    EXPECT_EQ(i18n::active(), i18n::Lang::English);
    theme::set_active_index(3);
    i18n::set_active(i18n::Lang::Spanish);
    SHOW_DIAGNOSTICS = true;
    UiSettings::save_active();
    EXPECT_FALSE(std::filesystem::exists(root / "quova" / "ui.json.tmp"));

    // A new run reads what the last one chose.
    UiSettings{}.make_active();
    // Shows that the globals went back to the defaults, so the values checked after the reload can
    // only have come from the file.
    EXPECT_EQ(theme::active_index(), 0u);
    const auto reloaded = UiSettings::load();
    EXPECT_EQ(reloaded, with("Zezizu", "es", false, true));
    reloaded.make_active();
    EXPECT_EQ(theme::active_index(), 3u);
    EXPECT_EQ(i18n::active(), i18n::Lang::Spanish);
    EXPECT_TRUE(SHOW_DIAGNOSTICS);
    EXPECT_FALSE(REDUCED_MOTION);

    // A damaged file gives the defaults and stays as it is until the next change.
    { std::ofstream(file, std::ios::trunc) << R"({"theme": "Midnight", "language": 7})"; }
    EXPECT_EQ(UiSettings::load(), UiSettings{});
    EXPECT_EQ(*base::read_file(file, 1024), R"({"theme": "Midnight", "language": 7})");
    { std::ofstream(file, std::ios::trunc) << "{\"theme\": \"Midnight\", \"language\": \"\xff\"}"; }
    EXPECT_EQ(UiSettings::load(), UiSettings{});  // not UTF-8

    UiSettings{}.make_active();
    std::filesystem::remove_all(root);
    unsetenv("XDG_CONFIG_HOME");
}

TEST(UiSettings, UnknownNamesFallBackToTheFirstPaletteAndEnglish) {
    with("Solarized", "fr").make_active();
    EXPECT_EQ(theme::active_index(), 0u);
    EXPECT_EQ(i18n::active(), i18n::Lang::English);
    // Known names afterwards show that the fallback above is not simply make_active doing nothing.
    with("Glacier", "es").make_active();
    EXPECT_EQ(theme::active_index(), 3u);
    EXPECT_EQ(i18n::active(), i18n::Lang::Spanish);
    UiSettings{}.make_active();
}

TEST(UiSettings, AFailedWriteKeepsTheOldFile) {
    const auto root = fresh_folder("quova-ui-settings-blocked");
    // Being a folder, ui.json.tmp cannot be opened for writing, so the save fails before it can
    // replace ui.json. The entry inside also keeps a plain remove from clearing the way.
    std::filesystem::create_directories(root / "ui.json.tmp" / "occupied");  // the temporary name is a folder
    { std::ofstream(root / "ui.json") << "old"; }
    with("Graphite", "es").save_to(root / "ui.json");
    EXPECT_EQ(*base::read_file(root / "ui.json", 1024), "old");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quova_app_support::ui_settings
