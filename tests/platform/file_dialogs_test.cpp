/*
 * Runs the zenity-backed dialogs against a shell script that takes zenity's place, so no window or
 * user is needed. Each test writes the script's answer as output and exit status, calls one
 * dialog, and checks how that answer is translated. The script also checks its own arguments,
 * which ties the tests to the order in which the dialogs pass them.
 */
#include "platform/file_dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

/// A folder with a stand-in zenity first on PATH, removed with the folder at the end.
class FakeZenity {
  public:
    // mkdtemp fills in the pattern in place, hence the writable array. The temporary ofstream
    // closes at the end of its statement, so the script is complete before it is made executable
    // and run.
    explicit FakeZenity(const std::string& script) {
        char pattern[] = "/tmp/quova-dialogs-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        const auto program = dir_ / "zenity";
        std::ofstream(program) << "#!/bin/sh\n" << script;
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
    }
    ~FakeZenity() {
        ::setenv("PATH", old_path_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    // A copy's destructor would restore PATH and delete the folder while the original still needs
    // both.
    FakeZenity(const FakeZenity&) = delete;
    FakeZenity& operator=(const FakeZenity&) = delete;

  private:
    std::filesystem::path dir_;
    std::string old_path_;
};

TEST(FileDialogs, SeveralChosenFilesComeBackInTheDialogsOrder) {
    // Answers only when asked for several files with one path a line.
    FakeZenity zenity(
        "[ \"$2\" = --multiple ] && [ \"$3\" = \"--separator=\n\" ] || exit 3\n"
        "printf '/scores/b.png\\n/scores/My Scan.jpg\\n'\n");
    const auto chosen = platform::zenity_file_dialogs()->open_files({{"Images", {"png", "jpg", "jpeg"}}});
    ASSERT_TRUE(chosen) << chosen.error().text;
    // Sorting by name would put the capital M first, so this order shows the output was kept as
    // printed. The space must not split the second path.
    EXPECT_EQ(*chosen, (std::vector<std::filesystem::path>{"/scores/b.png", "/scores/My Scan.jpg"}));
}

TEST(FileDialogs, ACancelledChoiceOfSeveralFilesIsEmpty) {
    FakeZenity zenity("exit 1\n");
    const auto chosen = platform::zenity_file_dialogs()->open_files({});
    // Exit status 1 counts as an answer, not as an error: the call succeeds with no files.
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->empty());
}

TEST(FileDialogs, ReplacingSeveralFilesIsOneQuestionThatNamesThem) {
    // Agrees only to a question that names the first files and counts the rest.
    FakeZenity zenity(
        "[ \"$1\" = --question ] || exit 3\n"
        "case \"$4\" in *'10 files already exist:'*'“s - 1.wav”'*'“s - 8.wav”'*'and 2 more'*) exit 0 ;; esac\n"
        "exit 1\n");
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i <= 10; ++i) {
        paths.emplace_back("/scores/s - " + std::to_string(i) + ".wav");
    }
    const auto dialogs = platform::zenity_file_dialogs();
    const auto agreed = dialogs->confirm_replace_files(paths);
    ASSERT_TRUE(agreed) << agreed.error().text;
    EXPECT_TRUE(*agreed);
    // A single file gives a question without the count of ten, so the script exits with 1 and the
    // answer is no.
    const auto one = dialogs->confirm_replace_files({paths.front()});
    ASSERT_TRUE(one);
    EXPECT_FALSE(*one);
}

}  // namespace
