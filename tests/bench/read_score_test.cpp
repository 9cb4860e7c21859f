/*
 * Checks quova_bench::read_score on real files in the temporary folder: a compressed score, a
 * plain one and a damaged archive. archive_of() builds the compressed score in memory,
 * write_file() puts the bytes on disk, and the tests compare what read_score returns.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/zip_writer.h"
#include "bench/frame/stage.h"

namespace {

namespace fs = std::filesystem;

// The span refers to the caller's characters without copying them, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

fs::path write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = fs::temp_directory_path() / ("quova-bench-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> archive_of(std::string_view container, std::string_view score) {
    std::vector<std::uint8_t> archive;
    // The sink appends to the local vector by reference, which is complete only once finish() has
    // written the directory.
    base::ZipWriter writer([&](std::span<const std::uint8_t> chunk) -> base::Result<void, std::string> {
        archive.insert(archive.end(), chunk.begin(), chunk.end());
        return {};
    });
    EXPECT_TRUE(writer.add("META-INF/container.xml", bytes_of(container)));
    EXPECT_TRUE(writer.add("score.musicxml", bytes_of(score)));
    EXPECT_TRUE(writer.finish());
    return archive;
}

TEST(ReadScore, ACompressedArchiveGivesTheMusicXmlItsContainerNames) {
    const std::string score = "<score-partwise version=\"4.0\"><part-list/></score-partwise>";
    // The capital extension must not keep the file from being read as an archive.
    const fs::path path = write_file(
        "archive.MXL", archive_of("<container><rootfiles><rootfile full-path=\"score.musicxml\"/></rootfiles>"
                                  "</container>",
                                  score));
    const auto read = quova_bench::read_score(path);
    // Removed before the assertions, so a failing test leaves no file behind.
    fs::remove(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, score);
}

TEST(ReadScore, PlainFilesAreReadAsTheyStandAndABrokenArchiveIsAnError) {
    const fs::path plain = write_file("plain.abc", {'X', ':', '1', '\n'});
    // Starts with the letters of a ZIP archive but has no end record.
    const fs::path broken = write_file("broken.mxl", {'P', 'K', 0, 0});
    const auto read_plain = quova_bench::read_score(plain);
    const auto read_broken = quova_bench::read_score(broken);
    fs::remove(plain);
    fs::remove(broken);
    ASSERT_TRUE(read_plain);
    EXPECT_EQ(*read_plain, "X:1\n");
    EXPECT_FALSE(read_broken);
}

}  // namespace
