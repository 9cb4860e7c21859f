// Process entry: the first argument chooses the process role. Without one of the fixed mode arguments the
// process is the GUI application; with one it is one of the program's own child processes.
#pragma once

#include <string_view>

#include <string>

#include "base/result.h"

namespace quova_entry {

enum class Mode { Gui, BuildIdentity, Probe, StreamWorker, RealtimeWorker, EditorWorker, EditorRealtimeWorker };

/// The mode named by the first argument after the program name: exact, case-sensitive, whole-string.
[[nodiscard]] Mode mode_of(int argc, const char* const* argv);

struct EntryError {
    std::string text;
};

/// Sets HOME when it is not set at all and insists on the process's first thread. A child opens no display.
base::Result<void, EntryError> prepare_child();

/// Ends the process at once: no exit handlers, no flushing of buffered output.
[[noreturn]] void immediate_exit(int status);

/// The whole entry: answers the process status (child modes other than the identity print never return).
int main(int argc, const char* const* argv);

}  // namespace quova_entry
