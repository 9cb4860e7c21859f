/*
 * Takes the scores the application can start with through the path a user's score would follow:
 * choose a source, compile it to MusicXML, parse that and lay it out. Other tests compare the
 * beams of the two demonstration texts, compile the example printed in the README, and check which
 * source wins when several are asked for or a file cannot be read. Compilation goes through
 * SourceCompiler throughout, and its outcome must be tested for Compiled before use.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quova/app/frame/initial_source.h"
#include "quova/source/orvik.h"
#include "quova/source/part_extract.h"
#include "stavel/layout/result/layout_score.h"
#include "stavel/layout/style/layout_style.h"
#include "stavel/musicxml/parse.h"
#include "stavel/paint/painter.h"

namespace {

namespace fs = std::filesystem;
using namespace quova_app_frame;
using quova_source::model::Compiled;
using quova_source::model::SourceDiagnosticSeverity;
using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

// One start-up choice with the number of parts and measures it must yield. Changing a built-in
// score's length or voices means changing its row in the table below.
struct BuiltInScore {
    const char* name;
    InitialSourceChoice choice;
    std::size_t parts;
    std::size_t measures;
};

// Each built-in score compiles without a warning and engraves into pages, as the window shows it.
class BuiltInScores : public ::testing::TestWithParam<BuiltInScore> {};

TEST_P(BuiltInScores, CompileCleanAndEngrave) {
    const BuiltInScore& score = GetParam();
    const SourceDocument source = initial_source(score.choice);
    // Holds for the default choice too: every score in the table arrives as ABC.
    ASSERT_EQ(source.kind, SourceKind::Abc);

    auto result = quova_source::orvik::SourceCompiler{source.text, 1, source.kind}.compile(std::nullopt);
    auto* compiled = std::get_if<Compiled>(&result.outcome);
    ASSERT_NE(compiled, nullptr);
    // Info is the only severity let through. The message gives the byte where a diagnostic starts,
    // to help find it in the score.
    for (const auto& d : compiled->source.diagnostics)
        EXPECT_EQ(d.severity, SourceDiagnosticSeverity::Info) << d.code << " at byte " << d.start << ": " << d.message;
    EXPECT_EQ(compiled->source.document.parts.size(), score.parts);

    // The layout is built from the MusicXML that the compiler wrote, so a score that compiles but
    // yields unreadable MusicXML fails here.
    auto parsed = stavel_musicxml::parse_str(*compiled->source.musicxml);
    ASSERT_TRUE(parsed) << parsed.error().message();
    auto painter = stavel_paint::Painter::create();
    ASSERT_TRUE(painter) << painter.error().message();
    const stavel_layout::style::LayoutStyle style;
    const stavel_layout::style::LayoutProfile profile{std::nullopt, stavel_layout::style::SystemMode::paged()};
    // The painter supplies the font for the layout, so it has to be created first. The paged
    // profile makes the page count below meaningful.
    auto layout = stavel_layout::LayoutScore::layout_with_metrics_horizontal_options_and_profile(
        parsed->score, style, painter->font(), style.horizontal, profile);
    ASSERT_TRUE(layout) << layout.error().message();
    EXPECT_EQ(layout->pages.size(), 1u);
    EXPECT_EQ(layout->measures.size(), score.measures);
}

// The last argument names each case after its row in place of an index. GoogleTest takes only
// letters, digits and underscores there, so the names have no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    StartUp, BuiltInScores,
    ::testing::Values(BuiltInScore{"SongFromMusicXml", {}, 2, 10},
                      BuiltInScore{"SongInAbc", {.abc_demonstration = true}, 2, 10},
                      BuiltInScore{"BankReview", {.bank_review_scene = true, .abc_demonstration = true}, 8, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The primary beam of every note, in the order the MusicXML writes them: "begin", "continue" or "end".
std::vector<std::string> primary_beams(std::string_view musicxml) {
    // Number 1 is the primary beam in MusicXML. Secondary beams carry higher numbers and do not
    // match this tag.
    constexpr std::string_view open = "<beam number=\"1\">";
    std::vector<std::string> beams;
    for (std::size_t at = musicxml.find(open); at != std::string_view::npos; at = musicxml.find(open, at + 1)) {
        // The tag is 17 characters long. With the tag at 100 and "begin" after it, the value
        // starts at 117, the next '<' is at 122, and the five characters between are taken.
        const std::size_t value = at + open.size();
        beams.emplace_back(musicxml.substr(value, musicxml.find('<', value) - value));
    }
    return beams;
}

// The ABC demonstration writes together the notes its MusicXML twin beams, so that the two engrave alike: ABC beams
// the notes written without a space between them.
TEST(DemonstrationScores, TheAbcIsBeamedAsItsMusicXmlTwin) {
    auto result =
        quova_source::orvik::SourceCompiler{std::string(demonstration_abc()), 1, SourceKind::Abc}.compile(std::nullopt);
    auto* compiled = std::get_if<Compiled>(&result.outcome);
    ASSERT_NE(compiled, nullptr);
    // Comparing whole lists checks the number and order of the beamed notes as well as each value.
    EXPECT_EQ(primary_beams(*compiled->source.musicxml), primary_beams(demonstration_musicxml()));
}

// The README's first score plays what its parts are called: a voice's name sets no sound, its program does.
TEST(ReadmeFirstScore, CompilesAndEachPartPlaysTheInstrumentItNames) {
    std::ifstream in(std::string(QUOVA_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t section = readme.find("## A first score");
    ASSERT_NE(section, std::string::npos);
    // Searching from the heading skips code blocks that come earlier in the README. The opening
    // fence must be followed directly by a line break, so adding a language name to it would stop
    // it from matching. The 4 used below steps over the three backticks and that line break.
    const std::size_t open = readme.find("```\n", section);
    const std::size_t close = readme.find("```", open + 4);
    ASSERT_NE(close, std::string::npos);
    // The block is indented under its list item.
    std::string abc;
    std::istringstream lines(readme.substr(open + 4, close - open - 4));
    for (std::string line; std::getline(lines, line);) {
        // Strips all leading spaces, whatever the depth of the list. A line that is blank or only
        // spaces finds no text and is kept as an empty line.
        const std::size_t text = line.find_first_not_of(' ');
        abc += (text == std::string::npos ? std::string() : line.substr(text)) + "\n";
    }

    auto result = quova_source::orvik::SourceCompiler{abc, 1, SourceKind::Abc}.compile(std::nullopt);
    auto* compiled = std::get_if<Compiled>(&result.outcome);
    ASSERT_NE(compiled, nullptr);
    for (const auto& d : compiled->source.diagnostics)
        EXPECT_EQ(d.severity, SourceDiagnosticSeverity::Info) << d.code << ": " << d.message;
    const auto lanes = quova_source::part_extract::lane_programs(compiled->source);
    // Asserted before the lanes are indexed. The order matters as well: the flute is expected
    // first.
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(lanes[0].name, "Flute");
    EXPECT_EQ(lanes[0].program, std::optional<std::uint8_t>(73));  // General MIDI's flute, counted from 0
    EXPECT_EQ(lanes[1].name, "Piano");
    // Program 0 is General MIDI's first piano, so it must be told apart from an empty optional,
    // which would mean that no program was set.
    EXPECT_EQ(lanes[1].program, std::optional<std::uint8_t>(0));
}

class InitialSource : public ::testing::Test {
  protected:
    fs::path folder = fs::temp_directory_path() / ("quova-initial-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    // Writes a file into the test's folder and returns its path. The stream is a temporary that
    // closes at the end of its statement, so the contents are on disk before the path is handed
    // on.
    std::string write(const char* name, std::string_view text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    }
};

TEST_F(InitialSource, AbcDemonstrationWinsOverAMusicXmlFile) {
    // The file holds "x", which is no score. Getting exactly the demonstration text shows that the
    // file's contents were not used.
    const auto source = initial_source({.abc_demonstration = true, .musicxml_path = write("a.musicxml", "x")});
    EXPECT_EQ(source.text, demonstration_abc());
}

TEST_F(InitialSource, MusicXmlFileOpensAsAbcWhereItConverts) {
    const auto source = initial_source({.musicxml_path = write("song.musicxml", demonstration_musicxml())});
    EXPECT_EQ(source.kind, SourceKind::Abc);
    EXPECT_NE(source.text.find("The Lantern Keeper"), std::string::npos);

    // This score lists no parts and does not convert. It must open as MusicXML with its text
    // unchanged, not be replaced by a built-in score.
    const std::string unreadable_score = "<score-partwise version=\"4.0\"><part-list/></score>";
    const auto kept = initial_source({.musicxml_path = write("broken.musicxml", unreadable_score)});
    EXPECT_EQ(kept.kind, SourceKind::MusicXml);
    EXPECT_EQ(kept.text, unreadable_score);
}

TEST_F(InitialSource, MissingMusicXmlFileIsReportedAndTheBuiltInScoreOpens) {
    const std::string missing = (folder / "gone.musicxml").string();
    ::testing::internal::CaptureStderr();
    const auto source = initial_source({.musicxml_path = missing});
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The fallback is the same text as the default choice gives.
    EXPECT_EQ(source.text, initial_source({}).text);
    // Only the start and end of the message are fixed. The reason between them is left unchecked,
    // so its wording may vary.
    EXPECT_TRUE(err.starts_with("quova: could not read QUOVA_MUSICXML (" + missing + "): ")) << err;
    EXPECT_TRUE(err.ends_with("; using bundled score\n")) << err;
}

}  // namespace
