/*
 * Runs score, image and MIDI exports through write_export_cancellable and checks what they leave
 * in a scratch folder: names, page sizes, contents, and what survives a refusal, a failure or a
 * cancel. The generated scores from one_page and three_pages are built once and shared, so a test
 * that needs other settings changes a copy. Images of several pages go into a zip beside the
 * requested name, which is why a written path can differ from the one asked for. Small readers
 * take page sizes and counts out of the files so that formats can be measured against the same
 * paper. Outside tools add a check only where they are installed.
 */
#include "quova/app/export/export_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <memory>

#include "quova/app/export/fixtures.h"
#include "support/corpus.h"

namespace quova_app_export {
namespace {

namespace fs = std::filesystem;
using export_fixtures::names_in;
using export_fixtures::read_text;
using export_fixtures::ScratchFolder;
using export_fixtures::write_text;
using ::testing::ElementsAre;

// The texts sit behind shared pointers to const, so copying the inputs does not copy a score, and
// a test that wants another text puts in a new string. The default ABC text is not derived from
// the MusicXML; its "K:C" is what the grep check looks for.
ExportInputs inputs_of(std::string musicxml, std::string abc = "X:1\nK:C\nCDEF|\n") {
    ExportInputs inputs;
    inputs.abc = std::make_shared<const std::string>(std::move(abc));
    inputs.musicxml = std::make_shared<const std::string>(std::move(musicxml));
    inputs.part_names = {"Horn"};
    return inputs;
}

// Built on first use and then reused. The measure count has to fill exactly three pages at the
// default layout, because the archive listing and the TIFF page count below expect three.
const ExportInputs& three_pages() {
    static const ExportInputs inputs = inputs_of(export_fixtures::scale_score(export_fixtures::kThreePageMeasures));
    return inputs;
}

// Four measures fit on one page, which makes an image export write a plain file and no archive.
const ExportInputs& one_page() {
    static const ExportInputs inputs = inputs_of(export_fixtures::scale_score(4));
    return inputs;
}

bool have_tool(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0;
}

/// Runs a checking tool on a written file; true when it accepts the file.
bool accepted(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Pairs the name asked for with the name expected on disk; they differ where the pages go into an
// archive.
struct OutsideCheck {
    ExportFormat format;
    const char* file_name;
    const char* written_name;
    const char* tool;
    const char* command;  // the file's path follows
};

TEST(ExportJob, EveryFormatOfAThreePageScoreIsAcceptedByAnOutsideTool) {
    // With three pages SVG and PNG arrive as zips, while PDF and TIFF hold several pages
    // themselves and keep their names.
    const OutsideCheck checks[] = {
        {ExportFormat::Abc, "score.abc", "score.abc", "grep", "grep -q K:C"},
        {ExportFormat::MusicXml, "score.musicxml", "score.musicxml", "xmllint", "xmllint --noout"},
        {ExportFormat::Pdf, "score.pdf", "score.pdf", "qpdf", "qpdf --check"},
        {ExportFormat::Midi, "score.mid", "score.mid", "midicsv", "midicsv"},
        {ExportFormat::Svg, "score.svg", "score.zip", "unzip", "unzip -tq"},
        {ExportFormat::Png, "score.png", "score.zip", "unzip", "unzip -tq"},
        {ExportFormat::Tiff, "score.tiff", "score.tiff", "tiffinfo", "tiffinfo"},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.file_name);
        ScratchFolder folder;
        ExportOptions options;
        // Needed for the TIFF row, which would otherwise hold only the current page.
        options.tiff_pages = TiffPageScope::AllPages;
        const auto written =
            write_export_cancellable(three_pages(), check.format, options, folder / check.file_name, nullptr);
        ASSERT_TRUE(written) << written.error();
        ASSERT_THAT(*written, ElementsAre(folder / check.written_name));
        EXPECT_THAT(names_in(folder.path()), ElementsAre(check.written_name));
        // The names have been checked by now, so a missing tool costs only the last check.
        if (!have_tool(check.tool)) {
            continue;
        }
        EXPECT_TRUE(accepted(std::string(check.command) + " '" + (folder / check.written_name).string() + "'"));
    }
}

TEST(ExportJob, MidiTimingIsTheHumanisedPerformanceOrTheFlatOne) {
    ScratchFolder folder;
    ExportInputs inputs = one_page();
    // A style is set so that the shaped timing has something to differ by from the flat one.
    inputs.humanization.style = quova_performer::style::PlaybackStyle::Romantic;
    ExportOptions options;
    options.midi_humanized = true;
    ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Midi, options, folder / "shaped.mid", nullptr));
    options.midi_humanized = false;
    ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Midi, options, folder / "flat.mid", nullptr));
    const std::string& musicxml = *inputs.musicxml;
    // The expected bytes come from the playback functions with the same inputs, so the files must
    // match what playback would use, and shaping must give the same result on each run.
    const auto shaped = quova_app_playback::humanized_midi(musicxml, inputs.humanization);
    const auto flat = quova_app_playback::native_midi_cleaned(musicxml);
    ASSERT_TRUE(shaped && flat);
    EXPECT_EQ(read_text(folder / "shaped.mid"), std::string(shaped->begin(), shaped->end()));
    EXPECT_EQ(read_text(folder / "flat.mid"), std::string(flat->bytes.begin(), flat->bytes.end()));
    // If the two timings were equal, the checks above would pass even with the option ignored.
    EXPECT_NE(*shaped, flat->bytes);
}

TEST(ExportJob, PageArchivesHoldOnePageAnEntryAndAreTheSameInAnyTimeZone) {
    ScratchFolder folder;
    ::setenv("TZ", "Pacific/Kiritimati", 1);
    ::tzset();
    // Zip entries carry a time. Kiritimati is 14 hours ahead of UTC and Adak 9 or 10 behind, so a
    // stored local time would differ by about a day between the archives. Each change of TZ needs
    // a tzset for the C library to take it up.
    ASSERT_TRUE(write_export_cancellable(three_pages(), ExportFormat::Svg, {}, folder / "a.svg", nullptr));
    ::setenv("TZ", "America/Adak", 1);
    ::tzset();
    // A target without an extension gets .zip added, where "a.svg" has its extension replaced.
    ASSERT_TRUE(write_export_cancellable(three_pages(), ExportFormat::Svg, {}, folder / "b", nullptr));
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_THAT(names_in(folder.path()), ElementsAre("a.zip", "b.zip"));
    EXPECT_EQ(read_text(folder / "a.zip"), read_text(folder / "b.zip"));
    if (have_tool("unzip")) {
        const std::string listing = folder.path().string() + "/list.txt";
        // The listing goes into the same folder, so this has to come after the check of the
        // folder's names. With -Z1 unzip prints bare entry names in archive order.
        ASSERT_EQ(std::system(("unzip -Z1 '" + (folder / "a.zip").string() + "' > '" + listing + "'").c_str()), 0);
        EXPECT_EQ(read_text(listing), "page-01.svg\npage-02.svg\npage-03.svg\n");
    }
}

TEST(ExportJob, ArchiveKeepsATargetThatIsAlreadyAZip) {
    ScratchFolder folder;
    const auto written = write_export_cancellable(three_pages(), ExportFormat::Png, {}, folder / "Score.ZIP", nullptr);
    ASSERT_TRUE(written) << written.error();
    // The extension is recognised whatever its case, and the name stays as typed instead of
    // becoming "Score.zip".
    EXPECT_THAT(*written, ElementsAre(folder / "Score.ZIP"));
}

TEST(ExportJob, AnArchiveTheMusicianDidNotNameIsReplacedOnlyWithConsent) {
    ScratchFolder folder;
    write_text(folder / "score.zip", "the old archive");
    std::vector<fs::path> asked;
    bool agree = false;
    // Paths are appended, so being asked twice about one archive would show up as an extra entry.
    const ReplaceConsent consent = [&](std::span<const fs::path> paths) {
        asked.insert(asked.end(), paths.begin(), paths.end());
        return agree;
    };

    // The existing file has the archive's name, not the requested one, and without a callback that
    // is refused.
    const auto refused = write_export_cancellable(three_pages(), ExportFormat::Svg, {}, folder / "score.svg", nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "score.zip already exists");
    const auto declined = write_export_cancellable(three_pages(), ExportFormat::Svg, {}, folder / "score.svg", nullptr,
                                                   nullptr, &consent);
    ASSERT_FALSE(declined);
    // The question names the zip that would be lost, not the SVG name that was asked for.
    EXPECT_THAT(asked, ElementsAre(folder / "score.zip"));
    EXPECT_THAT(names_in(folder.path()), ElementsAre("score.zip"));
    EXPECT_EQ(read_text(folder / "score.zip"), "the old archive");

    agree = true;
    // PNG pages aim at the same score.zip as the SVG ones did, so this archive needs consent too.
    const auto replaced = write_export_cancellable(three_pages(), ExportFormat::Png, {}, folder / "score.png", nullptr,
                                                   nullptr, &consent);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_THAT(*replaced, ElementsAre(folder / "score.zip"));
    EXPECT_NE(read_text(folder / "score.zip"), "the old archive");

    // The musician named these files themselves: the save dialog asked, so the job does not ask again.
    asked.clear();
    ASSERT_TRUE(write_export_cancellable(three_pages(), ExportFormat::Svg, {}, folder / "score.zip", nullptr, nullptr,
                                         &consent));
    // One page goes to single.svg without an archive, so the zip of the same stem is not in the
    // way: it is neither asked about nor touched.
    write_text(folder / "single.zip", "a page archive of another score");
    ASSERT_TRUE(
        write_export_cancellable(one_page(), ExportFormat::Svg, {}, folder / "single.svg", nullptr, nullptr, &consent));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(read_text(folder / "single.zip"), "a page archive of another score");
}

TEST(ExportJob, OnePageScoreWritesOneImage) {
    ScratchFolder folder;
    const auto written = write_export_cancellable(one_page(), ExportFormat::Svg, {}, folder / "score.svg", nullptr);
    ASSERT_TRUE(written) << written.error();
    EXPECT_THAT(names_in(folder.path()), ElementsAre("score.svg"));
    // An XML declaration at the start shows that the page was written as it is, since a zip would
    // begin with "PK".
    EXPECT_TRUE(read_text(folder / "score.svg").starts_with("<?xml"));
}

struct PngSize {
    std::uint32_t width;
    std::uint32_t height;
};

// A PNG begins with an 8-byte signature and the length and type of its header chunk, 4 bytes each,
// which puts the width at 16 and the height at 20. Both are stored high byte first: 00 00 01 DC is
// 476.
PngSize png_size(const fs::path& path) {
    const std::string bytes = read_text(path);
    const auto be32 = [&](std::size_t at) {
        // Each char becomes unsigned before it is widened, because a byte such as DC would be
        // negative where char is signed.
        return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
               (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
               (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) |
               std::uint32_t{static_cast<std::uint8_t>(bytes[at + 3])};
    };
    return {be32(16), be32(20)};
}

TEST(ExportJob, PngScaleOutsideTheOfferedOnesRendersAtTwo) {
    ScratchFolder folder;
    ExportOptions odd;
    // A scale that is not on offer falls back to 2 without an error, and whole files are compared
    // so that nothing but the scale could have decided the outcome.
    odd.image_scale = 1.5F;
    ExportOptions two;
    two.image_scale = 2.0F;
    ASSERT_TRUE(write_export_cancellable(one_page(), ExportFormat::Png, odd, folder / "odd.png", nullptr));
    ASSERT_TRUE(write_export_cancellable(one_page(), ExportFormat::Png, two, folder / "two.png", nullptr));
    EXPECT_EQ(read_text(folder / "odd.png"), read_text(folder / "two.png"));
}

// Width and resolution are those of the first page, while images counts the pages of the file. The
// zeros stay when the file cannot be opened, and the page count checks then fail.
struct TiffFacts {
    int images = 0;
    std::uint32_t width = 0;
    float x_resolution = 0;
};

TiffFacts tiff_facts(const fs::path& path) {
    TiffFacts facts;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (tiff == nullptr) {
        return facts;
    }
    // Read before the loop, because TIFFReadDirectory moves the handle on to the next page.
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &facts.width);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &facts.x_resolution);
    // TIFFOpen has already loaded the first page, so it is counted before asking for another; a
    // three-page file counts to 3 and then the read stops returning 1.
    do {
        ++facts.images;
    } while (TIFFReadDirectory(tiff) == 1);
    TIFFClose(tiff);
    return facts;
}

TEST(ExportJob, TiffHoldsTheCurrentPageOrEveryPage) {
    ScratchFolder folder;
    ExportInputs past_the_end = three_pages();
    // Page 6 does not exist in a three-page score; the export must still write one image and not
    // fail.
    past_the_end.current_page = 6;
    ExportOptions current;
    current.image_scale = 1.0F;
    ExportOptions all = current;
    all.tiff_pages = TiffPageScope::AllPages;
    ASSERT_TRUE(write_export_cancellable(past_the_end, ExportFormat::Tiff, current, folder / "one.tiff", nullptr));
    ASSERT_TRUE(write_export_cancellable(three_pages(), ExportFormat::Tiff, all, folder / "all.tiff", nullptr));
    const TiffFacts one = tiff_facts(folder / "one.tiff");
    EXPECT_EQ(one.images, 1);
    // At scale 1 there are four pixels for every five points, so an inch of 72 points gets 72 *
    // 0.8 = 57.6 pixels.
    EXPECT_NEAR(one.x_resolution, 57.6, 1e-3);
    EXPECT_EQ(tiff_facts(folder / "all.tiff").images, 3);
}

/// The width and height that the first "/MediaBox [0 0 W H]" of a PDF gives, in points.
std::pair<double, double> media_box(const std::string& pdf) {
    // A plain text search, so it relies on the box standing uncompressed in the PDF with just this
    // spacing. Without a match the size is zero and the paper check fails.
    const auto at = pdf.find("/MediaBox [0 0 ");
    if (at == std::string::npos) {
        return {0.0, 0.0};
    }
    char* end = nullptr;
    // The searched text is 15 characters long, so parsing starts at the width. It leaves end just
    // behind that number, where the second strtod skips the space and reads the height.
    const double width = std::strtod(pdf.c_str() + at + 15, &end);
    return {width, std::strtod(end, nullptr)};
}

/// The width and height, in points, that an SVG document's root element gives.
std::pair<double, double> svg_size(const std::string& svg) {
    // The first match is taken, so the root element has to come before other elements with these
    // attributes. The leading space keeps "stroke-width" from matching as "width". Skipping the
    // name plus three characters, the space, the equals sign and the quote, lands on the first
    // digit, and strtod stops at a unit or the closing quote.
    const auto attribute = [&](const std::string& name) {
        const auto at = svg.find(" " + name + "=\"");
        return at == std::string::npos ? 0.0 : std::strtod(svg.c_str() + at + name.size() + 3, nullptr);
    };
    return {attribute("width"), attribute("height")};
}

// An exported page is the paper the score view shows: A4 595.28 by 841.89 points, Letter 612 by 792, upright or on
// its side, in PDF and SVG points and in PNG and TIFF pixels at four for every five points, whatever the notation size.
TEST(ExportJob, EveryExportedPageHasThePapersSize) {
    // Width and height are in tenths of a millimetre: 2100 / 254 * 72 = 595.28 points.
    struct Paper {
        std::uint32_t width, height, layout_scale;
        double points_wide, points_high;
    };
    // A4 upright, Letter on its side, then A4 again with larger notation, which must not change
    // the page.
    for (const Paper& paper : {Paper{2100, 2970, 100, 595.28, 841.89}, Paper{2794, 2159, 100, 792.0, 612.0},
                               Paper{2100, 2970, 140, 595.28, 841.89}}) {
        SCOPED_TRACE(::testing::Message() << paper.width << "x" << paper.height << " at " << paper.layout_scale);
        ScratchFolder folder;
        ExportInputs inputs = one_page();
        inputs.engraving.paper_width = paper.width;
        inputs.engraving.paper_height = paper.height;
        inputs.engraving.layout_scale = paper.layout_scale;
        ExportOptions at_one;
        // PNG and TIFF sizes depend on the scale, so it is fixed at 1 for the pixel sums below;
        // PDF and SVG are exported with default options.
        at_one.image_scale = 1.0F;
        ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Pdf, {}, folder / "page.pdf", nullptr));
        ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Svg, {}, folder / "page.svg", nullptr));
        ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Png, at_one, folder / "page.png", nullptr));
        ASSERT_TRUE(write_export_cancellable(inputs, ExportFormat::Tiff, at_one, folder / "page.tiff", nullptr));
        const auto [wide, high] = media_box(read_text(folder / "page.pdf"));
        EXPECT_NEAR(wide, paper.points_wide, 0.01);
        EXPECT_NEAR(high, paper.points_high, 0.01);
        const auto [svg_wide, svg_high] = svg_size(read_text(folder / "page.svg"));
        EXPECT_NEAR(svg_wide, paper.points_wide, 0.01);
        EXPECT_NEAR(svg_high, paper.points_high, 0.01);
        const PngSize png = png_size(folder / "page.png");
        // A4's 595.28 points make 476.2 pixels, and the tolerance of one leaves room for rounding
        // to whole pixels.
        EXPECT_NEAR(png.width, 0.8 * paper.points_wide, 1.0);
        EXPECT_NEAR(png.height, 0.8 * paper.points_high, 1.0);
        // The TIFF's pixels at the resolution it records are the paper's inches.
        const TiffFacts tiff = tiff_facts(folder / "page.tiff");
        // One pixel at 57.6 to the inch is 1.25 points, so a width rounded by up to one pixel
        // stays within 1.5.
        EXPECT_NEAR(72.0 * tiff.width / tiff.x_resolution, paper.points_wide, 1.5);
    }
}

TEST(ExportJob, LargerNotationKeepsThePaperAndTakesMorePages) {
    ScratchFolder folder;
    // The four measures still fit on one page at this size, so the PNG keeps its name; the longer
    // score further down is needed to see the page count grow.
    ExportInputs larger = one_page();
    larger.engraving.layout_scale = 150;
    ASSERT_TRUE(write_export_cancellable(one_page(), ExportFormat::Png, {}, folder / "normal.png", nullptr));
    ASSERT_TRUE(write_export_cancellable(larger, ExportFormat::Png, {}, folder / "larger.png", nullptr));
    const PngSize normal = png_size(folder / "normal.png");
    const PngSize grown = png_size(folder / "larger.png");
    // The sizes are compared with each other and not with the paper, so the default scale need not
    // be known here.
    EXPECT_NEAR(grown.width, normal.width, 2.0);
    EXPECT_NEAR(grown.height, normal.height, 2.0);

    ExportInputs three_larger = three_pages();
    three_larger.engraving.layout_scale = 150;
    ExportOptions all;
    all.image_scale = 1.0F;
    // Without this the TIFF would hold one page however far the music spreads.
    all.tiff_pages = TiffPageScope::AllPages;
    ASSERT_TRUE(write_export_cancellable(three_larger, ExportFormat::Tiff, all, folder / "larger.tiff", nullptr));
    // The same score takes three pages at the normal size, so a fourth can only come from the
    // larger notation.
    EXPECT_GT(tiff_facts(folder / "larger.tiff").images, 3);
}

TEST(ExportJob, EmptyAbcSourceWritesAnEmptyFile) {
    ScratchFolder folder;
    // An empty source is valid input and not an error, and the ABC export does not need the
    // MusicXML, which is empty here too.
    ASSERT_TRUE(write_export_cancellable(inputs_of("", ""), ExportFormat::Abc, {}, folder / "empty.abc", nullptr));
    EXPECT_EQ(fs::file_size(folder / "empty.abc"), 0U);
}

TEST(ExportJob, FailedOrCancelledExportLeavesOnlyTheOldFile) {
    // Only the MusicXML is cut short; the default ABC text stays whole, which is why ABC appears
    // below as a cancelled case and not as a failing one.
    const ExportInputs broken = inputs_of("<score-partwise><part-list>");
    struct Case {
        ExportFormat format;
        const char* name;
        bool cancelled;
        const char* text;  // empty where the text is the engraver's own
    };
    const Case cases[] = {
        {ExportFormat::Pdf, "score.pdf", false, ""},
        {ExportFormat::Png, "score.png", false, ""},
        {ExportFormat::Tiff, "score.tiff", false, ""},
        {ExportFormat::Midi, "score.mid", false, "stavel could not render the score to MIDI"},
        {ExportFormat::Abc, "score.abc", true, "export cancelled"},
        {ExportFormat::Tiff, "score.tiff", true, "export cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        write_text(folder / c.name, "old");
        CancelFlag cancel{c.cancelled};
        // A cancelled case gets a good score, so that the cancel is the only reason to fail; the
        // broken score runs with the flag clear.
        const auto written =
            write_export_cancellable(c.cancelled ? three_pages() : broken, c.format, {}, folder / c.name, &cancel);
        ASSERT_FALSE(written);
        if (*c.text != '\0') {
            EXPECT_EQ(written.error(), c.text);
        } else {
            EXPECT_FALSE(written.error().empty());
        }
        // The target as the only name in the folder means that no partly written file stays behind
        // beside it.
        EXPECT_THAT(names_in(folder.path()), ElementsAre(c.name));
        EXPECT_EQ(read_text(folder / c.name), "old");
    }
}

TEST(ExportJob, ARealScoreExportsAsPdfAndPageArchive) {
    const fs::path corpus = quova_tests::corpus_folder();
    const fs::path score = corpus / "scores" / "mozart-k545-movement1_exposition.musicxml";
    // The corpus is optional: without the folder or this score the test is skipped, not failed.
    if (corpus.empty() || !fs::exists(score)) {
        GTEST_SKIP() << "the corpus is not here";
    }
    ScratchFolder folder;
    const ExportInputs inputs = inputs_of(read_text(score));
    const auto pdf = write_export_cancellable(inputs, ExportFormat::Pdf, {}, folder / "k545.pdf", nullptr);
    ASSERT_TRUE(pdf) << pdf.error();
    const auto svg = write_export_cancellable(inputs, ExportFormat::Svg, {}, folder / "k545.svg", nullptr);
    ASSERT_TRUE(svg) << svg.error();
    if (have_tool("qpdf")) {
        EXPECT_TRUE(accepted("qpdf --check '" + (folder / "k545.pdf").string() + "'"));
    }
    // One page is one SVG; more go into an archive.
    const bool archive = svg->front().extension() == ".zip";
    // The number of pages is not fixed in this test, so the extension of the written path decides
    // which tool can judge it.
    if (have_tool(archive ? "unzip" : "xmllint")) {
        EXPECT_TRUE(accepted((archive ? "unzip -tq '" : "xmllint --noout '") + svg->front().string() + "'"));
    }
}

}  // namespace
}  // namespace quova_app_export
