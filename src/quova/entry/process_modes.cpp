/*
 * Turns the command line into a process role and runs that role to its end. The GUI role runs its
 * event loop directly and returns a status, while the other roles must first pass prepare_child.
 * After that the identity role prints one line and returns, and the probe and worker roles pass
 * their runner's status to immediate_exit, so control does not come back to main's caller.
 */
#include "quova/entry/process_modes.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kavlo/isolation/worker_session.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/support/build_identity.h"
#include "quova/entry/probe.h"

namespace quova_entry {

namespace {

struct ModeName {
    std::string_view argument;
    Mode mode;
};
constexpr ModeName kModes[] = {
    {"--quova-worker-identity", Mode::BuildIdentity}, {"--vst3-probe", Mode::Probe},
    {"--kavlo-stream", Mode::StreamWorker},           {"--kavlo-realtime", Mode::RealtimeWorker},
    {"--kavlo-editor", Mode::EditorWorker},           {"--kavlo-editor-realtime", Mode::EditorRealtimeWorker},
};

}  // namespace

Mode mode_of(int argc, const char* const* argv) {
    if (argc < 2) {
        return Mode::Gui;
    }
    std::string_view arg(argv[1]);
    for (const auto& m : kModes) {
        if (m.argument == arg) {
            return m.mode;
        }
    }
    // An unknown or differently cased argument also ends here, so "--VST3-Probe" starts the GUI.
    return Mode::Gui;
}

base::Result<void, EntryError> prepare_child() {
    // Only a missing HOME is filled in; one set to an empty string is left alone.
    if (std::getenv("HOME") == nullptr) {
        const passwd* pw = getpwuid(getuid());
        if (!pw || !pw->pw_dir || !*pw->pw_dir || setenv("HOME", pw->pw_dir, 1) != 0) {
            return base::fail(EntryError{"Cannot resolve the worker account's home directory"});
        }
    }
    // On Linux the first thread's id equals the process id, so a difference means another thread
    // is calling.
    if (getpid() != gettid()) {
        return base::fail(EntryError{"VST3 child entry must run on the main thread"});
    }
    return {};
}

void immediate_exit(int status) {
    std::_Exit(status);
}

int main(int argc, const char* const* argv) {
    Mode mode = mode_of(argc, argv);
    if (mode == Mode::Gui) {
        auto ran = quova_app_frame::run();
        if (!ran) {
            if (!ran.error().reported) {
                std::fprintf(stderr, "Error: %s\n", ran.error().text.c_str());
            }
            return 1;
        }
        return 0;
    }
    if (auto prepared = prepare_child(); !prepared) {
        std::fprintf(stderr, "Error: %s\n", prepared.error().text.c_str());
        return 1;
    }
    switch (mode) {
        case Mode::BuildIdentity: {
            std::string line = quova_app_support::worker_build_identity() + "\n";
            // Buffered output may fail only when flushed, so the flush is checked as well as the
            // write.
            if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
                std::fprintf(stderr, "Error: could not write the build identity: %s\n", std::strerror(errno));
                return 1;
            }
            return 0;
        }
        case Mode::Probe:
            // A missing path becomes an empty one. These cases need no break because
            // immediate_exit does not return.
            immediate_exit(vst3_probe_main(argc > 2 ? argv[2] : ""));
        case Mode::StreamWorker:
            immediate_exit(kavlo_isolation::session::worker_stream_runner_process());
        case Mode::RealtimeWorker:
            immediate_exit(kavlo_isolation::session::worker_realtime_runner_process());
        case Mode::EditorWorker:
            immediate_exit(kavlo_isolation::session::worker_editor_runner_process());
        case Mode::EditorRealtimeWorker:
            immediate_exit(kavlo_isolation::session::worker_editor_realtime_runner_process());
        case Mode::Gui:
            break;
    }
    return 1;  // the window's mode returned above
}

}  // namespace quova_entry
