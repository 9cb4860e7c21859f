/*
 * Checks the child side of plug-in probing: the JSON line built from the classes found, the exit
 * codes that replace it on failure, and the choice of process mode from the arguments. The line
 * builder is called directly, while the whole probe runs in a forked child so that its real
 * standard output and exit status can be seen. Some tests change the process environment and put
 * it back afterwards.
 */
#include "quova/entry/probe.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/json.h"
#include "quova/entry/process_modes.h"

namespace {

using namespace quova_entry;

// The id must parse, since the result is dereferenced unchecked; the callers pass 32 hex digits.
kavlo::probe::PluginInfo info(std::string path, std::string uid) {
    kavlo::probe::PluginInfo p;
    p.path = path;
    p.name = "Synth";
    p.class_id = *kavlo::id::ClassId::from_str(uid);
    p.audio_output_buses = 1;
    return p;
}

TEST(Probe, LineListsEachClassWithSortedKeys) {
    // The doubled and trailing slashes do not make the requested path foreign, and the line
    // carries the path of the class.
    auto line = probe_line({info("/p/A.vst3", "0123456789ABCDEF0123456789ABCDEF")}, "/p//A.vst3/");
    ASSERT_TRUE(std::holds_alternative<std::string>(line));
    EXPECT_EQ(std::get<std::string>(line),
              R"({"classes":[{"capabilities":{"audio_input_buses":0,"audio_output_buses":1,"event_input_buses":0,)"
              R"("event_output_buses":0,"kavlo_version":"0.10.2"},"has_gui":false,"name":"Synth","path":"/p/A.vst3",)"
              R"("sub_categories":"","uid":"0123456789ABCDEF0123456789ABCDEF","vendor":"","version":""}]})");
}

TEST(Probe, RefusesForeignPathsRepeatedIdsAndTooManyClasses) {
    const char* uid = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(std::get<int>(probe_line({info("/p/B.vst3", uid)}, "/p/A.vst3")), 1);
    EXPECT_EQ(std::get<int>(probe_line({info("/p/A.vst3", uid), info("/p/A.vst3", uid)}, "/p/A.vst3")), 1);
    EXPECT_EQ(std::get<int>(probe_line({}, "/p/A.vst3")), 2);
    auto many = [](std::size_t n) {
        std::vector<kavlo::probe::PluginInfo> v;
        for (std::size_t i = 0; i < n; ++i) {
            // Room for 32 digits and the terminator. Padding the loop index to full width keeps
            // the ids distinct, so the repeated-id refusal cannot be what fails the larger lists.
            char uid[33];
            std::snprintf(uid, sizeof uid, "%032zX", i);
            v.push_back(info("/p/A.vst3", uid));
        }
        return v;
    };
    // A class takes about 270 bytes here, so 200 come to about 54,000 and fit, while 256 come to
    // about 69,000.
    EXPECT_TRUE(std::holds_alternative<std::string>(probe_line(many(200), "/p/A.vst3")));
    EXPECT_EQ(std::get<int>(probe_line(many(256), "/p/A.vst3")), 1);  // a line of 65,536 bytes or more
    EXPECT_EQ(std::get<int>(probe_line(many(257), "/p/A.vst3")), 1);
}

// Runs the probe in a child whose standard output is a pipe, as the catalog runs it.
std::pair<int, std::string> run_probe(const std::string& path) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // Leaves at once, so the child never returns into the test runner or runs its exit
        // handlers.
        std::_Exit(vst3_probe_main(path));
    }
    // The parent's copy of the write end has to go first, or the read loop would never see end of
    // file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // Drained before waitpid: a child blocked on a full pipe could not exit.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

#ifdef QUOVA_TEST_PLUGIN_DIR
TEST(Probe, APluginThatChattersStillGivesOneJsonLine) {
    std::filesystem::path bundle = std::filesystem::path(QUOVA_TEST_PLUGIN_DIR) / "QuovaTestSynth.vst3";
    if (!std::filesystem::exists(bundle))
        GTEST_SKIP() << "test plug-ins not built";
    // Set before the fork, because the child inherits the environment.
    setenv("QUOVA_TEST_PLUGIN_CHATTER", "1", 1);
    auto [status, out] = run_probe(bundle.string());
    unsetenv("QUOVA_TEST_PLUGIN_CHATTER");
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(out.empty());
    // The first newline is also the last byte, so there is exactly one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    auto parsed = base::parse_json(std::string_view(out).substr(0, out.size() - 1));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->member("classes")->if_array()->empty());
}
#endif

TEST(Probe, AMissingPathFailsWithNothingWritten) {
    auto [status, out] = run_probe("");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(out.empty());
}

TEST(ProcessModes, OnlyTheExactArgumentSelectsAChildMode) {
    auto mode = [](const char* arg) {
        const char* argv[] = {"quova", arg};
        return mode_of(2, argv);
    };
    EXPECT_EQ(mode("--vst3-probe"), Mode::Probe);
    EXPECT_EQ(mode("--kavlo-editor-realtime"), Mode::EditorRealtimeWorker);
    EXPECT_EQ(mode("--VST3-probe"), Mode::Gui);
    EXPECT_EQ(mode("--vst3-probe "), Mode::Gui);
    EXPECT_EQ(mode("--vst3-probe=x"), Mode::Gui);
    const char* alone[] = {"quova"};
    EXPECT_EQ(mode_of(1, alone), Mode::Gui);
}

TEST(ProcessModes, AChildGetsAHomeOnlyWhenNoneIsSet) {
    const char* saved = std::getenv("HOME");
    // Copied because the pointer from getenv may not survive the changes below.
    std::string keep = saved ? saved : "";
    unsetenv("HOME");
    ASSERT_TRUE(prepare_child());
    EXPECT_NE(std::getenv("HOME"), nullptr);
    // An empty HOME counts as set and is left alone.
    setenv("HOME", "", 1);
    ASSERT_TRUE(prepare_child());
    EXPECT_STREQ(std::getenv("HOME"), "");
    setenv("HOME", keep.c_str(), 1);
}

}  // namespace
