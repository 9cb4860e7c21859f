/*
 * Shows file choosers and replace questions by running the zenity program as a child process and
 * reading its answer. The public methods build an argument list for run_zenity, which blocks the
 * calling thread until the child has ended. Output and wait status come back as a Run, which
 * chosen_path, chosen_paths or ask turns into a result. A file chooser closed without a choice
 * gives an empty result, while a DialogError means that no answer could be had.
 */
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_dialogs.h"

namespace platform {

namespace {

// What zenity printed on standard output and how it ended.
struct Run {
    std::string out;
    // The raw status from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS; it is not the
    // exit code itself.
    int status = 0;
};

base::Result<Run, DialogError> run_zenity(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        return base::fail(DialogError{std::string("The file dialog could not be started: ") + std::strerror(errno)});
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("zenity"));
    for (const auto& a : args) {
        // argv borrows the characters of args, so args must stay unchanged until the spawn has
        // returned. No shell is involved, so spaces and quotes in names need no escaping.
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    // posix_spawnp returns its error number instead of setting errno, hence strerror(err) below.
    if (err != 0) {
        ::close(pipe_fds[0]);
        return base::fail(DialogError{std::string("No file dialog can be shown: zenity could not be started: ") +
                                      std::strerror(err)});
    }
    Run run;
    char buffer[4096];
    // A chosen path is short; anything beyond 64 KiB is not a path.
    while (run.out.size() < 65'536) {
        // End of file arrives only when every write end is closed, which is why the parent gave up
        // its own copy right after the spawn; with it open this loop would wait forever.
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        run.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    while (::waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
    }
    return run;
}

std::vector<std::string> filter_args(const std::vector<FileFilter>& filters) {
    std::vector<std::string> args;
    for (const auto& f : filters) {
        std::string patterns;
        for (const auto& e : f.extensions) {
            patterns += patterns.empty() ? "" : " ";
            patterns += "*." + e;
        }
        args.push_back("--file-filter=" + f.name + " | " + patterns);
    }
    return args;
}

base::Result<std::optional<std::filesystem::path>, DialogError> chosen_path(const Run& run) {
    // WEXITSTATUS has a meaning only for a child that exited by itself, so one ended by a signal
    // is sorted out first.
    if (!WIFEXITED(run.status)) {
        return base::fail(DialogError{"No file dialog can be shown: zenity ended without an answer."});
    }
    // zenity's exit codes for a dialog closed without an answer. Anything else but 0 means no dialog could be
    // shown (no display).
    constexpr int kCancelled = 1;
    constexpr int kTimedOut = 5;
    int code = WEXITSTATUS(run.status);
    if (code == kCancelled || code == kTimedOut) {
        return std::optional<std::filesystem::path>{};
    }
    if (code != 0) {
        return base::fail(DialogError{"No file dialog can be shown: zenity could not open a window."});
    }
    // The newline zenity prints after its answer is not part of the path. Only the end is trimmed,
    // so newlines between several paths survive for chosen_paths.
    std::string path = run.out;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) {
        path.pop_back();
    }
    if (path.empty()) {
        return std::optional<std::filesystem::path>{};
    }
    return std::optional<std::filesystem::path>(std::filesystem::path(path));
}

/// The paths zenity printed one a line for a dialog that may choose several.
base::Result<std::vector<std::filesystem::path>, DialogError> chosen_paths(const Run& run) {
    // Reading the whole output as one path first gives several files the same handling of
    // cancelling, failure and trailing newlines as a single one.
    auto one = TRY(chosen_path(run));
    std::vector<std::filesystem::path> paths;
    if (!one) {
        return paths;
    }
    const std::string text = one->string();
    std::size_t at = 0;
    // For "/a\n/b" the first round finds the feed at 2 and takes "/a", and the second starts at 3,
    // finds none, uses the length 5 and takes "/b"; at is then 6 and the loop ends. Empty lines
    // are skipped.
    while (at <= text.size()) {
        const auto feed = std::min(text.find('\n', at), text.size());
        if (feed > at) {
            paths.emplace_back(text.substr(at, feed - at));
        }
        at = feed + 1;
    }
    return paths;
}

class ZenityDialogs final : public FileDialogs {
  public:
    base::Result<std::vector<std::filesystem::path>, DialogError> open_files(
        const std::vector<FileFilter>& filters) override {
        // The separator has to be the character chosen_paths splits at; zenity's own default is a
        // vertical bar.
        std::vector<std::string> args{"--file-selection", "--multiple", "--separator=\n"};
        for (auto& a : filter_args(filters)) {
            args.push_back(std::move(a));
        }
        auto run = TRY(run_zenity(args));
        return chosen_paths(run);
    }
    base::Result<std::optional<std::filesystem::path>, DialogError> open_file(
        const std::vector<FileFilter>& filters) override {
        std::vector<std::string> args{"--file-selection"};
        for (auto& a : filter_args(filters)) {
            args.push_back(std::move(a));
        }
        auto run = TRY(run_zenity(args));
        return chosen_path(run);
    }
    base::Result<std::optional<std::filesystem::path>, DialogError> save_file(
        const std::vector<FileFilter>& filters, const std::string& proposed_name) override {
        std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=" + proposed_name};
        for (auto& a : filter_args(filters)) {
            args.push_back(std::move(a));
        }
        auto run = TRY(run_zenity(args));
        return chosen_path(run);
    }
    base::Result<bool, DialogError> confirm_replace(const std::filesystem::path& path) override {
        return ask("“" + path.filename().string() + "” already exists. Do you want to replace it?");
    }
    base::Result<bool, DialogError> confirm_replace_files(const std::vector<std::filesystem::path>& paths) override {
        if (paths.size() == 1) {
            return confirm_replace(paths.front());
        }
        std::string text = std::to_string(paths.size()) + " files already exist:";
        // With 10 paths the first 8 are named and the text goes on with "and 2 more".
        for (std::size_t i = 0; i < paths.size() && i < kNamedFiles; ++i) {
            text += "\n“" + paths[i].filename().string() + "”";
        }
        if (paths.size() > kNamedFiles) {
            text += "\nand " + std::to_string(paths.size() - kNamedFiles) + " more";
        }
        return ask(text + "\nDo you want to replace them?");
    }

  private:
    /// Files named in a question about several; the rest are counted.
    static constexpr std::size_t kNamedFiles = 8;

    // Exit code 0 is a yes and 1 a no or a closed window; anything higher is an error, so a dialog
    // that failed to open is not taken for a no. Without --no-markup, characters such as & or < in
    // a file name would be read as markup.
    static base::Result<bool, DialogError> ask(const std::string& text) {
        auto run = TRY(run_zenity({"--question", "--no-markup", "--title=quova", "--text=" + text}));
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) > 1) {
            return base::fail(DialogError{"No file dialog can be shown: zenity could not open a window."});
        }
        return WEXITSTATUS(run.status) == 0;
    }
};

}  // namespace

// Nothing is started here, so a missing zenity shows up only as the DialogError of the first
// dialog.
std::unique_ptr<FileDialogs> zenity_file_dialogs() {
    return std::make_unique<ZenityDialogs>();
}

}  // namespace platform
