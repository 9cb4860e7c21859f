/*
 * Turns the layer switches into debug text, one field per layer in the order the struct declares
 * them; the names are written by hand, so a new layer shows up only once it is added here.
 */
#include "quova/performer/interpretation.h"

#include "base/debug_text.h"

namespace quova_performer::interpretation {

std::string debug_text_of(const InterpretationLayers& layers) {
    return base::DebugRecord("InterpretationLayers")
        .field("dynamics", layers.dynamics)
        .field("accents", layers.accents)
        .field("articulation", layers.articulation)
        .field("pedal", layers.pedal)
        .field("ritard", layers.ritard)
        .field("phrase", layers.phrase)
        .field("micro_timing", layers.micro_timing)
        .field("swing", layers.swing)
        .field("jitter", layers.jitter)
        .finish();
}

}  // namespace quova_performer::interpretation
