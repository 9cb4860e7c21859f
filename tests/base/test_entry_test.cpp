// The entry every test program shares: started in one of the application's worker modes, it ends at once.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>

namespace {

TEST(TestProgramEntry, AWorkerModeEndsAtOnceInsteadOfRunningTheSuite) {
    std::array<char, PATH_MAX> self{};
    ASSERT_GT(::readlink("/proc/self/exe", self.data(), self.size() - 1), 0);
    for (const char* mode : {"--kavlo-editor-realtime", "--vst3-probe", "--kavlo-stream"}) {
        char* const argv[] = {self.data(), const_cast<char*>(mode), nullptr};
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, self.data(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << mode;
        EXPECT_EQ(WEXITSTATUS(status), 2) << mode;
    }
}

}  // namespace
