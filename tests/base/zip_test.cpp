/*
 * Checks the ZIP writer and reader of base against each other, and the reader alone against
 * archives with chosen flaws. Ordinary archives come from zip_to_bytes. Those that the writer
 * would not make are assembled byte by byte by build() from RawEntry records, or made by patching
 * finished bytes at computed offsets. Some errors must appear when the archive is opened, others
 * when an entry is opened and others while it is read, so each check names the step at which it
 * expects the failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "base/zip_reader.h"
#include "base/zip_writer.h"
#include "support/corpus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using base::ZipErrorKind;

Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Other tests rely on this order and these sizes: entry 0 has an 11-byte name, and entry 3 is the
// 200,000-byte pattern that the limits are set around.
std::vector<std::pair<std::string, Bytes>> sample_entries() {
    Bytes pattern(200'000);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // 251 is prime and does not divide 7919, so the bytes run through all values from 0 to 250
        // before they repeat. That makes the data reproducible, and misplaced pieces are likely to
        // show.
        pattern[i] = static_cast<std::uint8_t>((i * 7919) % 251);
    }
    return {{"page-01.svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
            {"empty", {}},
            {"Übung/étude.txt", bytes_of("accents in the name")},
            {"pattern.bin", pattern}};
}

TEST(Zip, WrittenArchivesReadBackInOrder) {
    for (auto compression : {base::ZipCompression::Stored, base::ZipCompression::Deflated}) {
        auto entries = sample_entries();
        auto archive = base::zip_to_bytes(entries, compression);
        ASSERT_TRUE(archive) << archive.error().message();
        auto reader = base::ZipReader::open_bytes(*archive);
        ASSERT_TRUE(reader) << reader.error().message();
        ASSERT_EQ(reader->entries().size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const base::ZipEntry& entry = reader->entries()[i];
            EXPECT_EQ(entry.name, entries[i].first);
            EXPECT_EQ(entry.size, entries[i].second.size());
            // ZIP numbers its methods 0 for stored and 8 for deflated; the empty entry keeps the
            // chosen method too.
            EXPECT_EQ(entry.method, compression == base::ZipCompression::Stored ? 0 : 8);
            EXPECT_EQ(reader->find(entries[i].first), i);
            EXPECT_EQ(reader->read(i), entries[i].second) << entries[i].first;
        }
        EXPECT_FALSE(reader->find("page-01.SVG"));
    }
}

TEST(Zip, AnArchiveWithoutEntriesOpensEmpty) {
    // Its central directory is empty, so opening it reads nothing from memory or from the file.
    auto archive = base::zip_to_bytes({}, base::ZipCompression::Stored);
    ASSERT_TRUE(archive) << archive.error().message();
    auto reader = base::ZipReader::open_bytes(*archive);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_TRUE(reader->entries().empty());
}

TEST(Zip, WriterIsDeterministicWithTheFixedTimeAndNoPermissionBits) {
    auto entries = sample_entries();
    auto first = base::zip_to_bytes(entries);
    auto second = base::zip_to_bytes(entries);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The first local header: time 00:00:00 and date 1980-01-01 at offsets 10 to 13.
    EXPECT_EQ((Bytes(first->begin() + 10, first->begin() + 14)), (Bytes{0x00, 0x00, 0x21, 0x00}));

    base::ZipWriterOptions later;
    later.time = {2024, 5, 17, 13, 45, 30};
    auto dated = base::zip_to_bytes(entries, base::ZipCompression::Deflated, later);
    ASSERT_TRUE(dated);
    // 13:45:30 is (13 << 11) | (45 << 5) | 15 = 0x6DAF; 2024-05-17 is (44 << 9) | (5 << 5) | 17 = 0x58B1.
    EXPECT_EQ((Bytes(dated->begin() + 10, dated->begin() + 14)), (Bytes{0xAF, 0x6D, 0xB1, 0x58}));
}

TEST(Zip, WriterRefusesBadAndRepeatedNamesAndReportsSinkFailures) {
    // This sink accepts and drops every chunk, so the errors below come from the name checks
    // alone.
    base::ZipWriter writer([](std::span<const std::uint8_t>) -> base::Result<void, std::string> { return {}; });
    EXPECT_TRUE(writer.add("a.txt", bytes_of("a")));
    EXPECT_EQ(writer.add("a.txt", bytes_of("b")).error().kind, ZipErrorKind::DuplicateName);
    EXPECT_EQ(writer.add("", bytes_of("b")).error().kind, ZipErrorKind::InvalidName);
    EXPECT_EQ(writer.add("\xff.txt", bytes_of("b")).error().kind, ZipErrorKind::InvalidName);
    // Refused names must not spoil the writer: the archive can still be finished with the one good
    // entry.
    EXPECT_TRUE(writer.finish());

    base::ZipWriter broken([](std::span<const std::uint8_t>) -> base::Result<void, std::string> {
        return base::fail(std::string("no space left on the device"));
    });
    auto added = broken.add("a.txt", bytes_of("a"));
    ASSERT_FALSE(added);
    // The sink's own text has to arrive unchanged as the message of an Io error.
    EXPECT_EQ(added.error(), (base::ZipError{ZipErrorKind::Io, "no space left on the device"}));
}

// Builds archives by hand, to give the reader what no honest writer makes.
struct RawEntry {
    std::string name;
    Bytes data;
    // Written to the headers only; build() never compresses, so the data stays as given whatever
    // method is claimed.
    std::uint16_t method = 0;
    // Bit 0 marks an encrypted entry and bit 11 (0x0800) a name in UTF-8; build() sets the bits
    // without acting on them.
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> declared_size;  // what the directory claims, when it lies
    std::optional<std::uint32_t> offset;         // where the directory says the local header is
    // Name for the local header when it should differ from the directory's.
    std::optional<std::string> local_name;
    // Moves this entry's directory sizes and offset into a ZIP64 extra field.
    bool zip64 = false;
};

// Writes the low byte first, as ZIP requires: put(out, 20, 2) appends 0x14 0x00. Bytes of the
// value beyond the width are dropped.
void put(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Lays out the local headers with their data, then the central directory, then the end records.
// Local headers always carry the true sizes and checksum, so an override makes the directory
// disagree with them in just the chosen field. With zip64_end set, the counts, size and offset of
// the directory move to a ZIP64 record and the classic end record holds markers.
Bytes build(const std::vector<RawEntry>& entries, bool zip64_end = false) {
    Bytes out;
    std::vector<std::uint32_t> offsets;
    for (const RawEntry& e : entries) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        std::string local_name = e.local_name.value_or(e.name);
        put(out, 0x04034b50, 4);
        put(out, 20, 2);
        put(out, e.flags, 2);
        put(out, e.method, 2);
        put(out, 0, 4);
        put(out, base::crc32(e.data), 4);
        put(out, e.data.size(), 4);
        put(out, e.data.size(), 4);
        put(out, local_name.size(), 2);
        put(out, 0, 2);
        out.insert(out.end(), local_name.begin(), local_name.end());
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    std::uint64_t directory = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        // A declared size replaces just the uncompressed size in the directory; the compressed
        // size written below stays true.
        std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        std::uint32_t offset = e.offset.value_or(offsets[i]);
        put(out, 0x02014b50, 4);
        put(out, 20, 2);
        put(out, 20, 2);
        put(out, e.flags, 2);
        put(out, e.method, 2);
        put(out, 0, 4);
        put(out, base::crc32(e.data), 4);
        // All bits set tells a reader to take the value from the ZIP64 extra field instead.
        put(out, e.zip64 ? 0xFFFFFFFF : e.data.size(), 4);
        put(out, e.zip64 ? 0xFFFFFFFF : size, 4);
        put(out, e.name.size(), 2);
        // 4 bytes for the field's id and length, then 24 for three 8-byte values.
        put(out, e.zip64 ? 4 + 24 : 0, 2);
        put(out, 0, 2);
        put(out, 0, 2);
        put(out, 0, 2);
        put(out, 0, 4);
        put(out, e.zip64 ? 0xFFFFFFFF : offset, 4);
        out.insert(out.end(), e.name.begin(), e.name.end());
        if (e.zip64) {
            put(out, 0x0001, 2);
            put(out, 24, 2);
            // The format fixes this order: uncompressed size, compressed size, local header
            // offset.
            put(out, size, 8);
            put(out, e.data.size(), 8);
            put(out, offset, 8);
        }
    }
    std::uint64_t directory_size = out.size() - directory;
    if (zip64_end) {
        std::uint64_t record = out.size();
        put(out, 0x06064b50, 4);
        // Counts the record's bytes after this field: 2 + 2 + 4 + 4 + 4 x 8 = 44.
        put(out, 44, 8);
        put(out, 45, 2);
        put(out, 45, 2);
        put(out, 0, 4);
        put(out, 0, 4);
        put(out, entries.size(), 8);
        put(out, entries.size(), 8);
        put(out, directory_size, 8);
        put(out, directory, 8);
        put(out, 0x07064b50, 4);
        put(out, 0, 4);
        // The locator points back to the ZIP64 record; a reader scanning from the end of the
        // archive meets the locator first.
        put(out, record, 8);
        put(out, 1, 4);
    }
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, zip64_end ? 0xFFFF : entries.size(), 2);
    put(out, zip64_end ? 0xFFFF : entries.size(), 2);
    put(out, zip64_end ? 0xFFFFFFFF : directory_size, 4);
    put(out, zip64_end ? 0xFFFFFFFF : directory, 4);
    put(out, 0, 2);
    return out;
}

TEST(Zip, DecodesNamesByTheirMarkAndReadsZip64Records) {
    auto archive = build({{.name = "caf\x82-437.xml", .data = bytes_of("cp437")},
                          {.name = "caf\xc3\xa9.xml", .data = bytes_of("utf8"), .flags = 0x0800},
                          {.name = "bad\xff", .data = {}, .flags = 0x0800},
                          {.name = "big.bin", .data = bytes_of("sixty-four"), .zip64 = true}},
                         true);
    auto reader = base::ZipReader::open_bytes(archive);
    ASSERT_TRUE(reader) << reader.error().message();
    const auto& entries = reader->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "caf\xc3\xa9-437.xml") << "byte 0x82 is e-acute in code page 437";
    EXPECT_EQ(entries[1].name, "caf\xc3\xa9.xml");
    EXPECT_FALSE(entries[2].name) << "a name marked UTF-8 that is not stays undecoded";
    EXPECT_EQ(entries[2].raw_name, "bad\xff");
    EXPECT_EQ(entries[3].size, 10u);
    EXPECT_EQ(reader->read(3), bytes_of("sixty-four"));
    EXPECT_EQ(reader->find("caf\xc3\xa9.xml"), 1u);
    // Names that differ as bytes but decode alike are one name twice.
    auto alike = build({{.name = "caf\x82.xml", .data = {}}, {.name = "caf\xc3\xa9.xml", .data = {}, .flags = 0x0800}});
    EXPECT_EQ(base::ZipReader::open_bytes(alike).error().kind, ZipErrorKind::DuplicateName);
}

TEST(Zip, RefusesTrickArchivesAndBrokenEntries) {
    auto duplicate = build({{.name = "score.xml", .data = bytes_of("one")}, {.name = "score.xml", .data = {}}});
    EXPECT_EQ(base::ZipReader::open_bytes(duplicate).error().kind, ZipErrorKind::DuplicateName);

    // Two directory records that share one stored stream: the second's local header names the first.
    auto overlapping = build({{.name = "a.xml", .data = bytes_of("payload")},
                              {.name = "b.xml", .data = bytes_of("payload"), .offset = 0, .local_name = "a.xml"}});
    auto opened = base::ZipReader::open_bytes(overlapping);
    // Opening must succeed, since the wrong name stands in the local header at offset 0, which is
    // checked when entry 1 is opened.
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->open(1).error().kind, ZipErrorKind::Damaged) << "a local header naming another entry";

    // An entry whose stored bytes hold another entry's local header and data.
    RawEntry inner{.name = "inner.xml", .data = bytes_of("deep")};
    Bytes nested_local = build({inner});
    // 30 fixed bytes, 9 for the name and 4 for the data make 43; the directory and end record that
    // build() appended are cut off.
    nested_local.resize(30 + inner.name.size() + inner.data.size());  // just the local header and data
    // The second record's offset, 30 + 9 = 39, is where outer.bin's data begins, and there lies
    // the nested local header. The separate local header that build() writes for inner.xml is left
    // unreferenced.
    auto nesting = build({{.name = "outer.bin", .data = nested_local},
                          {.name = "inner.xml", .data = bytes_of("deep"), .offset = 30 + 9}});
    auto nested = base::ZipReader::open_bytes(nesting);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().kind, ZipErrorKind::Damaged) << nested.error().message();

    // The data of all three is plain stored text. The first two must be refused for what their
    // headers claim, and the third because 3 declared bytes meet 4 stored ones.
    auto methods = build({{.name = "locked", .data = bytes_of("x"), .flags = 0x0001},
                          {.name = "bzip2", .data = bytes_of("x"), .method = 12},
                          {.name = "lying", .data = bytes_of("four"), .declared_size = 3}});
    auto reader = base::ZipReader::open_bytes(methods);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_EQ(reader->open(0).error().kind, ZipErrorKind::Unsupported);
    EXPECT_EQ(reader->open(1).error().kind, ZipErrorKind::Unsupported);
    EXPECT_EQ(reader->read(2).error().kind, ZipErrorKind::Damaged) << "a stored entry whose sizes disagree";

    auto archive = *base::zip_to_bytes(sample_entries(), base::ZipCompression::Stored);
    Bytes flipped = archive;
    // The local header takes 30 bytes and the name "page-01.svg" 11. The archive is stored, not
    // deflated, so the flip alters content without upsetting a compressed stream, and just the
    // checksum can reveal it.
    flipped[30 + 11] ^= 0x01;  // a byte of the first entry's data
    EXPECT_EQ(base::ZipReader::open_bytes(flipped)->read(0).error().kind, ZipErrorKind::ChecksumMismatch);
    // The end record is 22 bytes long, so cutting 30 removes it whole along with the tail of the
    // directory.
    Bytes cut(archive.begin(), archive.end() - 30);
    EXPECT_EQ(base::ZipReader::open_bytes(cut).error().kind, ZipErrorKind::NotAnArchive);
    EXPECT_EQ(base::ZipReader::open_bytes(bytes_of("PK plain text")).error().kind, ZipErrorKind::NotAnArchive);
}

TEST(Zip, KeepsWithinItsLimits) {
    auto archive = *base::zip_to_bytes(sample_entries());
    EXPECT_EQ(base::ZipReader::open_bytes(archive, {.max_entries = 3}).error().kind, ZipErrorKind::TooManyEntries);
    EXPECT_TRUE(base::ZipReader::open_bytes(archive, {.max_entries = 4}));
    // "page-01.svg" is 11 bytes long, one over the limit.
    EXPECT_EQ(base::ZipReader::open_bytes(archive, {.max_name_bytes = 10}).error().kind, ZipErrorKind::NameTooLong);

    auto small = base::ZipReader::open_bytes(archive, {.max_entry_bytes = 199'999});
    EXPECT_EQ(small->open(3).error().kind, ZipErrorKind::EntryTooLarge) << "refused from the declared size";

    auto total = base::ZipReader::open_bytes(archive, {.max_archive_bytes = 300'000});
    EXPECT_TRUE(total->read(3));
    // Reading the same entry again would bring the total to 400,000, past the limit of 300,000.
    EXPECT_EQ(total->read(3).error().kind, ZipErrorKind::ArchiveTooLarge) << "every read counts";

    // A directory that understates the size does not let more out than the limit.
    Bytes zeros(3'000'000, 0);
    auto bomb = *base::zip_to_bytes(std::vector<std::pair<std::string, Bytes>>{{"zeros", zeros}});
    Bytes lying = bomb;
    // Steps back over the 22-byte end record, the 46 fixed bytes of the single directory record
    // and its 5-byte name "zeros", to the start of that record. Its uncompressed size sits 24
    // bytes further on.
    std::size_t directory = lying.size() - 22 - 46 - 5;
    lying[directory + 24] = 0x10;  // declared size 16
    lying[directory + 25] = lying[directory + 26] = lying[directory + 27] = 0;
    // The declared 16 bytes pass the check at opening, so the limit has to be applied again to the
    // bytes that really come out.
    auto understated = base::ZipReader::open_bytes(lying, {.max_entry_bytes = 1'000'000});
    ASSERT_TRUE(understated);
    EXPECT_EQ(understated->read(0).error().kind, ZipErrorKind::EntryTooLarge);
    // A ratio limit of 2000 lets this entry's roughly 1000 to 1 through, which leaves the false
    // size as the reason to refuse it.
    EXPECT_EQ(base::ZipReader::open_bytes(lying, {.max_ratio = 2000})->read(0).error().kind, ZipErrorKind::Damaged);

    // Three million zeros deflate to about three thousand bytes.
    EXPECT_EQ(base::ZipReader::open_bytes(bomb)->read(0).error().kind, ZipErrorKind::RatioTooHigh);
    EXPECT_EQ(base::ZipReader::open_bytes(bomb, {.max_ratio = 2000})->read(0), zeros);
    // The 3,000,000 bytes stay below the floor, so the default ratio that refused this archive
    // above does not apply.
    EXPECT_EQ(base::ZipReader::open_bytes(bomb, {.ratio_floor = 4'000'000})->read(0), zeros);
}

TEST(Zip, ReadsEntriesPieceByPieceFromAFile) {
    auto entries = sample_entries();
    // The process id keeps test runs at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("quova-zip-test-" + std::to_string(::getpid()) + ".zip");
    {
        auto archive = *base::zip_to_bytes(entries);
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the reader opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    }
    auto reader = base::ZipReader::open_file(path);
    ASSERT_TRUE(reader) << reader.error().message();
    auto entry = reader->open(3);
    ASSERT_TRUE(entry);
    Bytes collected;
    std::uint8_t piece[1000];
    for (;;) {
        auto length = entry->read(piece);
        ASSERT_TRUE(length) << length.error().message();
        // Zero marks the end of the entry; a shorter piece does not, so the loop takes *length
        // bytes and goes on.
        if (*length == 0) {
            break;
        }
        collected.insert(collected.end(), piece, piece + *length);
    }
    EXPECT_EQ(collected, entries[3].second);
    std::filesystem::remove(path);
    EXPECT_EQ(base::ZipReader::open_file(path).error().kind, ZipErrorKind::Io);
}

TEST(Zip, ReadsTheCompressedScoresOfTheCorpus) {
    std::filesystem::path corpus = quova_tests::corpus_folder() / "mxl";
    // The empty path is tested separately because "mxl" alone would be looked up in the working
    // directory.
    if (quova_tests::corpus_folder().empty() || !std::filesystem::is_directory(corpus)) {
        GTEST_SKIP() << "no corpus beside the source tree";
    }
    int archives = 0;
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
        auto reader = base::ZipReader::open_file(file.path(), {.max_entries = 200});
        ASSERT_TRUE(reader) << file.path() << ": " << reader.error().message();
        EXPECT_TRUE(reader->find("META-INF/container.xml")) << file.path();
        for (std::size_t i = 0; i < reader->entries().size(); ++i) {
            // Reading each entry to its end also compares its checksum.
            auto bytes = reader->read(i);
            EXPECT_TRUE(bytes) << file.path() << ": " << bytes.error().message();
        }
        ++archives;
    }
    EXPECT_GT(archives, 0);
}

}  // namespace
