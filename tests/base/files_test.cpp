/*
 * Checks on real folders that a file write either replaces the target in full or leaves the old
 * contents alone. The fixture makes an empty folder before a test and deletes it afterwards. The
 * tests write into it and then look at the result, the target's contents and mostly the folder's
 * listing, where a leftover temporary file would show up as an extra name.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class AtomicFile : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test name does
        // the same for tests within one process.
        folder_ = fs::temp_directory_path() / ("quova-atomic-" + std::to_string(::getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of a run that ended before TearDown would otherwise appear in names().
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Reads in binary mode so that line ends arrive unchanged. A file that cannot be opened gives
    // an empty string, just as an empty file does.
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order, so sorting makes the list comparable with a
        // literal one.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder_;
};

TEST_F(AtomicFile, WritesAndReplacesLeavingNoTemporaryFile) {
    fs::path target = folder_ / "ui.json";
    ASSERT_TRUE(base::write_file_atomically(target, "{\"first\": 1}"));
    EXPECT_EQ(contents(target), "{\"first\": 1}");
    ASSERT_TRUE(base::write_file_atomically(target, "{}"));
    EXPECT_EQ(contents(target), "{}");
    EXPECT_EQ(names(), std::vector<std::string>{"ui.json"});

    // The temporary path is given by the caller here, and it too must be gone after success.
    ASSERT_TRUE(base::write_file_atomically(target, "{\"named\": true}", {.temporary = folder_ / "ui.json.tmp"}));
    EXPECT_EQ(contents(target), "{\"named\": true}");
    EXPECT_EQ(names(), std::vector<std::string>{"ui.json"});
}

TEST_F(AtomicFile, CreatesFoldersOnlyWhenAsked) {
    fs::path target = folder_ / "quova" / "bank-templates" / "one.state";
    auto refused = base::write_file_atomically(target, "state");
    ASSERT_FALSE(refused);
    // Two parent folders are missing, yet the error names the target itself.
    EXPECT_EQ(refused.error().path, target);
    EXPECT_NE(refused.error().message().find("could not write "), std::string::npos);
    ASSERT_TRUE(base::write_file_atomically(target, "state", {.create_folders = true}));
    EXPECT_EQ(contents(target), "state");
}

TEST_F(AtomicFile, AFailedRenameKeepsTheOldContentsAndRemovesTheTemporaryFile) {
    // A folder in the target's place cannot be replaced by a file.
    fs::path target = folder_ / "score.qsn";
    // The inner folder is what shows afterwards that the target was not cleared away.
    fs::create_directories(target / "inside");
    auto refused = base::write_file_atomically(target, "new");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(names(), std::vector<std::string>{"score.qsn"});
}

TEST_F(AtomicFile, AStreamedFileIsWrittenPieceByPieceOrNotAtAll) {
    fs::path target = folder_ / "score.pdf";
    // Views the characters as bytes without copying; the literals passed in outlive the calls.
    auto piece = [](std::string_view text) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    ASSERT_TRUE(base::write_file_atomically_from(
        target, [&](const base::FileSink& sink) { return sink(piece("%PDF")) && sink(piece("-1.7\n")); }));
    EXPECT_EQ(contents(target), "%PDF-1.7\n");

    // A producer that gives up halfway leaves the old file and no temporary one.
    auto abandoned = base::write_file_atomically_from(target, [&](const base::FileSink& sink) {
        // The sink's answer is dropped on purpose: the producer's own false must be enough to
        // abandon the write.
        static_cast<void>(sink(piece("%PDF-2.0")));
        return false;
    });
    ASSERT_FALSE(abandoned);
    EXPECT_EQ(abandoned.error().detail, "the contents were not finished");
    EXPECT_EQ(contents(target), "%PDF-1.7\n");
    EXPECT_EQ(names(), std::vector<std::string>{"score.pdf"});
}

}  // namespace
