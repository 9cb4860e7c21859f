// The worker of a live effect slot: a combined editor-and-realtime worker process of the program's own executable,
// started for the slot's plug-in, its audio half driven by the slot's processor and its control kept by the
// application for the editor and the final state.
#pragma once

#include "base/result.h"
#include "kavlo/isolation/editor_realtime_control.h"
#include "quova/audio/effect_graph.h"
#include "quova/audio/instrument_component.h"

namespace quova_audio::effect_graph {

/// Starts a combined editor-and-realtime worker for a VST 3 class or an Audio Unit.
[[nodiscard]] base::Result<kavlo_isolation::workereditorrealtime::Opened,
                           kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeError>
open_combined_worker(const instrument_component::NativeComponent& component,
                     const kavlo_isolation::workereditorrealtime::WorkerEditorRealtimeOptions& options);

/// Opens slots' workers in combined editor-and-realtime worker processes.
[[nodiscard]] EffectWorkerOpener worker_effect_opener();

}  // namespace quova_audio::effect_graph
