// Process entry. One executable serves every role: with no mode argument it is the GUI application; with one
// of a few fixed first arguments it is one of its own child processes, which ends with an immediate exit
// carrying the mode's status.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/support/build_identity.h"

namespace quova {

namespace {

enum class Mode { Gui, BuildIdentity, Probe, StreamWorker, RealtimeWorker, EditorWorker, EditorRealtimeWorker };

struct ModeName {
    std::string_view argument;
    Mode mode;
};
constexpr ModeName kModes[] = {
    {"--quova-worker-identity", Mode::BuildIdentity}, {"--vst3-probe", Mode::Probe},
    {"--kavlo-stream", Mode::StreamWorker},           {"--kavlo-realtime", Mode::RealtimeWorker},
    {"--kavlo-editor", Mode::EditorWorker},           {"--kavlo-editor-realtime", Mode::EditorRealtimeWorker},
};

Mode mode_of(int argc, char** argv) {
    if (argc < 2)
        return Mode::Gui;
    std::string_view arg(argv[1]);
    for (const auto& m : kModes)
        if (m.argument == arg)
            return m.mode;
    return Mode::Gui;
}

struct EntryError {
    std::string text;
};

// Children run without a display: they set HOME when it is missing and must run on the process's first thread.
base::Result<void, EntryError> prepare_child() {
    if (std::getenv("HOME") == nullptr) {
        const passwd* pw = getpwuid(getuid());
        if (!pw || !pw->pw_dir || setenv("HOME", pw->pw_dir, 1) != 0)
            return base::fail(EntryError{"Cannot resolve the worker account's home directory"});
    }
    if (getpid() != gettid())
        return base::fail(EntryError{"VST3 child entry must run on the main thread"});
    return {};
}

}  // namespace

/// Ends the process at once: no exit handlers, no flushing of buffered output.
[[noreturn]] void immediate_exit(int status) {
    std::_Exit(status);
}

/// The probe of one VST3 bundle: 0 with one JSON line on standard output, 1 on failure, 2 for no classes.
int vst3_probe_main(std::string_view path);

int main(int argc, char** argv) {
    Mode mode = mode_of(argc, argv);
    if (mode == Mode::Gui) {
        auto ran = quova_app_frame::run();
        if (!ran) {
            if (!ran.error().reported)
                std::fprintf(stderr, "Error: %s\n", ran.error().text.c_str());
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
            if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
                std::fprintf(stderr, "Error: could not write the build identity: %s\n", std::strerror(errno));
                return 1;
            }
            return 0;
        }
        case Mode::Probe:
            immediate_exit(vst3_probe_main(argc > 2 ? argv[2] : ""));
        default:
            // The plug-in workers come with the plug-in hosting library; until then a worker ends with the
            // failure status its parent expects from a bootstrap error.
            std::fputs("quova: this build hosts no plug-in workers\n", stderr);
            immediate_exit(2);
    }
}

int vst3_probe_main(std::string_view) {
    // The probe loads a bundle through the plug-in hosting library; without it nothing can be described.
    std::fputs("quova: this build cannot load plug-in bundles\n", stderr);
    return 1;
}

}  // namespace quova

int main(int argc, char** argv) {
    return quova::main(argc, argv);
}
