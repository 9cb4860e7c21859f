// The application's main window and window class for the editor of a combined editor-and-real-time worker.
#pragma once

#include "kavlo/isolation/editor_realtime_control.h"

namespace quova_audio::editor_host {

/// Fills the worker's options with the stored host window (none while there is no usable one) and our window
/// class, replacing any class set before.
void apply(kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeOptions& options);

}  // namespace quova_audio::editor_host
