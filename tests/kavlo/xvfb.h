// A private X server for editor tests: Xvfb on a display number it chooses itself, named in DISPLAY for the
// life of the value, stopped (and reaped) afterwards.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

// POSIX leaves this declaration to the program; it hands the child our environment.
extern char** environ;

namespace kavlo::testing {

// Failure does not throw: display_ stays empty, so tests must ask running() first. DISPLAY belongs
// to the whole process, so nested values have to end in reverse order.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "800x600x24", "-nolisten",  "tcp",      nullptr};
        if (::posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            // A failed spawn leaves pid_ unspecified; -1 keeps the destructor from signalling it.
            pid_ = -1;
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        ::close(fds[1]);
        std::string number;
        char c;
        // Blocks until the server reports its number and a newline. Our write end is already
        // closed, so a server that dies early gives end of file instead of a hang.
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) {
            return;
        }
        if (const char* old = std::getenv("DISPLAY")) {
            // Copied, because setenv below may invalidate the pointer.
            previous_ = old;
        }
        display_ = ":" + number;
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() {
        if (previous_) {
            ::setenv("DISPLAY", previous_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // A copy would stop the same process twice.
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    [[nodiscard]] bool running() const { return !display_.empty(); }

  private:
    pid_t pid_ = -1;
    std::string display_;
    std::optional<std::string> previous_;
};

}  // namespace kavlo::testing
