// The worker of a live effect slot: a combined editor-and-realtime worker process of the program's own executable,
// started for the slot's plug-in, its audio half driven by the slot's processor and its control kept by the
// application for the editor and the final state.
#pragma once

#include "quova/audio/effect_graph.h"

namespace quova_audio::effect_graph {

/// Opens slots' workers in combined editor-and-realtime worker processes.
[[nodiscard]] EffectWorkerOpener worker_effect_opener();

}  // namespace quova_audio::effect_graph
