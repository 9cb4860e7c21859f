// The previous file joins the backups only once a save has written the new one: a save that fails leaves the
// folder as it found it, and a disk found full while copying is named for what it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>

#include "quova/app/control/document/save.h"
#include "quova/app/session_file/writer.h"

namespace quova_app_control::document {
namespace {

namespace fs = std::filesystem;

SaveRequest request_for(const fs::path& target, std::string source) {
    SaveRequest r;
    r.target = target;
    r.snapshot.source = std::make_shared<const std::string>(std::move(source));
    r.snapshot.history = std::make_shared<const HistoryRows>();
    r.snapshot.tracks.resize(1);
    r.snapshot.playback_style = "Default";
    r.snapshot.interpretation = "111111111";
    r.snapshot.source_format = "abc";
    r.snapshot.conversations = std::make_shared<const std::vector<quova_app_assistant::VovidarConversation>>(
        std::vector{quova_app_assistant::VovidarConversation::restored(1, "Chat", 0, 0, {})});
    r.snapshot.active_conversation = 1;
    return r;
}

std::string tune(char last) {
    return std::string("X:1\nK:C\nCDE") + last + "|\n";
}

// Every file and folder under `folder`, with each file's size.
std::map<std::string, std::uintmax_t> listing(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? entry.file_size() : 0;
    }
    return entries;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SaveBackups : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("quova-save-backup-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(SaveBackups, AFailedSaveLeavesTheFolderAsItFoundIt) {
    struct Case {
        const char* name;
        int earlier_backups;  // a tenth would make the next prune drop the oldest
    };
    for (const Case& c : {Case{"first backup", 0}, Case{"ten backups already", 10}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path target = folder / "Song.qsn";
        ASSERT_TRUE(run_save_request(request_for(target, tune('F')), nullptr).has_value());
        if (c.earlier_backups > 0) {
            fs::create_directories(quova_app_session_file::backup_folder(target));
        }
        for (int i = 1; i <= c.earlier_backups; ++i) {
            fs::copy_file(target, quova_app_session_file::backup_folder(target) /
                                      ("Song-10000000" + std::to_string(10 + i) + ".qsn"));
        }
        // A folder that cannot be removed where the new file is first written: the writer fails after the copy.
        const fs::path blocked = quova_app_session_file::temporary_session_path(target);
        fs::create_directories(blocked / "in the way");
        const auto before = listing(folder);
        const std::string saved = contents(target);

        for (int attempt = 0; attempt < 3; ++attempt) {
            auto failed = run_save_request(request_for(target, tune('G')), nullptr);
            ASSERT_FALSE(failed.has_value());
            EXPECT_FALSE(failed.error().message.starts_with("backup failed")) << failed.error().message;
        }
        EXPECT_EQ(listing(folder), before);
        EXPECT_EQ(contents(target), saved);

        // Once a save succeeds its copy joins the backups, and of them the ten newest stay.
        fs::remove_all(blocked);
        ASSERT_TRUE(run_save_request(request_for(target, tune('G')), nullptr).has_value());
        const auto backups = listing(quova_app_session_file::backup_folder(target));
        EXPECT_EQ(backups.size(), static_cast<std::size_t>(std::min(c.earlier_backups + 1, 10)));
        if (c.earlier_backups == 10) {
            EXPECT_FALSE(backups.contains("Song-1000000011.qsn"));
            EXPECT_TRUE(backups.contains("Song-1000000012.qsn"));
        }
    }
}

// Gives the process a small disk of its own at `mount_point`: a tmpfs in a mount namespace, entered through a user
// namespace where the process may not mount. False where the system allows neither.
bool mount_small_disk(const fs::path& mount_point, std::size_t kilobytes) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        const auto write = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
        write("/proc/self/setgroups", "deny");
        write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
        write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    const std::string size = "size=" + std::to_string(kilobytes) + "k";
    return ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// Fills the disk under `folder`, then frees `room` bytes of it.
void fill_leaving(const fs::path& folder, std::size_t room) {
    const fs::path filler = folder / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> block(4096, 'x');
    off_t written = 0;
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
        written += static_cast<off_t>(block.size());
    }
    ::ftruncate(fd, written > static_cast<off_t>(room) ? written - static_cast<off_t>(room) : 0);
    ::close(fd);
}

TEST_F(SaveBackups, AFullDiskDuringTheBackupSaysSoAndSavesNothing) {
    enum Outcome : int {
        Passed = 0,
        NoSmallDisk = 77,
        FirstSaveFailed,
        SavedOnAFullDisk,
        WrongMessage,
        FileChanged,
        LeftBehind
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!mount_small_disk(folder, 512)) {
            ::_exit(NoSmallDisk);
        }
        // Letters at random, which the store cannot compress much: a file of some 90 KB.
        std::mt19937 random(11);
        std::string noise = "X:1\nK:C\n%";
        for (int i = 0; i < 150'000; ++i) {
            noise += static_cast<char>('a' + random() % 26);
        }
        const fs::path target = folder / "Song.qsn";
        if (!run_save_request(request_for(target, noise + "\nCDEF|\n"), nullptr)) {
            ::_exit(FirstSaveFailed);
        }
        const std::string saved = contents(target);
        fill_leaving(folder, saved.size() / 2);
        auto full = run_save_request(request_for(target, noise + "\nCDEG|\n"), nullptr);
        if (full) {
            ::_exit(SavedOnAFullDisk);
        }
        if (full.error().message != "backup failed: the disk is full, so nothing was saved") {
            ::_exit(WrongMessage);
        }
        if (contents(target) != saved) {
            ::_exit(FileChanged);
        }
        if (fs::exists(quova_app_session_file::backup_folder(target))) {
            ::_exit(LeftBehind);
        }
        ::_exit(Passed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoSmallDisk) {
        GTEST_SKIP() << "this system lets the test mount no small disk of its own";
    }
    EXPECT_EQ(WEXITSTATUS(status), Passed);
}

}  // namespace
}  // namespace quova_app_control::document
