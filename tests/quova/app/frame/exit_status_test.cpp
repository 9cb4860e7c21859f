// The window's failures end the program with status 1 and say why: no display to open a window on, no OpenGL
// 3.3 for it, and a screenshot that cannot be written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What one run of the program left behind. The status stays -1 when the fork or the wait fails or
// when a signal ends the child, so a crash can pass for neither the 0 nor the 1 that the tests
// expect.
struct Ran {
    int status = -1;
    std::string errors;
};

// Runs the program with the test's environment plus `extra` ("NAME=value"; "NAME=" with no value removes NAME).
Ran run_program(const std::vector<std::string>& extra, const fs::path& folder) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // The name keeps its '=', so "DISPLAY=" cannot match a longer name such as "DISPLAY_X=".
        // An entry without '=' gives an empty name, because npos + 1 wraps to 0, and it is dropped
        // as soon as `extra` holds anything.
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || x.starts_with(name);
        if (!replaced)
            env.push_back(std::move(entry));
    }
    // An item that ends in '=' has already pushed out the inherited value and is not added itself,
    // so "WAYLAND_DISPLAY=" leaves the child without that variable instead of with an empty one.
    for (const auto& x : extra)
        if (!x.ends_with('='))
            env.push_back(x);
    // These pointers lead into the strings of `env`, which must not change from here until the
    // child has called execve.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path errors = folder / "stderr.txt";
    const pid_t pid = fork();
    // The child sends its stderr to the file before it becomes the program. If execve fails,
    // _exit(127) ends it without running the test process's exit handlers, and 127 differs from
    // both expected statuses.
    if (pid == 0) {
        FILE* out = std::freopen(errors.c_str(), "w", stderr);
        (void)out;
        char* argv[] = {const_cast<char*>(QUOVA_EXECUTABLE), nullptr};
        execve(QUOVA_EXECUTABLE, argv, envp.data());
        _exit(127);
    }
    Ran ran;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        ran.status = WEXITSTATUS(status);
    // The file is read after the wait, when the child has finished writing to it.
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    ran.errors = text.str();
    return ran;
}

class ExitStatus : public ::testing::Test {
  protected:
    // The process id keeps the folders of test programs that run at the same time apart.
    fs::path folder = fs::temp_directory_path() / ("quova-exit-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(folder / "config"); }
    void TearDown() override { fs::remove_all(folder); }
    std::string config() const { return "XDG_CONFIG_HOME=" + (folder / "config").string(); }
};

TEST_F(ExitStatus, NoDisplayEndsWithStatusOne) {
    // The video driver is fixed to X11 and the Wayland variable is removed, so a desktop that runs
    // the tests cannot lend the program a display.
    const auto ran = run_program({config(), "SDL_VIDEODRIVER=x11", "DISPLAY=:64999",
                                  "WAYLAND_DISPLAY=", "QUOVA_SCREENSHOT=" + (folder / "o.png").string()},
                                 folder);
    EXPECT_EQ(ran.status, 1) << ran.errors;
    EXPECT_FALSE(ran.errors.empty());
    EXPECT_FALSE(fs::exists(folder / "o.png"));
}

TEST_F(ExitStatus, AWindowWithoutItsOpenGlVersionEndsWithStatusOne) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    // Mesa then offers no OpenGL 3.3 context, so the window (or its drawing side) cannot be made.
    const auto ran = run_program({config(), "MESA_GL_VERSION_OVERRIDE=3.0", "QUOVA_WINDOW_SIZE=1000x700",
                                  "QUOVA_SCREENSHOT=" + (folder / "o.png").string()},
                                 folder);
    EXPECT_EQ(ran.status, 1) << ran.errors;
    EXPECT_TRUE(ran.errors.find("quova: failed to create window: ") != std::string::npos ||
                ran.errors.find("quova: failed to initialize GPU: ") != std::string::npos)
        << ran.errors;
    EXPECT_FALSE(fs::exists(folder / "o.png"));
}

TEST_F(ExitStatus, AScreenshotThatCannotBeWrittenEndsWithStatusOne) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    // SetUp creates only "config" below the folder, so "missing" does not exist and the image has
    // nowhere to go.
    const auto ran = run_program(
        {config(), "QUOVA_SCREENSHOT=" + (folder / "missing" / "o.png").string(), "QUOVA_WINDOW_SIZE=1000x700"},
        folder);
    EXPECT_EQ(ran.status, 1) << ran.errors;
    EXPECT_NE(ran.errors.find("quova: screenshot could not be written to"), std::string::npos) << ran.errors;
}

TEST_F(ExitStatus, AWrittenScreenshotEndsWithStatusZero) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    const auto ran = run_program(
        {config(), "QUOVA_SCREENSHOT=" + (folder / "o.png").string(), "QUOVA_WINDOW_SIZE=1000x700"}, folder);
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_GT(fs::file_size(folder / "o.png"), 0u);
}

}  // namespace
