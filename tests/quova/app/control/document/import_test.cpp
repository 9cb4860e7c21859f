/*
 * Tests how a score file on disk becomes a source document: which kind it gets, when MusicXML is
 * turned into ABC, and which error text a refused file gives. The fixture writes small files and
 * archives into a temporary folder and reads them back through read_source_file_cancellable,
 * sharing one cancel flag with the reader. Error cases go through import_error, which turns the
 * failed result into its message, so the wording itself is under test. The choice of entry inside
 * an archive is tested one level lower, on the bytes of the archive. A last case runs over a
 * folder of real compressed scores when there is one.
 */
#include "quova/app/control/document/import.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/zip_writer.h"
#include "support/corpus.h"

namespace quova_app_control::document {
namespace {

namespace fs = std::filesystem;
using quova_source::model::SourceKind;

constexpr std::string_view kTune = "X:1\nT:Tune\nM:4/4\nL:1/4\nK:C\nCDEF|\n";
// Several tests edit copies of this text by searching for "UTF-8" and "Flute", so both words must
// stay in it; std::string::replace throws when the search found nothing.
constexpr std::string_view kMusicXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0"><part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>
</time><clef><sign>G</sign><line>2</line></clef></attributes><note><pitch><step>C</step><octave>4</octave></pitch>
<duration>4</duration><type>whole</type></note></measure></part></score-partwise>
)";

class ImportTest : public ::testing::Test {
  protected:
    // The process id keeps test processes that run at the same time out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("quova-import-" + std::to_string(::getpid()));
    CancelFlag cancel{false};
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    // The stream is a temporary that is closed at the end of its statement, so the bytes are on
    // disk before the path is returned. Binary mode keeps line ends as given.
    fs::path write(const std::string& name, std::string_view bytes) {
        auto path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path write_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> raw;
        for (const auto& [n, text] : entries)
            raw.emplace_back(n, std::vector<std::uint8_t>(text.begin(), text.end()));
        auto bytes = base::zip_to_bytes(raw);
        EXPECT_TRUE(bytes.has_value());
        return write(name, std::string(bytes->begin(), bytes->end()));
    }
    // Returns the message of a failed import. If the file imports after all, the test is marked
    // failed and an empty string comes back, which matches none of the expected messages.
    std::string import_error(const fs::path& path) {
        auto read = read_source_file_cancellable(path, cancel);
        EXPECT_FALSE(read.has_value()) << path;
        return read ? std::string() : read.error().message();
    }
};

// The extension is compared in lower case, so tune.ABC is ABC. A name without an extension and one
// that ends in a dot are both reported as ".", and .Mid is reported as .mid.
TEST_F(ImportTest, FileKindFollowsTheLowerCasedExtension) {
    auto abc = read_source_file_cancellable(write("tune.ABC", kTune), cancel);
    ASSERT_TRUE(abc.has_value());
    EXPECT_EQ(abc->kind, SourceKind::Abc);
    EXPECT_EQ(abc->text, kTune);
    EXPECT_EQ(abc->revision, 1u);

    EXPECT_EQ(import_error(write("tune", kTune)), "unsupported file type: .");
    EXPECT_EQ(import_error(write("tune.", kTune)), "unsupported file type: .");
    EXPECT_EQ(import_error(write("tune.Mid", kTune)), "unsupported file type: .mid");
}

TEST_F(ImportTest, MusicXmlBecomesAbcWhenItConvertsAndStaysByteForByteWhenNot) {
    auto converted = read_source_file_cancellable(write("flute.musicxml", kMusicXml), cancel);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(converted->kind, SourceKind::Abc);
    EXPECT_NE(converted->text.find("K:"), std::string::npos);

    // The root element is never closed, so conversion fails, yet the text starts with a tag and is
    // kept unchanged as MusicXML.
    std::string broken = "<score-partwise><part-list></part-list>";
    auto kept = read_source_file_cancellable(write("broken.xml", broken), cancel);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->kind, SourceKind::MusicXml);
    EXPECT_EQ(kept->text, broken);
}

// A MusicXML file with nothing in it, or with text that is no XML, is refused with what is wrong with it; it is
// not opened as a score for the compiler to call an empty ABC source.
TEST_F(ImportTest, EmptyOrNonXmlMusicXmlIsRefusedForWhatItIs) {
    const std::string empty = "the file is empty; it holds no MusicXML score";
    const std::string not_xml = "not a MusicXML score: its text is not XML";
    EXPECT_EQ(import_error(write("empty.musicxml", "")), empty);
    // Blanks and line ends alone count as empty, just as zero bytes do.
    EXPECT_EQ(import_error(write("blank.xml", " \n\t\r\n")), empty);
    EXPECT_EQ(import_error(write("words.musicxml", "these are not notes")), not_xml);
    // An entry inside an archive gets the same two checks and the same messages as a plain file.
    // The second entry is good ABC, which does not help it under an .xml name.
    EXPECT_EQ(import_error(write_zip("empty.mxl", {{"score.xml", ""}})), empty);
    EXPECT_EQ(import_error(write_zip("words.mxl", {{"score.xml", "X:1\nK:C\nC|\n"}})), not_xml);
    // A byte-order mark and blanks before the first tag are XML still.
    auto marked =
        read_source_file_cancellable(write("marked.musicxml", "\xEF\xBB\xBF\n" + std::string(kMusicXml)), cancel);
    EXPECT_TRUE(marked.has_value());
}

TEST_F(ImportTest, InvalidUtf8AndMissingFilesAreReadErrors) {
    // 0xC3 opens a two-byte UTF-8 character, but 0x28 is a plain bracket and cannot continue it.
    EXPECT_TRUE(import_error(write("bad.xml", "<a>\xC3\x28</a>")).starts_with("could not read file: "));
    EXPECT_TRUE(import_error(folder / "absent.abc").starts_with("could not read file: "));
}

// Little-endian UTF-16 with its byte-order mark, for ASCII text.
std::string utf16(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        // The braces build a two-character string, low byte first: 'X' becomes 58 00. The zero
        // byte is kept because no C string is involved.
        bytes += std::string{c, '\0'};
    }
    return bytes;
}

TEST_F(ImportTest, Utf16FilesOpenLikeTheirUtf8Twins) {
    std::string declared(kMusicXml);
    // The declaration has to name the encoding the bytes really have, or the file would contradict
    // itself.
    declared.replace(declared.find("UTF-8"), 5, "UTF-16");
    for (const auto& path : {write("tune.abc", utf16(kTune)), write("flute.musicxml", utf16(declared)),
                             write_zip("flute.mxl", {{"flute.musicxml", utf16(declared)}})}) {
        // The ABC twin carries a UTF-8 byte-order mark, so equal texts also show that the two
        // kinds of mark are treated alike.
        auto twin = path.extension() == ".abc" ? write("twin.abc", "\xEF\xBB\xBF" + std::string(kTune))
                                               : write("twin.musicxml", kMusicXml);
        auto read = read_source_file_cancellable(path, cancel);
        ASSERT_TRUE(read.has_value()) << path << ": " << read.error().message();
        auto expected = read_source_file_cancellable(twin, cancel);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(read->kind, expected->kind) << path;
        EXPECT_EQ(read->text, expected->text) << path;
    }
    // Bytes are counted from zero: T, colon, c, a and f are 0 to 4, so the Latin-1 letter is byte
    // 5.
    EXPECT_EQ(import_error(write("latin.abc", "T:caf\xE9\n")),
              "could not read file: the text is neither UTF-8 nor UTF-16: byte 5 is no part of a UTF-8 character, "
              "and no UTF-16 byte-order mark opens the file");
}

TEST_F(ImportTest, AFileOverTheCapIsRefusedBeforeItIsRead) {
    auto path = folder / "huge.abc";
    { std::ofstream(path, std::ios::binary) << ""; }
    fs::resize_file(path, MAX_IMPORT_FILE_BYTES + 1);  // sparse: no 200 MiB written
    // One byte over the cap is enough. A plain ABC file gets the same wording as an archive.
    EXPECT_EQ(import_error(path), "archive contents exceed the size limit");
}

TEST_F(ImportTest, ASetCancelFlagStopsTheImportBeforeTheFileIsTouched) {
    cancel = true;
    // The file does not exist, so reaching the disk would give "could not read file"; the cancel
    // message shows that the flag is looked at first.
    EXPECT_EQ(import_error(folder / "does-not-exist.abc"), "file import cancelled");
}

TEST_F(ImportTest, ArchiveEntryCountIsCappedAtTwoHundred) {
    std::vector<std::pair<std::string, std::string>> entries{{"score.xml", std::string(kMusicXml)}};
    // The score and 199 extras make exactly 200 entries, which is still allowed; the one added
    // afterwards makes 201. Entries that hold no score count too.
    for (int i = 1; i < 200; ++i)
        entries.emplace_back("extra/" + std::to_string(i) + ".txt", "x");
    EXPECT_TRUE(read_source_file_cancellable(write_zip("two-hundred.mxl", entries), cancel).has_value());
    entries.emplace_back("one-too-many.txt", "x");
    EXPECT_EQ(import_error(write_zip("two-hundred-one.mxl", entries)), "archive has too many entries");
}

TEST_F(ImportTest, ContainerRootfileIsFollowedOnlyWhenItIsClean) {
    auto container = [](std::string_view path) {
        return "<container><rootfiles><rootfile full-path=\"" + std::string(path) +
               "\" media-type=\"application/vnd.recordare.musicxml+xml\"/></rootfiles></container>";
    };
    std::string other(kMusicXml);
    // A different part name in the inner score tells which of the two entries was read.
    other.replace(other.find("Flute"), 5, "Oboe!");
    struct Case {
        std::string rootfile;
        std::string expected_part;
    };
    // The first path is followed to the inner score. A climbing path, an absolute path and a path
    // with no entry behind it are passed over, and the first score outside META-INF is taken
    // instead.
    for (const auto& c : std::vector<Case>{{"inner/real.xml", "Oboe!"},
                                           {"../real.xml", "Flute"},
                                           {"/inner/real.xml", "Flute"},
                                           {"missing.xml", "Flute"}}) {
        auto path = write_zip("c.mxl", {{"META-INF/container.xml", container(c.rootfile)},
                                        {"META-INF/other.xml", "<x/>"},
                                        {"first.xml", std::string(kMusicXml)},
                                        {"inner/real.xml", other}});
        auto archive = read_file_bounded(path, cancel);
        ASSERT_TRUE(archive.has_value());
        // Calling the archive reader directly tests the choice of entry apart from the conversion
        // to ABC. The span borrows the bytes of archive, which must outlive the call.
        auto text = read_mxl_with_caps(
            std::span(reinterpret_cast<const std::uint8_t*>(archive->data()), archive->size()), cancel);
        ASSERT_TRUE(text.has_value()) << c.rootfile;
        EXPECT_NE(text->find(c.expected_part), std::string::npos) << c.rootfile;
    }
}

TEST_F(ImportTest, AnArchiveWithoutAScoreEntryHasNoRootfile) {
    // The container names no rootfile, and SCORE.XML is not picked up as a fallback: entry names
    // are matched by case, unlike the extension of the file itself.
    auto path = write_zip("none.mxl", {{"META-INF/container.xml", "<container/>"}, {"SCORE.XML", "<x/>"}});
    EXPECT_EQ(import_error(path), "no MusicXML rootfile found in archive");
    EXPECT_TRUE(import_error(write("not-a-zip.mxl", "plain text")).starts_with("not a readable .mxl archive: "));
}

TEST(EntryNames, OnlyAbsoluteAndClimbingNamesAreUnclean) {
    EXPECT_TRUE(entry_name_is_clean(""));
    // Two dots count as climbing when they are a whole component between slashes, not inside a
    // longer name. A backslash is no separator here, so the third name is a single component.
    EXPECT_TRUE(entry_name_is_clean("a/b..c/d.xml"));
    EXPECT_TRUE(entry_name_is_clean("C:\\..\\x.xml"));
    EXPECT_FALSE(entry_name_is_clean("/a.xml"));
    EXPECT_FALSE(entry_name_is_clean("a/../b.xml"));
    EXPECT_FALSE(entry_name_is_clean(".."));
}

TEST(CorpusArchives, EveryCompressedScoreOfTheCorpusImports) {
    auto corpus = quova_tests::corpus_folder();
    if (corpus.empty() || !fs::is_directory(corpus / "mxl"))
        GTEST_SKIP() << "no corpus";
    CancelFlag cancel{false};
    int opened = 0;
    for (const auto& entry : fs::directory_iterator(corpus / "mxl")) {
        if (entry.path().extension() != ".mxl")
            continue;
        auto read = read_source_file_cancellable(entry.path(), cancel);
        EXPECT_TRUE(read.has_value()) << entry.path() << ": " << (read ? "" : read.error().message());
        if (read) {
            EXPECT_FALSE(read->text.empty());
        }
        ++opened;
    }
    // Without this check a corpus folder that holds no .mxl file would pass with nothing tested.
    EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace quova_app_control::document
