// The score the window opens with: the file named by QUOVA_ABC or QUOVA_MUSICXML, compiled and shown in the
// source pane.
#pragma once

#include "quova/app/shell/state.h"

namespace quova_app_frame {

/// The largest source file read at start-up.
constexpr std::size_t kMaxInitialSourceBytes = 67'108'864;  // 64 MiB

/// Reads and compiles the named start-up file into the shell's source; without one nothing changes. A file
/// that cannot be read is reported on standard error.
void open_initial_source(quova_app_shell::ShellState& shell);

}  // namespace quova_app_frame
