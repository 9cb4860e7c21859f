/*
 * Checks how score view settings are read, limited and stored. Text goes through parse, which
 * answers with the default settings when it does not accept the whole text; engraving_options
 * turns the stored numbers into layout values, and save_to and load_from carry a value through a
 * file. Whole settings values are compared, so a lost or half-read field shows up as a difference.
 */
#include "quova/app/views/page/score_view_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quova_app_views_page {
namespace {

/// A new folder of its own under the temporary directory, so that runs side by side never share one.
std::filesystem::path fresh_folder(const char* name) {
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer; the string returned afterwards is the path that was created.
    std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
}

TEST(ScoreViewSettings, ReadsTheFileExactlyOrNotAtAll) {
    ScoreViewSettings landscape_width;
    landscape_width.page = PagePreset::A4Landscape;
    landscape_width.fit = PageFitMode::FitWidth;
    ScoreViewSettings odd_sizes;
    odd_sizes.scale = 500;
    odd_sizes.layout_scale = 10;
    ScoreViewSettings line_breaks;
    line_breaks.breaks = "line";
    // An expected value of {} is the default settings, which is also what rejected text gives, so
    // one bad field must not let a good one through.
    const std::pair<std::string_view, ScoreViewSettings> cases[] = {
        {R"({})", {}},
        {R"({"page": "A4Landscape", "fit": "FitWidth", "extra": [1, 2]})", landscape_width},
        {R"({"scale": 500, "layout_scale": 10})", odd_sizes},
        {R"({"breaks": "line"})", line_breaks},
        {R"({"page": "Letter", "fit": "FitWidth"})", {}},  // an unknown paper voids the whole file
        {R"({"fit": "Auto", "scale": 50})", {}},
        {R"({"scale": 100.0, "fit": "Manual"})", {}},
        {R"({"scale": -1})", {}},
        {R"({"scale": 4294967296})", {}},
        {R"({"page": "A4Landscape", "page": "A4Landscape"})", {}},
        {R"({"fit": "FitWidth"} x)", {}},
        {R"(not json)", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ScoreViewSettings::parse(text), expected) << text;
    }
}

TEST(ScoreViewSettings, EngravingOptionsClampWhatTheFileKeeps) {
    ScoreViewSettings settings;
    settings.page = PagePreset::LetterLandscape;
    settings.scale = 500;
    settings.layout_scale = 10;
    settings.breaks = "Continuous";  // matched exactly: automatic
    const auto options = settings.engraving_options();
    // Letter is 11 by 8.5 inches, in tenths of a millimetre 11 * 254 = 2794 and 8.5 * 254 = 2159,
    // with the longer side as the width for landscape.
    EXPECT_EQ(options.paper_width, 2794u);
    EXPECT_EQ(options.paper_height, 2159u);
    // parse keeps 500 and 10 as written; the limits apply here, where 500 comes down to 200 and 10
    // goes up to 60.
    EXPECT_EQ(options.scale, 200u);
    EXPECT_EQ(options.layout_scale, 60u);
    EXPECT_EQ(options.breaks, quova_render::PageBreakMode::Automatic);
}

TEST(ScoreViewSettings, SavedFileReadsBackAndCreatesItsFolder) {
    // The inner folder does not exist yet, so save_to has to create it.
    const auto folder = fresh_folder("quova-score-view") / "quova";
    ScoreViewSettings settings;
    settings.page = PagePreset::LetterPortrait;
    settings.scale = 150;
    settings.breaks = "line";
    settings.fit = PageFitMode::Manual;
    settings.save_to(folder / "score_view.json");
    EXPECT_EQ(ScoreViewSettings::load_from(folder / "score_view.json"), settings);
    EXPECT_EQ(ScoreViewSettings{}.to_text(),
              "{\n  \"page\": \"A4Portrait\",\n  \"scale\": 100,\n  \"layout_scale\": 100,\n  \"breaks\": \"auto\",\n"
              "  \"fit\": \"FitPage\"\n}");
    EXPECT_EQ(ScoreViewSettings::load_from(folder / "missing.json"), ScoreViewSettings{});
    std::filesystem::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace quova_app_views_page
