/*
 * Checks that reading a file respects the caller's byte limit and that failures come back as
 * errors carrying the path and a detail text. The fixture gives each test its own temporary
 * folder, where write places the exact bytes to read back.
 */
#include "base/read_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class ReadFile : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart; clearing the folder first removes
        // leftovers of an earlier process with the same id.
        folder_ = fs::temp_directory_path() / ("quova-read-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path folder_;
};

TEST_F(ReadFile, ReadsEveryByteUpToTheLimit) {
    std::string bytes(200000, 'a');
    // A zero byte inside and 0xFF at the end would expose a read that stops at a terminator or
    // takes 0xFF for end of file.
    bytes[7] = '\0';
    bytes.back() = '\xff';
    const fs::path path = write("tune.abc", bytes);
    EXPECT_EQ(base::read_file(path, bytes.size()), bytes);
    EXPECT_EQ(base::read_file(write("empty", ""), 0), "");
    // The largest limit means none: the byte asked for past it must not wrap the request to nothing.
    EXPECT_EQ(base::read_file(path, SIZE_MAX), bytes);

    const auto refused = base::read_file(path, bytes.size() - 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "could not read " + path.string() + ": the file is longer than 199999 bytes");
}

TEST_F(ReadFile, StreamsWithoutASizeAreBoundedToo) {
    // /dev/zero never ends: only the limit stops the read.
    const auto endless = base::read_file("/dev/zero", 100000);
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error().detail, "the file is longer than 100000 bytes");
}

TEST_F(ReadFile, MissingFilesAndFoldersAreErrors) {
    EXPECT_FALSE(base::read_file(folder_ / "missing", 10));
    const auto folder = base::read_file(folder_, 10);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().path, folder_);
}

}  // namespace
