/*
 * Checks the Installer's own bookkeeping without a download: its states, its single running
 * installation, its cancel flag and its removal of the model. The installation body is replaced by
 * a small function that the test holds and releases through atomics. Installed or not is read from
 * the folder that Scratch sets up, while a failure is remembered by the installer until the model
 * is removed or a new run starts.
 */
#include "quova/app/ai_pianist/installer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quova/app/ai_pianist/scratch.h"

namespace quova_app_ai_pianist {
namespace {

namespace fs = std::filesystem;

struct Scratch : quova_app_ai_pianist_tests::Scratch {
    Scratch() : quova_app_ai_pianist_tests::Scratch("installer") {}
    // Runs before the base destructor, which can delete the tree only once the models folder is
    // writable again.
    ~Scratch() {
        std::error_code ignored;
        fs::permissions(root / "quova" / "models", fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    void install_model() const {
        fs::create_directories(standard_folder());
        // The content does not matter here: a file of this name is enough for the installer to
        // report a model.
        std::ofstream(standard_folder() / "virtuosonet.safetensors") << "weights";
    }
};

// Waits two seconds or more. Idle comes before the last notification, so a caller that counts
// notifications must wait for those separately.
void wait_until_idle(const Installer& installer) {
    for (int i = 0; i < 2000 && installer.busy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(installer.busy());
}

TEST(AiPianistInstaller, StateFollowsTheModelFolderAndKeepsAFailure) {
    Scratch s;
    Installer installer;
    EXPECT_EQ(installer.install_state(), InstallState{NotInstalled{}});
    s.install_model();
    EXPECT_EQ(installer.install_state(), InstallState{Installed{}});
    // An odd generation means that a model is present.
    EXPECT_EQ(generation() % 2, 1u);
    installer.set_state(Failed{"cancelled"});
    EXPECT_EQ(installer.install_state(), InstallState{Failed{"cancelled"}});  // even with a model present
    ASSERT_FALSE(installer.remove());
    EXPECT_EQ(installer.install_state(), InstallState{NotInstalled{}});
    EXPECT_FALSE(fs::exists(s.root / "quova" / "models" / "virtuosonet"));
}

TEST(AiPianistInstaller, OneInstallationRunsAtATimeAndEndsInItsOutcome) {
    Scratch s;
    Installer installer;
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    installer.body = [&](Installer& self, const Notify&) -> std::optional<std::string> {
        ++runs;
        // Holds the first run open, so that the second start surely meets a busy installer.
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return self.cancel ? std::optional<std::string>("cancelled") : std::nullopt;
    };
    std::atomic<int> notified{0};
    installer.start_install([&] { ++notified; });
    EXPECT_EQ(installer.install_state(), (InstallState{Downloading{0, kCheckpointBytes}}));
    installer.start_install([&] { notified += 100; });  // ignored while one runs
    // Set before the release, so the body sees the flag when it leaves its loop.
    installer.cancel = true;
    release = true;
    wait_until_idle(installer);
    // The page is told once more after the outcome is stored.
    for (int i = 0; i < 2000 && notified == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 1);
    // This body does not notify, so the single call is the closing one. Had the second start been
    // accepted, its callback would have added 100.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(installer.install_state(), InstallState{Failed{"cancelled"}});

    release = true;
    // The gate stays open and the flag is cleared, so this run succeeds, and a success must
    // advance the generation.
    const auto before = generation();
    installer.start_install({});
    EXPECT_FALSE(installer.cancel);  // a new start clears the cancel flag
    wait_until_idle(installer);
    EXPECT_GT(generation(), before);
}

TEST(AiPianistInstaller, AFolderThatCannotBeRemovedKeepsTheStateAndSaysWhy) {
    Scratch s;
    s.install_model();
    Installer installer;
    // Deleting a folder needs write permission on its parent, so taking that from models blocks
    // the removal.
    fs::permissions(s.root / "quova" / "models", fs::perms::owner_write, fs::perm_options::remove);
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may delete anything";
    const auto failure = installer.remove();
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
    EXPECT_EQ(installer.install_state(), InstallState{Installed{}});
}

}  // namespace
}  // namespace quova_app_ai_pianist
